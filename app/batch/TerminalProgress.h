#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TSQLConnection;

// Progress of one run of the wallet job, on stderr. The job has no progress
// callback and runs to its end without returning to the event loop, so the
// run is followed from the outside: a thread with an attachment of its own
// counts the wallets committed since the start (rows whose ID is above the
// generator's value at the start) and adds the failed attempts (the error
// lines). Against the number of inserts the run makes (two for each person
// without a wallet, or one for each person to complete), that is the share of
// inserts done.
class TerminalProgress
{
public:
    enum class Mode {
        Off,
        LongRuns, // a terminal: shown once the run lasts more than a moment
        Always,   // a terminal, asked for: shown from the start
        Lines,    // not a terminal, asked for: one line per tenth done
    };

    // The run serves the persons of personsQuery, insertsPerPerson each.
    TerminalProgress(QStringList connectionParams, Mode mode, const std::atomic<int>& failures,
                     QString personsQuery, int insertsPerPerson);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // Counts the persons and starts following. A failure here only turns the
    // progress off: the job reports its own errors.
    void Start();
    // Stops following and shows the final count.
    void Finish();

    int Total() const { return FTotal; }

private:
    int Poll();
    void Follow();
    void Render(int done, bool final);

    QStringList FParams;
    Mode FMode;
    const std::atomic<int>& FFailures;
    QString FPersonsQuery;
    int FInsertsPerPerson;
    std::unique_ptr<TSQLConnection> FConnection;
    QString FCountSql;
    int FBase = 0;
    int FTotal = 0;
    int FLastTenth = -1;
    QString FLastLine;
    bool FShown = false;
    bool FRunning = false;
    std::chrono::steady_clock::time_point FStart;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
};
