#include "db/TSQLConnection.h"

TSQLConnection::TSQLConnection(QObject* owner) : TCustomConnection(owner) {}

TSQLConnection::~TSQLConnection()
{
    FAttachment.detach();
}

QStringList MaskPasswords(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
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
    const QString dialect = FParams.Values(QStringLiteral("SQLDialect")).trimmed();
    if (!dialect.isEmpty()) {
        bool ok = false;
        o.dialect = dialect.toInt(&ok);
        if (!ok || (o.dialect != 1 && o.dialect != 3))
            throw EDatabaseError(
                QStringLiteral("Dialecte SQL non pris en charge : « %1 » (1 ou 3 attendu).").arg(dialect));
    }
    o.waitOnLocks =
        FParams.Values(QStringLiteral("WaitOnLocks")).trimmed().compare(u"False", Qt::CaseInsensitive) != 0;
    o.readCommitted = FParams.Values(QStringLiteral("Interbase TransIsolation"))
                          .trimmed()
                          .compare(u"RepeatableRead", Qt::CaseInsensitive) != 0;
    return o;
}

void TSQLConnection::DoConnect()
{
    FAttachment.attach(Options());
}

void TSQLConnection::DoDisconnect()
{
    FAttachment.detach();
}

void TSQLConnection::ExecuteStatement(const QString& sql)
{
    const QByteArray bytes = sqlBytes(sql);
    try {
        Open();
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
    try {
        Open();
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
