#pragma once

#include "base/Strings.h"
#include "db/FbAttachment.h"
#include "db/TCustomConnection.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <map>
#include <mutex>

// The connection of the first binding. Configured by name=value lines
// (Params): Database, User_Name, Password, RoleName, SQLDialect, WaitOnLocks
// and "Interbase TransIsolation" are honoured, the other lines are kept and
// ignored. Opens by itself at the first statement, without a login dialog, and
// stays open until Close or its destruction. Every statement is committed on
// its own; no transaction spans two statements, unless a group is open.
class TSQLConnection : public TCustomConnection
{
    Q_OBJECT
    Q_PROPERTY(QString ConnectionName MEMBER FConnectionName)
    Q_PROPERTY(QString DriverName MEMBER FDriverName)
    Q_PROPERTY(QString GetDriverFunc MEMBER FGetDriverFunc)
    Q_PROPERTY(QString LibraryName MEMBER FLibraryName)
    Q_PROPERTY(QString VendorLib MEMBER FVendorLib)
    Q_PROPERTY(bool LoginPrompt MEMBER FLoginPrompt)
    Q_PROPERTY(bool KeepConnection MEMBER FKeepConnection)

public:
    explicit TSQLConnection(QObject* owner = nullptr);
    ~TSQLConnection() override;

    TStringList& Params() { return FParams; }
    const TStringList& Params() const { return FParams; }
    // The parameter lines as they may be shown or logged: the password masked.
    QStringList ParamsForDisplay() const;

    bool Connected() const override { return FAttachment.attached(); }

    // What the dataset's query asks of the connection: open if needed, run in a
    // transaction of its own, commit.
    void ExecuteStatement(const QString& sql);
    FbRowSet OpenRows(const QString& sql);

    // A group: from StartGroup to CommitGroup every statement runs in one
    // transaction, committed once. A statement the database refuses is undone
    // alone (the engine's own statement savepoint), the group goes on. When the
    // connection closes with a group open (Close, a lost link) the group's work
    // is gone: GroupLost() tells it, and every later statement fails until the
    // next StartGroup rather than going on outside the group.
    void StartGroup();
    void CommitGroup();
    void RollbackGroup();
    bool InGroup() const { return FGroup.active(); }
    bool GroupLost() const { return FGroupLost; }
    // Inside a group: the statement is prepared once per attachment (by its
    // text) and run with these whole-number parameters. PrepareStatement only
    // prepares, so that a caller can tell a text the database cannot prepare
    // from a row it refuses.
    void PrepareStatement(const QString& sql);
    void ExecutePrepared(const QString& sql, std::initializer_list<qint64> values);

    // From any thread, while this one may be inside a statement: cuts the
    // statement in progress, which fails with the database's "operation was
    // cancelled" error; the attachment stays usable. Nothing happens when no
    // statement runs, or after EndCancels.
    void CancelStatement();
    // On the connection's own thread: no statement is cut from now on, until
    // the next attachment, whatever CancelStatement is called (a group's
    // commit after a run was cut must go through).
    void EndCancels();

    // Only kept: there is no dialog, and the connection is held open from its
    // first statement to Close (attaching anew for every statement would
    // multiply the cost of a run).
    bool LoginPrompt() const { return FLoginPrompt; }
    bool KeepConnection() const { return FKeepConnection; }

protected:
    void DoConnect() override;
    void DoDisconnect() override;

private:
    FbConnectOptions Options() const;
    void DropDeadLink(const EDatabaseError& error);
    void CheckGroupNotLost() const;
    FbStatement& Prepared(const QString& sql);

    FbTransaction FGroup;
    bool FGroupLost = false;
    std::map<QString, FbStatement> FPrepared;

    TStringList FParams;
    FbAttachment FAttachment;
    // Held while the attachment is made or dropped, so that another thread
    // never cancels on a handle going away.
    std::mutex FAttachmentMutex;
    bool FCancelsEnded = false;
    QString FConnectionName;
    QString FDriverName;
    QString FGetDriverFunc;
    QString FLibraryName;
    QString FVendorLib;
    bool FLoginPrompt = true;
    bool FKeepConnection = true;
};

// Parameter lines safe to show: the value of every password line masked.
QStringList MaskPasswords(const QStringList& lines);
