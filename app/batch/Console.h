#pragma once

#include <QString>

// The headless program's output: whole lines to stdout or stderr, in UTF-8,
// flushed at once. A status line on a terminal (the progress) is rewritten in
// place; any other line printed meanwhile first wipes it, so the two never mix.
namespace Console {

void Out(const QString& line);
void Err(const QString& line);

bool ErrIsTerminal();
// Rewrites the status line on stderr (a terminal).
void Status(const QString& text);
// Ends the status line, leaving its last text on the screen.
void EndStatus();

} // namespace Console
