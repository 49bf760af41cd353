/*
 * Runs SQL for the two bindings: TSQLQuery through its TSQLConnection, TIBQuery through its
 * TIBTransaction. Each throws EDatabaseError when its link is unset.
 */
#include "db/TCustomQuery.h"

#include "db/EDatabaseError.h"
#include "db/TIBDatabase.h"
#include "db/TIBTransaction.h"
#include "db/TSQLConnection.h"

void TCustomQuery::SetActive(bool value)
{
    // This is computed before the state changes, so AfterOpen runs only on a change from inactive
    // to active, and not when InternalOpen throws.
    const bool opening = value && !Active();
    TDataSet::SetActive(value);
    if (opening && AfterOpen)
        AfterOpen(this);
}

TSQLConnection* TSQLQuery::Connection() const
{
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("La requête n'a pas de connexion (SQLConnection)."));
    return FConnection;
}

void TSQLQuery::ExecSQL()
{
    Connection()->ExecuteStatement(SQL);
}

void TSQLQuery::InternalOpen()
{
    SetRows(Connection()->OpenRows(SQL));
}

TIBTransaction* TIBQuery::CheckTransaction() const
{
    // A Database must be set even though only the transaction carries the work.
    if (!FDatabase)
        throw EDatabaseError(QStringLiteral("La requête n'a pas de base de données (Database)."));
    if (!FTransaction)
        throw EDatabaseError(QStringLiteral("La requête n'a pas de transaction (Transaction)."));
    return FTransaction;
}

void TIBQuery::ExecSQL()
{
    CheckTransaction()->Execute(SQL);
}

void TIBQuery::InternalOpen()
{
    SetRows(CheckTransaction()->OpenRows(SQL));
}
