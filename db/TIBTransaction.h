#pragma once

#include "db/FbAttachment.h"

#include <QObject>
#include <QPointer>

class TIBDatabase;

// An explicit transaction on a TIBDatabase. A transaction still active when
// it is destroyed (or when its database closes) is committed.
class TIBTransaction : public QObject
{
    Q_OBJECT

public:
    explicit TIBTransaction(QObject* owner = nullptr);
    ~TIBTransaction() override;

    TIBDatabase* DefaultDatabase() const { return FDatabase; }
    void SetDefaultDatabase(TIBDatabase* database);

    bool Active() const { return FTransaction.active(); }
    bool InTransaction() const { return Active(); }
    // Opens the database first when it is not connected yet.
    void StartTransaction();
    void Commit();
    void Rollback();

    void Execute(const QString& sql);
    FbRowSet OpenRows(const QString& sql);

private:
    friend class TIBDatabase;
    void CheckActive() const;
    // Runs a step on the attachment; after an error the database checks its
    // link and, when it is gone, drops the dead attachment and this
    // transaction with it before the error goes on.
    template <class Step> auto OnAttachment(Step step);
    // Called by the database before it detaches.
    void EndForDisconnect();

    QPointer<TIBDatabase> FDatabase;
    FbTransaction FTransaction;
};
