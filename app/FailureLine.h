#pragma once

#include <QString>

// One failed insert as one line of the headless program's report (its stdout,
// its journal, and the window program's error list written out when a signal
// ends it):
//
//     <person>;<sub-service>;<message>
//     13;1;exception 1 | E_REFUS | Individu refusé
//
// <person> is the person's identifier as the job read it (empty when it could
// not be read), <sub-service> 1 or 2, <message> the database's message with
// each line break (CR LF, LF or CR) replaced by " | ", together with the '-'
// that the database puts at the start of each line after the first. The
// message comes last, so `cut -d';' -f3-` gives it whole. When it holds a ';'
// or a '"' it is put in double quotes, its own quotes doubled, so that a
// spreadsheet reading ';'-separated values keeps it in one cell.
QString FailureLine(const QString& person, int subService, const QString& message);

// A message on one line, as in a failure line (without the quoting): line
// breaks and the '-' after them replaced by " | ".
QString OneLine(const QString& message);
