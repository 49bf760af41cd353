#pragma once

#include "db/TDataSet.h"
#include "db/TIBDatabase.h"
#include "db/TIBTransaction.h"
#include "db/TSQLConnection.h"

#include <QPointer>
#include <QString>
#include <functional>

// The statement object a provider runs: SQL text, executed or opened on its
// connection. AfterOpen runs once the rows are there.
class TCustomQuery : public TDataSet
{
    Q_OBJECT

public:
    using TDataSet::TDataSet;

    QString SQL;
    std::function<void(TDataSet*)> AfterOpen;

    virtual void ExecSQL() = 0;

    void SetActive(bool value) override;
};

// Query of the first binding: runs on a TSQLConnection, which commits every
// statement on its own.
class TSQLQuery : public TCustomQuery
{
    Q_OBJECT

public:
    using TCustomQuery::TCustomQuery;

    TSQLConnection* SQLConnection() const { return FConnection; }
    void SetSQLConnection(TSQLConnection* connection) { FConnection = connection; }
    void ExecSQL() override;

protected:
    void InternalOpen() override;

private:
    TSQLConnection* Connection() const;
    QPointer<TSQLConnection> FConnection;
};

// Query of the second binding: runs in its TIBTransaction.
class TIBQuery : public TCustomQuery
{
    Q_OBJECT

public:
    using TCustomQuery::TCustomQuery;

    TIBDatabase* Database() const { return FDatabase; }
    void SetDatabase(TIBDatabase* database) { FDatabase = database; }
    TIBTransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TIBTransaction* transaction) { FTransaction = transaction; }
    void ExecSQL() override;

protected:
    void InternalOpen() override;

private:
    TIBTransaction* CheckTransaction() const;
    QPointer<TIBDatabase> FDatabase;
    QPointer<TIBTransaction> FTransaction;
};
