#include "app/Application.h"
#include "app/Form2.h"
#include "app/RunGuard.h"
#include "app/Startup.h"
#include "controls/Controls.h"
#include "controls/ModalSeam.h"
#include "db/DBExpressConnection.h"
#include "db/FbAttachment.h"
#include "db/TSQLConnection.h"
#include "support/FbServerTest.h"
#include "support/FbTestServer.h"
#include "support/ProgramRun.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

// Two runs on one server database, where two workstations really meet: one
// runs, the other refuses to start, and nobody is served twice. The runs use
// an ordinary account of the server, as the suite's runs do: the monitoring
// tables show such an account its own attachments only.
namespace {

using namespace ProgramRun;

const QString Runner = QStringLiteral("VCS_RUNNER");
const QString Refusal = QStringLiteral("Un autre traitement de création des portes monnaies est en cours sur "
                                       "cette base");

QString refusalFor(const QString& who)
{
    return Refusal + QStringLiteral(" (%1) : celui-ci ne démarre pas, pour ne créer aucun porte monnaie en "
                                    "double. Relancez-le quand l'autre sera terminé.")
                         .arg(who);
}

// Another attachment of the same account, marked as a run marks its own.
class OtherAttachment
{
public:
    explicit OtherAttachment(const FbConnectOptions& options) { FAttachment.attach(options); }
    void Mark(const QString& value)
    {
        FbTransaction transaction = FAttachment.startTransaction();
        FAttachment.openRows(
            transaction,
            QStringLiteral("select rdb$set_context('USER_SESSION', '%1', %2) from rdb$database")
                .arg(RunGuard::MarkName(), value.isEmpty() ? QStringLiteral("null") : u'\'' + value + u'\'')
                .toLatin1());
        transaction.commit();
    }

private:
    FbAttachment FAttachment;
};

class RunGuardOnServer : public FbServerTest
{
protected:
    void SetUp() override
    {
        FbServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        password = QStringLiteral("r%1").arg(QRandomGenerator::system()->generate(), 0, 36);
        db->Exec({QStringLiteral("create or alter user %1 password '%2'").arg(Runner, password),
                  QStringLiteral("grant select on PARAMETRES_GENERAUX to %1").arg(Runner),
                  QStringLiteral("grant select on INDIVIDU to %1").arg(Runner),
                  QStringLiteral("grant select, insert on PORTE_MONNAIE to %1").arg(Runner),
                  QStringLiteral("grant usage on generator PORTE_MONNAIE to %1").arg(Runner)});
        connection->Params().SetValue(QStringLiteral("User_Name"), Runner);
        connection->Params().SetValue(QStringLiteral("Password"), password);
        options.location = db->Location();
        options.userName = Runner;
        options.password = password;
        db->SetParameters("2024", "2");
    }
    void TearDown() override
    {
        ModalSeam::clear();
        QFile::remove(IniHostPath());
        if (db) {
            connection->Close();
            try {
                db->Exec(QStringLiteral("drop user %1").arg(Runner));
            } catch (...) {
            }
        }
    }

    int HalfServed()
    {
        return db->Count("select count(*) from (select individu from PORTE_MONNAIE group by individu "
                         "having count(*) <> 2)");
    }

    QString password;
    FbConnectOptions options;
};

} // namespace

// Two processes started at the same moment, several times: exactly one runs.
TEST_F(RunGuardOnServer, TwoHeadlessRunsStartedTogetherAgreeOnOne)
{
    const int persons = 1000;
    db->AddPersons(1, persons);
    SlowInserts(*db); // the two runs really meet
    Configure(db->Location(), Runner, password);
    for (int round = 0; round < 3; ++round) {
        db->Exec({"delete from PORTE_MONNAIE", "set generator PORTE_MONNAIE to 0"});
        QProcess first;
        QProcess second;
        first.start(BatchProgram(), {});
        second.start(BatchProgram(), {});
        ASSERT_TRUE(first.waitForStarted() && second.waitForStarted());
        const Output a = Finish(first);
        const Output b = Finish(second);

        const Output& refused = a.exitCode == 2 ? a : b;
        const Output& ran = a.exitCode == 2 ? b : a;
        EXPECT_EQ(ran.exitCode, 0) << ran.err.join('\n').toStdString();
        EXPECT_EQ(refused.exitCode, 2) << "round " << round;
        EXPECT_EQ(refused.out, QStringList{});
        ASSERT_FALSE(refused.err.isEmpty());
        EXPECT_TRUE(refused.err.last().startsWith(Refusal)) << refused.err.join('\n').toStdString();
        EXPECT_EQ(db->Count("select count(*) from PORTE_MONNAIE"), 2 * persons) << "round " << round;
        EXPECT_EQ(HalfServed(), 0);
    }
}

