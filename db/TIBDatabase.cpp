#include "db/TIBDatabase.h"

#include "db/TIBTransaction.h"
#include "db/TSQLConnection.h"

TIBDatabase::TIBDatabase(QObject* owner) : TCustomConnection(owner) {}

TIBDatabase::~TIBDatabase()
{
    try {
        Close();
    } catch (...) {
    }
    for (TIBTransaction* t : std::as_const(FTransactions))
        t->FDatabase = nullptr;
}

QStringList TIBDatabase::ParamsForDisplay() const
{
    return MaskPasswords(FParams.Lines());
}

void TIBDatabase::DoConnect()
{
    FbConnectOptions o;
    o.location = FDatabaseName;
    o.userName = FParams.Values(QStringLiteral("user_name"));
    o.password = FParams.Values(QStringLiteral("password"));
    o.roleName = FParams.Values(QStringLiteral("sql_role_name"));
    o.dialect = FSQLDialect;
    FAttachment.attach(o);
}

void TIBDatabase::DoDisconnect()
{
    std::exception_ptr failure;
    for (TIBTransaction* t : std::as_const(FTransactions)) {
        try {
            t->EndForDisconnect();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    FAttachment.detach();
    if (failure)
        std::rethrow_exception(failure);
}

void TIBDatabase::DropDeadLink(const EDatabaseError& error)
{
    if (!Connected())
        return;
    if (!error.LinkLost()) {
        // The client library keeps the last error of a link to a server and
        // gives it again, in place of the lost link, to the next call that
        // finds the server gone; only a call that succeeds clears it. A
        // transaction left active by a refused statement would then report
        // that old error at its commit and stay active. So the link is asked
        // at once whether it still answers.
        try {
            Fb::Status status;
            FAttachment.get()->ping(&status);
            return;
        } catch (const EDatabaseError&) {
        }
    }
    for (TIBTransaction* t : std::as_const(FTransactions))
        t->FTransaction.abandon();
    Close();
}

void TIBDatabase::AddTransaction(TIBTransaction* transaction)
{
    if (!FTransactions.contains(transaction))
        FTransactions.append(transaction);
}

void TIBDatabase::RemoveTransaction(TIBTransaction* transaction)
{
    FTransactions.removeAll(transaction);
}
