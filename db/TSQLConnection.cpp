/*
 * Holds one Firebird attachment, made on first use from the name=value parameters, and runs each
 * statement either in a transaction of its own that is committed at once, or in the open group
 * transaction. A failure on the attachment goes to DropDeadLink, which closes the connection when
 * the link is lost. Closing with a group open marks the group lost, and CheckGroupNotLost then
 * fails statements until StartGroup or RollbackGroup. A mutex guards the attachment handle against
 * CancelStatement on another thread.
 */
#include "db/TSQLConnection.h"

#include <ibase.h>

TSQLConnection::TSQLConnection(QObject* owner) : TCustomConnection(owner) {}

TSQLConnection::~TSQLConnection()
{
    // Statements and an open group go before their attachment.
    FPrepared.clear();
    FGroup = FbTransaction();
    // Locked so that a CancelStatement on another thread finds the mutex taken and does nothing
    // while the handle goes away.
    const std::lock_guard lock(FAttachmentMutex);
    FAttachment.detach();
}

QStringList MaskPasswords(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // The key before the first '=' is trimmed and compared whole, ignoring case: "  Password =
        // x" gives "  Password =*****", while "PasswordHint=x" and a line with no '=' pass
        // unchanged.
        if (eq >= 0 && QStringView(line).left(eq).trimmed().compare(u"password", Qt::CaseInsensitive) == 0)
            out << line.left(eq + 1) + QStringLiteral("*****");
        else
            out << line;
    }
    return out;
}

QStringList TSQLConnection::ParamsForDisplay() const
{
    return MaskPasswords(FParams.Lines());
}

FbConnectOptions TSQLConnection::Options() const
{
    FbConnectOptions o;
    o.location = FParams.Values(QStringLiteral("Database"));
    o.userName = FParams.Values(QStringLiteral("User_Name"));
    o.password = FParams.Values(QStringLiteral("Password"));
    o.roleName = FParams.Values(QStringLiteral("RoleName"));
    // An empty or missing SQLDialect leaves the FbConnectOptions dialect as it is; "3" is taken,
    // while "2" or "x3" raise an error.
    const QString dialect = FParams.Values(QStringLiteral("SQLDialect")).trimmed();
    if (!dialect.isEmpty()) {
        bool ok = false;
        o.dialect = dialect.toInt(&ok);
        if (!ok || (o.dialect != 1 && o.dialect != 3))
            throw EDatabaseError(
                QStringLiteral("Dialecte SQL non pris en charge : « %1 » (1 ou 3 attendu).").arg(dialect));
    }
    // Locks are waited on unless the value is "False" in any letter case, so a missing line waits;
    // read committed is likewise used unless the isolation reads "RepeatableRead".
    o.waitOnLocks =
        FParams.Values(QStringLiteral("WaitOnLocks")).trimmed().compare(u"False", Qt::CaseInsensitive) != 0;
    o.readCommitted = FParams.Values(QStringLiteral("Interbase TransIsolation"))
                          .trimmed()
                          .compare(u"RepeatableRead", Qt::CaseInsensitive) != 0;
    return o;
}

void TSQLConnection::DoConnect()
{
    // Options are read before locking, so a bad dialect raises without the mutex held.
    const FbConnectOptions options = Options();
    const std::lock_guard lock(FAttachmentMutex);
    FAttachment.attach(options);
    // A new attachment can be cut again, whatever EndCancels did to the last one.
    FCancelsEnded = false;
}

void TSQLConnection::DoDisconnect()
{
    if (FGroup.active()) {
        // Undone by the server in any case; said so to it while it listens.
        FGroupLost = true;
        try {
            FGroup.rollback();
        } catch (...) {
        }
        // Abandoned whether or not the rollback reached the server, so the group is no longer
        // active.
        FGroup.abandon();
    }
    FPrepared.clear();
    const std::lock_guard lock(FAttachmentMutex);
    FAttachment.detach();
}

void TSQLConnection::CancelStatement()
{
    // Busy: the attachment is being made or dropped, no statement runs.
    const std::unique_lock lock(FAttachmentMutex, std::try_to_lock);
    // If another thread holds the mutex (attaching, detaching or in EndCancels), the try fails and
    // nothing is cancelled.
    if (lock.owns_lock() && !FCancelsEnded)
        FAttachment.cancelOperation(fb_cancel_raise);
}