// A run that is already working: the newcomer names it and leaves.
TEST_F(RunGuardOnServer, ASecondRunNamesTheOneAtWork)
{
    db->AddPersons(1, 2000);
    SlowInserts(*db); // the first run is still at work when the second comes
    Configure(db->Location(), Runner, password);
    QProcess first;
    first.start(BatchProgram(), {QStringLiteral("--progress")});
    ASSERT_TRUE(first.waitForStarted());
    const qint64 firstPid = first.processId();
    QByteArray err;
    first.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(120000);
    while (!QString::fromUtf8(err).contains(QRegularExpression("Insertions : [1-9]")) &&
           !deadline.hasExpired() && first.state() == QProcess::Running) {
        first.waitForReadyRead(50);
        err += first.readAllStandardError();
    }

    const Output second = RunBatch();
    const Output firstRun = Finish(first);

    EXPECT_EQ(firstRun.exitCode, 0);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.err.value(second.err.size() - 1).toStdString(),
              refusalFor(QStringLiteral("CreationPortesMonnaiesBatch, processus %1, poste %2")
                             .arg(firstPid)
                             .arg(QSysInfo::machineHostName()))
                  .toStdString());
    EXPECT_EQ(db->Count("select count(*) from PORTE_MONNAIE"), 4000);
    EXPECT_EQ(HalfServed(), 0);
}

// The window program shows the refusal in its error box and inserts nothing.
TEST_F(RunGuardOnServer, TheWindowShowsTheRefusal)
{
    db->AddPersons(1, 5);
    OtherAttachment other(options);
    other.Mark(QStringLiteral("run|CreationPortesMonnaiesBatch|4242|poste-7"));
    Configure(db->Location(), Runner, password);

    QString shown;
    {
        TApplication application;
        application.Initialize();
        Startup::CreateConnectionModule(application);
        TForm2* form = Startup::CreateMainWindow(application);
        Startup::CreateProgressWindow(application);
        form->show();
        ModalSeam::queue([&](QDialog& box) {
            shown = box.objectName() + QStringLiteral(": ") + static_cast<QMessageBox&>(box).text();
            box.done(QMessageBox::Ok);
        });
        form->Button1->click();
        EXPECT_EQ(form->Memo1->Lines().ToList(), QStringList{QStringLiteral("Erreurs :")});
    }
    EXPECT_EQ(shown.toStdString(),
              (QStringLiteral("ErrorBox: ") +
               refusalFor(QStringLiteral("CreationPortesMonnaiesBatch, processus 4242, poste poste-7")))
                  .toStdString());
    EXPECT_EQ(db->Count("select count(*) from PORTE_MONNAIE"), 0);
}

