/*
 * Keeps two runs of the wallet creation job from inserting into one database at once, using a
 * session context variable that every attachment can read through mon$context_variables. The
 * constructor posts a claim, waits out newer claims, gives way to older or running ones, then
 * marks itself running. The connection's attach check repeats this after a reconnection, and the
 * destructor clears the mark while still connected.
 */
#include "app/RunGuard.h"

#include "app/WalletJob.h"
#include "base/Exception.h"
#include "db/TCustomConnection.h"
#include "db/TZorClientDataSet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSysInfo>
#include <QThread>
#include <optional>

namespace {

const QString Claim = QStringLiteral("claim");
const QString Running = QStringLiteral("run");

// How long a newer claim is waited for before this run gives up.
constexpr int ClaimWaitMs = 10000;
constexpr int PollMs = 50;

struct OtherRun
{
    qint64 attachment = 0;
    QString state;
    QString who; // "program, processus n, poste h"
};

// "pid|host" of a mark's value, to know the marks of this very process.
QString processOf(const QString& value)
{
    // For example, "run|prog|412|pc1" gives "412|pc1".
    return value.section(u'|', 2, 3);
}

// The mark's value: "state|program|pid|host" (255 characters at most).
QString markValue(const QString& state)
{
    return QStringList{state, QCoreApplication::applicationName(),
                       QString::number(QCoreApplication::applicationPid()), QSysInfo::machineHostName()}
        .join(u'|')
        .left(255);
}

// Builds the text from the program, process and host fields and skips empty ones. A value with
// none of these fields gives an empty text, and the message then has no parentheses.
QString describe(const QString& value)
{
    const QStringList parts = value.split(u'|');
    QStringList words;
    if (!parts.value(1).isEmpty())
        words << parts.value(1);
    if (!parts.value(2).isEmpty())
        words << QStringLiteral("processus %1").arg(parts.value(2));
    if (!parts.value(3).isEmpty())
        words << QStringLiteral("poste %1").arg(parts.value(3));
    return words.join(QStringLiteral(", "));
}

QString quoted(const QString& text)
{
    // Doubles each single quote so the text is read as one SQL literal: O'Neil becomes 'O''Neil'.
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace

QString RunGuard::MarkName()
{
    return QStringLiteral("VCS_CREATION_PORTES_MONNAIES");
}

RunGuard::RunGuard(TCustomConnection* connection)
    : FCommand(std::make_unique<TZorClientDataSet>(nullptr, connection)), FConnection(connection)
{
    Take(false);
    // The connection calls this back. Take then runs with again set, so a refusal throws EJobStop
    // rather than Exception.
    FConnection->SetAttachCheck([this] { Take(true); });
}

void RunGuard::Take(bool again)
{
    // Identifiers as text: dialect 1 has no 64-bit integers.
    const qint64 self =
        FCommand
            ->QueryValue(QStringLiteral("select cast(current_connection as varchar(20)) from rdb$database"))
            .toString()
            .toLongLong();
    FCommand->Close();
    // The process part of this process's own marks, so that its other attachments are skipped
    // below.
    const QString ownProcess = processOf(markValue(Claim));
    Mark(Claim);
    const QDeadlineTimer deadline(ClaimWaitMs);
    for (;;) {
        FCommand->OpenSQL(
            QStringLiteral("select cast(c.mon$attachment_id as varchar(20)), c.mon$variable_value "
                           "from mon$context_variables c where c.mon$variable_name = %1 "
                           "and c.mon$transaction_id is null")
                .arg(quoted(MarkName())));
        std::optional<OtherRun> refusing;
        std::optional<OtherRun> undecided;
        for (FCommand->First(); !FCommand->Eof(); FCommand->Next()) {
            OtherRun other;
            other.attachment = FCommand->Fields(0)->AsString().toLongLong();
            const QString value = FCommand->Fields(1)->AsString();
            other.state = value.section(u'|', 0, 0);
            other.who = describe(value);
            if (other.attachment == self || processOf(value) == ownProcess)
                continue;
            // A running mark or an older attachment's claim refuses this run, and a newer claim is
            // waited for. With self at 40, a claim from 35 refuses and one from 52 is polled.
            if (other.state == Running || other.attachment < self)
                refusing = other;
            else if (!undecided)
                undecided = other;
        }
        FCommand->Close();
        // After ten seconds, a newer claim still pending refuses as well.
        if (!refusing && undecided && deadline.hasExpired())
            refusing = undecided;
        if (refusing) {
            // The claim is withdrawn before the throw. A failure to withdraw it is dropped, so the
            // refusal is the error shown.
            try {
                Mark(QString());
            } catch (const Exception&) {
            }
            const QString who =
                refusing->who.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(refusing->who);
            if (again)
                throw EJobStop(
                    QStringLiteral(
                        "La liaison avec la base a été rétablie, mais un autre traitement de création "
                        "des portes monnaies y travaille maintenant%1 : celui-ci s'arrête ici, sans "
                        "autre insertion, pour ne créer aucun porte monnaie en double.")
                        .arg(who));
            throw Exception(
                QStringLiteral("Un autre traitement de création des portes monnaies est en cours sur "
                               "cette base%1 : celui-ci ne démarre pas, pour ne créer aucun porte "
                               "monnaie en double. Relancez-le quand l'autre sera terminé.")
                    .arg(who));
        }
        // Once no claim is pending, the loop ends and the mark becomes "run". Otherwise it polls
        // again after 50 ms.
        if (!undecided)
            break;
        QThread::msleep(PollMs);
    }
    Mark(Running);
}

RunGuard::~RunGuard()
{
    FConnection->SetAttachCheck(nullptr);
    // With the connection closed, no statement is sent.
    if (!FConnection->Connected())
        return;
    try {
        Mark(QString());
    } catch (...) {
    }
}

void RunGuard::Mark(const QString& state)
{
    // A null value removes the variable from the session.
    FCommand->OpenSQL(
        QStringLiteral("select rdb$set_context('USER_SESSION', %1, %2) from rdb$database")
            .arg(quoted(MarkName()), state.isEmpty() ? QStringLiteral("null") : quoted(markValue(state))));
    FCommand->Close();
}
