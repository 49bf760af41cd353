#pragma once

#include <QString>
#include <QStringList>

// The headless program's command line.
struct BatchOptions
{
    static constexpr qint64 DefaultLogMaxBytes = 4 * 1024 * 1024;

    bool help = false;
    bool version = false;
    bool dryRun = false;
    bool progress = false; // forced on, even when stderr is not a terminal
    bool incomplete = false;
    bool complete = false; // the incomplete persons get their missing wallet
    int commitEvery = 0;   // persons per transaction; 0: a commit per insert
    QString logFile;       // as given (a host path); empty: no log
    qint64 logMaxBytes = DefaultLogMaxBytes;
    QString error; // set when the command line cannot be understood

    static BatchOptions Parse(const QStringList& arguments);
};

// The text of --help.
QString BatchUsage(const QString& programName);