// --complete is a run as well: beside another run it refuses to start and
// inserts nothing; once that run is over it completes.
TEST_F(RunGuardOnServer, CompletingRefusesToStartBesideAnotherRun)
{
    db->AddPersons(1, 3);
    db->Exec("insert into PORTE_MONNAIE values (gen_id(PORTE_MONNAIE, 1), 2, 1, 1, 1, 2023, 0, 0)");
    Configure(db->Location(), Runner, password);
    OtherAttachment other(options);
    other.Mark(QStringLiteral("run|CreationPortesMonnaiesBatch|4242|poste-7"));

    const Output refused = RunBatch({"--complete"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, QStringList{});
    EXPECT_EQ(refused.err.value(refused.err.size() - 1).toStdString(),
              refusalFor(QStringLiteral("CreationPortesMonnaiesBatch, processus 4242, poste poste-7"))
                  .toStdString());
    EXPECT_EQ(db->Count("select count(*) from PORTE_MONNAIE"), 1);

    other.Mark(QString()); // that run is over
    const Output run = RunBatch({"--complete"});
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(db->Rows("select individu, sous_service from PORTE_MONNAIE order by sous_service"),
              QStringList({"2|1", "2|2"}));
}

// The order of the marks decides, whatever the order the statements arrive in.
TEST_F(RunGuardOnServer, ClaimsAreDecidedByAttachmentOrder)
{
    const auto refused = [this] {
        try {
            RunGuard guard(connection);
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    const QString other = QStringLiteral("CreationPortesMonnaies, processus 77, poste p");

    {
        // An older attachment's claim wins.
        OtherAttachment older(options);
        older.Mark(QStringLiteral("claim|CreationPortesMonnaies|77|p"));
        EXPECT_EQ(refused().toStdString(), refusalFor(other).toStdString());
    }
    connection->Close();
    connection->Open();
    {
        // A newer claim is waited for: it goes on to run, this one gives up.
        OtherAttachment newer(options);
        newer.Mark(QStringLiteral("claim|CreationPortesMonnaies|77|p"));
        std::thread decides([&] {
            QThread::msleep(400);
            newer.Mark(QStringLiteral("run|CreationPortesMonnaies|77|p"));
        });
        EXPECT_EQ(refused().toStdString(), refusalFor(other).toStdString());
        decides.join();
    }
    {
        // A newer claim withdrawn: this run goes on, and its mark is seen by others.
        OtherAttachment newer(options);
        newer.Mark(QStringLiteral("claim|CreationPortesMonnaies|77|p"));
        std::thread decides([&] {
            QThread::msleep(400);
            newer.Mark(QString());
        });
        std::optional<RunGuard> guard;
        EXPECT_NO_THROW(guard.emplace(connection));
        decides.join();
        EXPECT_EQ(db->Count(QStringLiteral("select count(*) from mon$context_variables where "
                                           "mon$variable_name = '%1' and mon$variable_value starting 'run|'")
                                .arg(RunGuard::MarkName())),
                  1);
        guard.reset();
        EXPECT_EQ(db->Count(QStringLiteral("select count(*) from mon$context_variables where "
                                           "mon$variable_name = '%1'")
                                .arg(RunGuard::MarkName())),
                  0)
            << "the mark goes with the run";
    }
    EXPECT_EQ(refused().toStdString(), "") << "nobody else: the run starts";
}

namespace {

// A headless run under way: started, and seen inserting (its progress).
bool StartInserting(QProcess& process, const QStringList& arguments, QByteArray& err)
{
    process.start(BatchProgram(), QStringList{QStringLiteral("--progress")} + arguments);
    static const QRegularExpression inserting(QStringLiteral("Insertions : [1-9]\\d* / "));
    return process.waitForStarted() &&
           ReadUntil(process, QProcess::StandardError, err,
                     [](const QString& text) { return inserting.match(text).hasMatch(); });
}

QString whoIs(qint64 pid)
{
    return QStringLiteral("CreationPortesMonnaiesBatch, processus %1, poste %2")
        .arg(pid)
        .arg(QSysInfo::machineHostName());
}

} // namespace

// The server restarted under a run takes the run's mark with its attachments.
// The run, once it inserts again on a new attachment, has marked it: a second
// run started then refuses, and nobody is served twice.
TEST_F(RunGuardOnServer, AfterAServerRestartTheRunHoldsTheDatabaseAgain)
{
    FbTestServer::RunningAtEnd restart;
    const int persons = 2000;
    db->AddPersons(1, persons);
    SlowInserts(*db);
    Configure(db->Location(), Runner, password);
    const QString wallets = QStringLiteral("select count(*) from PORTE_MONNAIE");

    QProcess first;
    QByteArray err;
    ASSERT_TRUE(StartInserting(first, {}, err)) << err.toStdString();
    const qint64 firstPid = first.processId();
    // Held still while the server goes and comes back, so that the run meets
    // the restarted server whatever the machine's speed.
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);
    ASSERT_TRUE(FbTestServer::Run("fb_server_kill"));
    ASSERT_TRUE(FbTestServer::Run("fb_server_start"));
    const int before = db->Count(wallets);
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGCONT), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return db->Count(wallets) > before + 20 || first.state() != QProcess::Running; }, 120000));
    ASSERT_EQ(first.state(), QProcess::Running) << "the run went on after the restart";

    const Output second = RunBatch();
    const Output firstRun = Finish(first);

    EXPECT_EQ(second.exitCode, 2) << second.err.join('\n').toStdString();
    EXPECT_EQ(second.err.value(second.err.size() - 1).toStdString(),
              refusalFor(whoIs(firstPid)).toStdString());
    // The insert under way when the server went is the run's one failure.
    EXPECT_EQ(firstRun.exitCode, 1) << firstRun.err.join('\n').toStdString();
    EXPECT_EQ(firstRun.out.size(), 2) << firstRun.out.join('\n').toStdString();
    EXPECT_EQ(firstRun.out.value(1), "Traitement terminé");
    EXPECT_EQ(ServedTwice(*db), 0);
    EXPECT_LE(HalfServed(), 1) << "the person under way when the server went, at most";
    EXPECT_EQ(db->Count("select count(distinct individu) from PORTE_MONNAIE"), persons);
}

