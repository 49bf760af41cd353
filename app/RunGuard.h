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
// statements reach the server.
//
// The mark lives as long as the attachment that carries it: a lost link or a
// server restart takes it away, and another run may start meanwhile. So the
// mark is taken again on each new attachment of the run, by the same rules,
// before anything else is sent on it; a run that finds another one there
// then stops where it stands (EJobStop). Marks of this very process (an
// attachment of it that the server has not yet seen die) are its own. The monitoring tables show a user who
// is not an administrator the attachments of its own name only; the suite's runs share the configured
// account.
//
// On the embedded engine a second process cannot even open the file: the
// connection's own error says so.
class RunGuard
{
public:
    // Opens the connection if needed and marks the run, or throws an
    // Exception with a French message naming the other run. From then on,
    // each new attachment of the connection is marked in turn, or closed
    // again with an EJobStop naming the run that holds the database.
    explicit RunGuard(TCustomConnection* connection);
    // Removes the mark when the connection is still open (closing the
    // connection removes it too); new attachments go unmarked again.
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    // The context variable that marks a run.
    static QString MarkName();

private:
    void Take(bool again);
    void Mark(const QString& state);

    std::unique_ptr<TZorClientDataSet> FCommand;
    TCustomConnection* FConnection;
};