void TSQLConnection::EndCancels()
{
    const std::lock_guard lock(FAttachmentMutex);
    FCancelsEnded = true;
    // The database itself then refuses any cut still on its way.
    FAttachment.cancelOperation(fb_cancel_disable);
}

void TSQLConnection::CheckGroupNotLost() const
{
    if (FGroupLost)
        throw EDatabaseError(QStringLiteral("La connexion a été fermée pendant un groupe d'insertions : "
                                            "le travail du groupe a été annulé."),
                             0, QString(), true);
}

void TSQLConnection::StartGroup()
{
    if (FGroup.active())
        throw EDatabaseError(QStringLiteral("Un groupe d'insertions est déjà ouvert."));
    FGroupLost = false;
    try {
        Open();
        FGroup = FAttachment.startTransaction();
    } catch (const EDatabaseError& e) {
        DropDeadLink(e);
        throw;
    }
}

void TSQLConnection::CommitGroup()
{
    CheckGroupNotLost();
    if (!FGroup.active())
        return;
    try {
        FGroup.commit();
    } catch (const EDatabaseError& e) {
        DropDeadLink(e);
        throw;
    }
}

void TSQLConnection::RollbackGroup()
{
    // Also clears a lost group, so after a close either RollbackGroup or StartGroup lets
    // statements run again.
    FGroupLost = false;
    if (FGroup.active())
        FGroup.rollback();
}

FbStatement& TSQLConnection::Prepared(const QString& sql)
{
    CheckGroupNotLost();
    if (!FGroup.active())
        throw EDatabaseError(QStringLiteral("Une instruction préparée ne s'exécute que dans un groupe."));
    auto found = FPrepared.find(sql);
    // The first use of a text prepares it against the group transaction; later uses reuse that
    // statement until the next disconnect clears the cache.
    if (found == FPrepared.end())
        found = FPrepared.emplace(sql, FAttachment.prepare(FGroup, sqlBytes(sql))).first;
    return found->second;
}

void TSQLConnection::PrepareStatement(const QString& sql)
{
    try {
        Prepared(sql);
    } catch (const EDatabaseError& e) {
        DropDeadLink(e);
        throw;
    }
}

void TSQLConnection::ExecutePrepared(const QString& sql, std::initializer_list<qint64> values)
{
    try {
        FbStatement& statement = Prepared(sql);
        // E.g. a statement whose parameterCount is 2, called with {5}, fails with "2 paramètre(s),
        // 1 donné(s)" before anything is executed.
        if (statement.parameterCount() != int(values.size()))
            throw EDatabaseError(QStringLiteral("L'instruction attend %1 paramètre(s), %2 donné(s).")
                                     .arg(statement.parameterCount())
                                     .arg(values.size()));
        statement.execute(FGroup, values.begin());
    } catch (const EDatabaseError& e) {
        DropDeadLink(e);
        throw;
    }
}

void TSQLConnection::ExecuteStatement(const QString& sql)
{
    const QByteArray bytes = sqlBytes(sql);
    CheckGroupNotLost();
    try {
        Open();
        // Inside a group the statement joins the group and is committed only by CommitGroup.
        if (FGroup.active()) {
            FAttachment.execute(FGroup, bytes);
            return;
        }
        FbTransaction transaction = FAttachment.startTransaction();
        FAttachment.execute(transaction, bytes);
        transaction.commit();
    } catch (const EDatabaseError& e) {
        DropDeadLink(e);
        throw;
    }
}

FbRowSet TSQLConnection::OpenRows(const QString& sql)
{
    const QByteArray bytes = sqlBytes(sql);
    CheckGroupNotLost();
    try {
        Open();
        if (FGroup.active())
            return FAttachment.openRows(FGroup, bytes);
        FbTransaction transaction = FAttachment.startTransaction();
        FbRowSet rows = FAttachment.openRows(transaction, bytes);
        transaction.commit();
        return rows;
    } catch (const EDatabaseError& e) {
        DropDeadLink(e);
        throw;
    }
}

// The connection is held open between statements; once its link is gone it
// would fail every later statement, even with the server back. Dropping it
// lets the next statement attach afresh, as a connection opened per use would.
void TSQLConnection::DropDeadLink(const EDatabaseError& error)
{
    if (error.LinkLost())
        Close();
}
