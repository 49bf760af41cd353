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

void TIBDatabase::AddTransaction(TIBTransaction* transaction)
{
    if (!FTransactions.contains(transaction))
        FTransactions.append(transaction);
}

void TIBDatabase::RemoveTransaction(TIBTransaction* transaction)
{
    FTransactions.removeAll(transaction);
}
