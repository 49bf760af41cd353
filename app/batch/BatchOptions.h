#pragma once

#include <QString>
#include <QStringList>

// The headless program's command line.
struct BatchOptions
{
    bool help = false;
    bool version = false;
    bool dryRun = false;
    bool progress = false; // forced on, even when stderr is not a terminal
    QString error;         // set when the command line cannot be understood

    static BatchOptions Parse(const QStringList& arguments);
};

// The text of --help.
QString BatchUsage(const QString& programName);
