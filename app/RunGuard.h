#pragma once

#include <QString>
#include <memory>

class TCustomConnection;
class TZorClientDataSet;

// Keeps two runs of the wallet job off one database at the same time: two
// runs would read the same persons without a wallet and both serve them.
//
// A run marks its own attachment with a session context variable (no table,
// no lock: no other program of the suite waits on it) and looks for the marks
// of the others in the monitoring tables. A mark is first a claim, then a run:
//  - another run's mark, or a claim of an older attachment (lower id), refuses
//    this run;
//  - a claim of a newer attachment is waited for (it decides within
//    milliseconds: it sees this claim and gives up, or it had looked before
//    and goes on, and this run gives up).
// So two runs starting together agree on one, whatever the order their
// statements reach the server. The monitoring tables show a user who is not
// an administrator the attachments of its own name only; the suite's runs
// share the configured account.
//
// On the embedded engine a second process cannot even open the file: the
// connection's own error says so.
class RunGuard
{
public:
    // Opens the connection if needed and marks the run, or throws an
    // Exception with a French message naming the other run.
    explicit RunGuard(TCustomConnection* connection);
    // Removes the mark when the connection is still open (closing the
    // connection removes it too).
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    // The context variable that marks a run.
    static QString MarkName();

private:
    void Mark(const QString& state);

    std::unique_ptr<TZorClientDataSet> FCommand;
    TCustomConnection* FConnection;
};
