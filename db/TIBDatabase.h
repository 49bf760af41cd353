#pragma once

#include "base/Strings.h"
#include "db/FbAttachment.h"
#include "db/TCustomConnection.h"

#include <QList>
#include <QPointer>
#include <QString>

class TIBTransaction;

// The database object of the second binding: an attachment whose
// transactions are explicit objects (TIBTransaction). Params takes the lines
// user_name, password and sql_role_name; the dialect is a property.
class TIBDatabase : public TCustomConnection
{
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName MEMBER FDatabaseName)
    Q_PROPERTY(int SQLDialect MEMBER FSQLDialect)
    Q_PROPERTY(bool LoginPrompt MEMBER FLoginPrompt)

public:
    explicit TIBDatabase(QObject* owner = nullptr);
    ~TIBDatabase() override;

    QString DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& name) { FDatabaseName = name; }
    int SQLDialect() const { return FSQLDialect; }
    void SetSQLDialect(int dialect) { FSQLDialect = dialect; }
    TStringList& Params() { return FParams; }
    QStringList ParamsForDisplay() const;

    bool Connected() const override { return FAttachment.attached(); }
    FbAttachment& Attachment() { return FAttachment; }

protected:
    void DoConnect() override;
    // Ends every active transaction with a commit first, as the transactions
    // would at their own end; when that fails (the link is gone) the database
    // is closed all the same and the commit's error is raised afterwards.
    void DoDisconnect() override;

private:
    friend class TIBTransaction;
    void AddTransaction(TIBTransaction* transaction);
    void RemoveTransaction(TIBTransaction* transaction);
    // After an error on the attachment: when the link is gone, the attachment
    // and every transaction on it are dropped without a word to the server,
    // which has rolled them back, so the next command attaches afresh (a dead
    // attachment would fail every later command, even with the server back).
    void DropDeadLink(const EDatabaseError& error);

    QString FDatabaseName;
    int FSQLDialect = 3;
    bool FLoginPrompt = false;
    TStringList FParams;
    FbAttachment FAttachment;
    QList<TIBTransaction*> FTransactions;
};
