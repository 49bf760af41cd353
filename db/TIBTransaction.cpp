/*
 * Wraps one FbTransaction tied to a TIBDatabase, which lists its transactions through
 * AddTransaction and RemoveTransaction. Every call on the attachment runs through OnAttachment, so
 * an error lets the database check its link and, if the link is gone, drop itself and these
 * transactions before the error goes on.
 */
#include "db/TIBTransaction.h"

#include "db/TIBDatabase.h"

TIBTransaction::TIBTransaction(QObject* owner) : QObject(owner) {}

TIBTransaction::~TIBTransaction()
{
    // Destructors never throw: a commit that fails here leaves the work to
    // the server's rollback.
    if (FTransaction.active() && FDatabase && FDatabase->Connected()) {
        try {
            FTransaction.commit();
        } catch (...) {
        }
    }
    FTransaction.abandon();
    if (FDatabase)
        FDatabase->RemoveTransaction(this);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database)
{
    if (FDatabase == database)
        return;
    // Refused while active, since the running transaction belongs to the old database's
    // attachment.
    if (FTransaction.active())
        throw EDatabaseError(QStringLiteral("Impossible de changer la base d'une transaction active."));
    if (FDatabase)
        FDatabase->RemoveTransaction(this);
    FDatabase = database;
    if (FDatabase)
        FDatabase->AddTransaction(this);
}

template <class Step> auto TIBTransaction::OnAttachment(Step step)
{
    try {
        return step();
    } catch (const EDatabaseError& error) {
        if (FDatabase)
            FDatabase->DropDeadLink(error);
        throw;
    }
}

void TIBTransaction::StartTransaction()
{
    if (!FDatabase)
        throw EDatabaseError(QStringLiteral("La transaction n'a pas de base de données."));
    if (FTransaction.active())
        throw EDatabaseError(QStringLiteral("La transaction est déjà active."));
    // Errors raised by Open itself do not pass through OnAttachment.
    FDatabase->Open();
    OnAttachment([this] { FTransaction = FDatabase->Attachment().startTransaction(); });
}

void TIBTransaction::CheckActive() const
{
    if (!FTransaction.active())
        throw EDatabaseError(QStringLiteral("La transaction n'est pas active."));
}

void TIBTransaction::Commit()
{
    CheckActive();
    OnAttachment([this] { FTransaction.commit(); });
}

void TIBTransaction::Rollback()
{
    CheckActive();
    OnAttachment([this] { FTransaction.rollback(); });
}

void TIBTransaction::EndForDisconnect()
{
    if (!FTransaction.active())
        return;
    try {
        FTransaction.commit();
    } catch (...) {
        // Abandoned before the error goes on, so the transaction no longer counts as active once
        // the database detaches; DoDisconnect keeps only the first such error.
        FTransaction.abandon();
        throw;
    }
}

void TIBTransaction::Execute(const QString& sql)
{
    const QByteArray bytes = sqlBytes(sql);
    CheckActive();
    OnAttachment([&] { FDatabase->Attachment().execute(FTransaction, bytes); });
}

FbRowSet TIBTransaction::OpenRows(const QString& sql)
{
    const QByteArray bytes = sqlBytes(sql);
    CheckActive();
    return OnAttachment([&] { return FDatabase->Attachment().openRows(FTransaction, bytes); });
}