// A second run starts while the first is away (here: still, while the server
// restarts). When the first comes back it finds the database held and stops
// there, in both modes; the second serves the rest; nobody is served twice.
TEST_F(RunGuardOnServer, ARunThatFindsAnotherAfterTheServerRestartsStops)
{
    FbTestServer::RunningAtEnd restart;
    const int persons = 2000;
    db->AddPersons(1, persons);
    SlowInserts(*db);
    Configure(db->Location(), Runner, password);

    const struct
    {
        const char* name;
        QStringList arguments;
    } modes[] = {{"one commit per insert", {}}, {"groups", {"--commit-every", "100"}}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        db->Exec({"delete from PORTE_MONNAIE", "set generator PORTE_MONNAIE to 0"});
        QProcess first;
        QByteArray firstErr;
        ASSERT_TRUE(StartInserting(first, mode.arguments, firstErr)) << firstErr.toStdString();
        ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);
        ASSERT_TRUE(FbTestServer::Run("fb_server_kill"));
        ASSERT_TRUE(FbTestServer::Run("fb_server_start"));
        QProcess second;
        QByteArray secondErr;
        ASSERT_TRUE(StartInserting(second, mode.arguments, secondErr)) << secondErr.toStdString();
        const qint64 secondPid = second.processId();
        ASSERT_EQ(::kill(pid_t(first.processId()), SIGCONT), 0);
        const Output firstRun = Finish(first);
        const Output secondRun = Finish(second);

        EXPECT_EQ(firstRun.exitCode, 2) << firstRun.err.join('\n').toStdString();
        const QString firstSaid = firstRun.err.join('\n');
        if (mode.arguments.isEmpty()) {
            EXPECT_TRUE(firstSaid.contains(
                QStringLiteral(
                    "La liaison avec la base a été rétablie, mais un autre traitement de création des "
                    "portes monnaies y travaille maintenant (%1) : celui-ci s'arrête ici")
                    .arg(whoIs(secondPid))))
                << firstSaid.toStdString();
            EXPECT_LE(firstRun.out.size(), 1) << "the insert under way when the server went, at most";
        } else {
            // A group does not survive its link: the run ends there, before any new attachment.
            EXPECT_TRUE(firstSaid.contains("Liaison perdue avec la base pendant un groupe"))
                << firstSaid.toStdString();
            EXPECT_EQ(firstRun.out, QStringList{});
        }
        EXPECT_EQ(secondRun.exitCode, 0) << secondRun.err.join('\n').toStdString();
        EXPECT_EQ(ServedTwice(*db), 0);
        EXPECT_LE(HalfServed(), mode.arguments.isEmpty() ? 1 : 0);
        EXPECT_EQ(db->Count("select count(distinct individu) from PORTE_MONNAIE"), persons);
    }
}
