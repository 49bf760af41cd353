/*
 * Runs SQL text through a client dataset whose provider and query are created here for the
 * connection it is bound to. ExecuteSQL and OpenSQL reset the dataset, set CommandText and go
 * through the inherited Execute or Open; with a TIBDatabase, BeginAction, EndAction or OpenSQL
 * wrap this in the internal transaction. Execute, SetActive and InternalOpen pass each Exception
 * to Convert. Convert rethrows it, or, when network loss detection is on and the message matches,
 * closes the connection and raises TNetWorkDatabaseException.
 */
#include "db/TZorClientDataSet.h"

#include "db/TCustomQuery.h"
#include "db/TDataSetProvider.h"
#include "db/TIBDatabase.h"
#include "db/TIBTransaction.h"
#include "db/TNetWorkDatabaseException.h"
#include "db/TSQLConnection.h"

bool DetectNetworkLoss = false;

TZorClientDataSet::TZorClientDataSet(QObject* owner) : TClientDataSet(owner)
{
    FCommitEachAction = true;
    if (!OnReconcileError)
        OnReconcileError = [this](TDataSet* dataSet, const Exception& error, TUpdateKind kind,
                                  TReconcileAction& action) {
            DefaultReconcileHandler(dataSet, error, kind, action);
        };
    NetworkLossText = QStringLiteral("unable to complete network");
    // Read once: changing DetectNetworkLoss later has no effect on this dataset.
    FNetworkLoss = DetectNetworkLoss;
}

TZorClientDataSet::TZorClientDataSet(QObject* owner, TCustomConnection* connection) : TZorClientDataSet(owner)
{
    BindConnection(connection);
}

void TZorClientDataSet::BindConnection(TCustomConnection* connection)
{
    if (auto* sqlConnection = qobject_cast<TSQLConnection*>(connection)) {
        FSQLConnection = sqlConnection;
        FProvider = new TDataSetProvider(this);
        FProvider->Options = poAllowCommandText;
        AttachProvider();
        FSQLQuery = new TSQLQuery(this);
        FSQLQuery->SetSQLConnection(sqlConnection);
        FProvider->SetDataSet(FSQLQuery);
        // Reapplies a stored IdKeyOnly now that provider and query exist; if it was set true
        // before binding, only the flag could be recorded.
        SetIdKeyOnly(FIdKeyOnly);
    } else if (auto* database = qobject_cast<TIBDatabase*>(connection)) {
        FIBDatabase = database;
        FIBQuery = new TIBQuery(this);
        FTransaction = new TIBTransaction(this);
        FProvider = new TDataSetProvider(this);
        FTransaction->SetDefaultDatabase(database);
        FIBQuery->SetTransaction(FTransaction);
        FIBQuery->SetDatabase(database);
        FProvider->SetDataSet(FIBQuery);
        FProvider->Options = poAllowCommandText;
        AttachProvider();
        SetIdKeyOnly(FIdKeyOnly);
    }
}

void TZorClientDataSet::AttachProvider()
{
    SetProvider(FProvider);
}

void TZorClientDataSet::BeginAction()
{
    if (!FTransaction)
        return;
    // With CommitEachAction, a transaction still active from an earlier action is committed before
    // a fresh one starts; without it, an active transaction is reused.
    if (FCommitEachAction && FTransaction->Active())
        FTransaction->Commit();
    if (!FTransaction->Active())
        FTransaction->StartTransaction();
}

void TZorClientDataSet::EndAction()
{
    if (FTransaction && FCommitEachAction)
        FTransaction->Commit();
}

void TZorClientDataSet::ExecuteSQL(const QString& sql)
{
    BeginAction();
    ResetCommand();
    CommandText = sql;
    Execute();
    EndAction();
}

void TZorClientDataSet::OpenSQL(const QString& sql)
{
    BeginAction();
    ResetCommand();
    CommandText = sql;
    Open();
    // The IB transaction is committed right after Open, and the dataset stays open.
    if (FIBQuery && FCommitEachAction)
        FTransaction->Commit();
}

QVariant TZorClientDataSet::QueryValue(const QString& sql)
{
    QVariant result;
    OpenSQL(sql);
    // With no row the result stays a null QVariant.
    if (RecordCount() > 0)
        result = Fields(0)->AsVariant();
    return result;
}

void TZorClientDataSet::ResetCommand()
{
    Close();
    Filter.clear();
    Filtered = false;
    IndexDefs.clear();
    IndexName.clear();
}

void TZorClientDataSet::SetText(const QString& value)
{
    Close();
    CommandText = value;
}

void TZorClientDataSet::SetIdKeyOnly(bool value)
{
    FIdKeyOnly = value;
    if (!value)
        return;
    if (FProvider)
        FProvider->UpdateMode = upWhereKeyOnly;
    // The handler goes on whichever query the binding made; while unbound, only the flag is
    // stored.
    const auto handler = [this](TDataSet* dataSet) { MarkIdAsKey(dataSet); };
    if (FIBQuery)
        FIBQuery->AfterOpen = handler;
    else if (FSQLQuery)
        FSQLQuery->AfterOpen = handler;
}

void TZorClientDataSet::MarkIdAsKey(TDataSet*)
{
    TCustomQuery* query = FIBQuery ? static_cast<TCustomQuery*>(FIBQuery) : FSQLQuery;
    if (!query)
        return;
    // A query with no ID field keeps the default pfInUpdate and pfInWhere flags.
    if (TField* id = query->FindField(QStringLiteral("ID")))
        id->ProviderFlags = {pfInUpdate, pfInWhere, pfInKey};
}

void TZorClientDataSet::DefaultReconcileHandler(TDataSet* dataSet, const Exception& error,
                                                TUpdateKind updateKind, TReconcileAction& action)
{
    FLastReconcileError = error.Message();
    if (FDefaultReconcileError)
        action = ReconcileErrorForm::HandleReconcileError(dataSet, updateKind, error, action);
}

bool TZorClientDataSet::CheckNetworkLoss(const QString& message)
{
    if (!FNetworkLoss)
        return false;
    // Only A to Z are lowered, as the text searched for is plain ASCII.
    QString lowered = message;
    for (QChar& c : lowered)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    // contains is case-sensitive here, so a NetworkLossText with capital letters never matches;
    // the default text is lower case.
    if (!lowered.contains(NetworkLossText))
        return false;
    // Each close is tried on its own and its errors are ignored, since the link is already gone.
    try {
        if (FIBDatabase)
            FIBDatabase->Close();
    } catch (...) {
    }
    try {
        if (FSQLConnection)
            FSQLConnection->Close();
    } catch (...) {
    }
    return true;
}

void TZorClientDataSet::Convert(const Exception& error)
{
    // The network error keeps the original message, with code 1; any other error is rethrown
    // unchanged by the bare throw, which is valid because every caller shown calls Convert from
    // inside a catch handler.
    if (FNetworkLoss && CheckNetworkLoss(error.Message()))
        throw TNetWorkDatabaseException(error.Message(), 1);
    throw;
}

void TZorClientDataSet::Execute()
{
    try {
        // The provider is set again before each command runs.
        if (FProvider)
            AttachProvider();
        TClientDataSet::Execute();
    } catch (const Exception& error) {
        Convert(error);
    }
}

void TZorClientDataSet::SetActive(bool value)
{
    try {
        if (value && FProvider)
            AttachProvider();
        TClientDataSet::SetActive(value);
    } catch (const Exception& error) {
        Convert(error);
    }
}

void TZorClientDataSet::InternalOpen()
{
    try {
        TClientDataSet::InternalOpen();
    } catch (const Exception& error) {
        Convert(error);
    }
}
