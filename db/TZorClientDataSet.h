#pragma once

#include "db/ICommandDataSet.h"
#include "db/ReconcileError.h"
#include "db/TClientDataSet.h"
#include "db/TCustomQuery.h"
#include "db/TDataSetProvider.h"

#include <QPointer>
#include <QString>
#include <QVariant>

// Process-wide switch, read by every command dataset when it is made: when on,
// an error telling of a lost network link closes the connection and arrives
// as TNetWorkDatabaseException.
extern bool DetectNetworkLoss;

// The one way SQL text is run: an in-memory dataset with its own provider and
// query, bound to a connection it is given (a TSQLConnection, where each
// statement commits on its own, or a TIBDatabase, where an internal
// transaction is committed after each command when CommitEachAction is on).
class TZorClientDataSet : public TClientDataSet, public ICommandDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString text READ GetText WRITE SetText)
    Q_PROPERTY(bool DefaultReconcileError READ DefaultReconcileError WRITE SetDefaultReconcileError)
    Q_PROPERTY(bool CommitEachAction READ CommitEachAction WRITE SetCommitEachAction)
    Q_PROPERTY(bool IdKeyOnly READ IdKeyOnly WRITE SetIdKeyOnly)

public:
    explicit TZorClientDataSet(QObject* owner = nullptr);
    TZorClientDataSet(QObject* owner, TCustomConnection* connection);

    // A TSQLConnection or a TIBDatabase; any other connection is ignored and
    // the dataset stays unbound (its commands then fail).
    void BindConnection(TCustomConnection* connection);

    void ExecuteSQL(const QString& sql) override;
    void OpenSQL(const QString& sql) override;
    // The first field of the first row; null when there is no row. The
    // dataset stays open.
    QVariant QueryValue(const QString& sql) override;
    // Closes the dataset and drops filter and index settings; the command
    // text stays.
    void ResetCommand() override;
    QString GetText() const override { return CommandText; }
    // Closes the dataset, then sets the command text.
    void SetText(const QString& value) override;
    TClientDataSet* AsDataSet() override { return this; }

    bool DefaultReconcileError() const { return FDefaultReconcileError; }
    void SetDefaultReconcileError(bool value) { FDefaultReconcileError = value; }
    bool CommitEachAction() const { return FCommitEachAction; }
    void SetCommitEachAction(bool value) { FCommitEachAction = value; }
    bool IdKeyOnly() const { return FIdKeyOnly; }
    // True: rows are found by their ID column alone when changes are applied.
    // False undoes nothing an earlier true did.
    void SetIdKeyOnly(bool value);

    const QString& LastReconcileError() const { return FLastReconcileError; }
    TReconcileErrorEvent OnReconcileError;
    void DefaultReconcileHandler(TDataSet* dataSet, const Exception& error, TUpdateKind updateKind,
                                 TReconcileAction& action);

    QString NetworkLossText;
    bool NetworkLossDetection() const { return FNetworkLoss; }
    // True when the message tells of a lost network link (and the switch was
    // on when the dataset was made); the bound connection is then closed.
    bool CheckNetworkLoss(const QString& message);

    void Execute() override;
    void SetActive(bool value) override;

    // The internal objects of the binding (null where not bound).
    TDataSetProvider* InternalProvider() const { return FProvider; }
    TSQLQuery* InternalSQLQuery() const { return FSQLQuery; }
    TIBQuery* InternalIBQuery() const { return FIBQuery; }
    TIBTransaction* InternalTransaction() const { return FTransaction; }

protected:
    void InternalOpen() override;

private:
    void MarkIdAsKey(TDataSet* dataSet);
    void AttachProvider();
    void BeginAction();
    void EndAction();
    [[noreturn]] void Convert(const Exception& error);

    TDataSetProvider* FProvider = nullptr;
    bool FIdKeyOnly = false;
    TSQLQuery* FSQLQuery = nullptr;
    QPointer<TSQLConnection> FSQLConnection;
    TIBQuery* FIBQuery = nullptr;
    TIBTransaction* FTransaction = nullptr;
    QPointer<TIBDatabase> FIBDatabase;
    bool FCommitEachAction = true;
    bool FDefaultReconcileError = false;
    QString FLastReconcileError;
    bool FNetworkLoss = false;
};
