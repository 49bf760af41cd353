#include "app/Application.h"
#include "app/Form2.h"
#include "app/RunGuard.h"
#include "app/Startup.h"
#include "app/WalletJob.h"
#include "controls/Controls.h"
#include "controls/ModalSeam.h"
#include "db/DBExpressConnection.h"
#include "db/FbAttachment.h"
#include "db/TSQLConnection.h"
#include "db/TZorClientDataSet.h"
#include "support/FbTestConnection.h"
#include "support/FbTestDatabase.h"
#include "support/ProgramRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// Two runs on one embedded database: the engine keeps the file to the first
// process, and the second says so plainly instead of the engine's I/O error.
namespace {

using namespace ProgramRun;

const QString InUse = QStringLiteral("est déjà ouverte par un autre programme de ce poste");

// Starts a headless run and waits until it has done a part of its inserts.
bool StartRunning(QProcess& process)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(BatchProgram(), {QStringLiteral("--progress")});
    if (!process.waitForStarted())
        return false;
    static const QRegularExpression started(QStringLiteral("Insertions : [1-9]\\d* / "));
    QByteArray err;
    process.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        if (started.match(QString::fromUtf8(err)).hasMatch())
            return true;
    }
    return false;
}

// Another attachment marked as a run marks its own.
class MarkedAttachment
{
public:
    MarkedAttachment(const FbTestDatabase& db, const QString& value)
    {
        FbConnectOptions options;
        options.location = db.Location();
        options.userName = db.UserName();
        options.password = db.Password();
        FAttachment.attach(options);
        FbTransaction transaction = FAttachment.startTransaction();
        FAttachment.openRows(
            transaction,
            QStringLiteral("select rdb$set_context('USER_SESSION', '%1', '%2') from rdb$database")
                .arg(RunGuard::MarkName(), value)
                .toLatin1());
        transaction.commit();
    }

private:
    FbAttachment FAttachment;
};

const QString RetakenRefusal = QStringLiteral(
    "La liaison avec la base a été rétablie, mais un autre traitement de création des portes monnaies y "
    "travaille maintenant (CreationPortesMonnaiesBatch, processus 4242, poste poste-7) : celui-ci s'arrête "
    "ici, sans autre insertion, pour ne créer aucun porte monnaie en double.");

class TwoRuns : public ::testing::Test
{
protected:
    TwoRuns()
    {
        db.SetParameters("2024", "2");
        db.AddPersons(1, persons);
        SlowInserts(db); // the first run is still at work when the second comes
        Configure(db);
    }
    ~TwoRuns() override
    {
        ModalSeam::clear();
        QFile::remove(IniHostPath());
    }

    void ExpectEveryoneServedOnce()
    {
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * persons);
        EXPECT_EQ(db.Count("select count(*) from (select individu from PORTE_MONNAIE group by individu "
                           "having count(*) <> 2)"),
                  0);
    }

    const int persons = 2000;
    FbTestDatabase db{"tworuns"};
};

} // namespace

TEST_F(TwoRuns, TheSecondHeadlessRunRefusesToStart)
{
    QProcess first;
    ASSERT_TRUE(StartRunning(first));

    const Output second = RunBatch();
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.out, QStringList{});
    ASSERT_FALSE(second.err.isEmpty());
    EXPECT_TRUE(second.err.last().contains(InUse)) << second.err.join('\n').toStdString();
    EXPECT_TRUE(second.err.last().contains(db.Location())) << second.err.last().toStdString();
    EXPECT_FALSE(second.err.join('\n').contains("I/O error")) << "the engine's own words stay out";

    const Output firstRun = Finish(first);
    EXPECT_EQ(firstRun.exitCode, 0);
    ExpectEveryoneServedOnce();
}

TEST_F(TwoRuns, TheWindowShowsTheRefusalInItsErrorBox)
{
    QProcess headless;
    ASSERT_TRUE(StartRunning(headless));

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
        EXPECT_FALSE(DBExpressConnection->Database->Connected());
    }
    EXPECT_TRUE(shown.startsWith(QStringLiteral("ErrorBox: La base "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(InUse)) << shown.toStdString();

    EXPECT_EQ(Finish(headless).exitCode, 0);
    ExpectEveryoneServedOnce();
}

// A new attachment (a lost link, a restarted server) carries no mark: the run
// marks it again before anything else is sent on it, and stops when another
// run took the database meanwhile. The marks of this very process are its own.
TEST(RunGuard, MarksEachNewAttachmentOfTheRun)
{
    FbTestDatabase db("remark");
    QObject owner;
    TSQLConnection* connection = NewTestConnection(&owner, db);
    TZorClientDataSet command(&owner, connection);
    const auto ownMark = [&] {
        return command
            .QueryValue(QStringLiteral("select rdb$get_context('USER_SESSION', '%1') from rdb$database")
                            .arg(RunGuard::MarkName()))
            .toString();
    };
    const QString ownProcess =
        QStringLiteral("%1|%2").arg(QCoreApplication::applicationPid()).arg(QSysInfo::machineHostName());
    {
        RunGuard guard(connection);
        EXPECT_TRUE(ownMark().startsWith(QStringLiteral("run|"))) << ownMark().toStdString();

        connection->Close();
        EXPECT_EQ(ownMark().section(u'|', 2), ownProcess) << "marked again, whatever statement opened it";
        {
            // An attachment of this process the server still lists (a link lost
            // on the way, not on the server): not another run.
            MarkedAttachment ghost(db, QStringLiteral("run|CreationPortesMonnaiesBatch|") + ownProcess);
            connection->Close();
            EXPECT_TRUE(ownMark().startsWith(QStringLiteral("run|")));
        }

        MarkedAttachment other(db, QStringLiteral("run|CreationPortesMonnaiesBatch|4242|poste-7"));
        connection->Close();
        try {
            command.ExecuteSQL(QStringLiteral("insert into INDIVIDU (id) values (1)"));
            ADD_FAILURE() << "the statement went on an attachment of a run that lost the database";
        } catch (const EJobStop& e) {
            EXPECT_EQ(e.Message().toStdString(), RetakenRefusal.toStdString());
        }
        EXPECT_FALSE(connection->Connected()) << "the attachment is closed again";
        EXPECT_EQ(db.Count("select count(*) from INDIVIDU"), 0);
    }
    EXPECT_EQ(ownMark(), QString()) << "once the run is over, an attachment is a plain one again";
}

// The window program's run, when the database is taken by another run while
// its link is lost: the run stops at the next insert, the error box names the
// other run, the persons served are kept and nobody is served twice.
TEST(RunGuard, TheWindowStopsWhenAnotherRunTookTheDatabase)
{
    FbTestDatabase db("windowretake");
    db.SetParameters("2024", "2");
    const int persons = 40, blockedAt = 21; // person 11's first insert waits at the gate
    db.AddPersons(1, persons);
    db.Exec({"create table GATE (n integer)", "insert into GATE values (0)",
             QStringLiteral("create trigger WAIT_AT_GATE for PORTE_MONNAIE before insert as begin "
                            "if (new.ID = %1) then update GATE set n = n + 1; end")
                 .arg(blockedAt)});
    Configure(db);

    std::atomic<bool> holding{false};
    std::atomic<bool> cut{false};
    std::unique_ptr<MarkedAttachment> other; // lives on after the watcher
    std::thread watcher([&] {
        FbAttachment gate;
        FbConnectOptions options;
        options.location = db.Location();
        options.userName = db.UserName();
        gate.attach(options);
        FbTransaction lock = gate.startTransaction();
        gate.execute(lock, "update GATE set n = n + 1");
        holding = true;
        const QDeadlineTimer deadline(120000);
        while (db.Count("select count(*) from PORTE_MONNAIE") < blockedAt - 1 && !deadline.hasExpired())
            QThread::msleep(20);
        // While the run waits at the gate, another run takes the database and
        // the run's attachment goes, as with a lost link.
        other = std::make_unique<MarkedAttachment>(
            db, QStringLiteral("run|CreationPortesMonnaiesBatch|4242|poste-7"));
        db.Exec(QStringLiteral("delete from mon$attachments where mon$attachment_id in (select "
                               "mon$attachment_id from mon$context_variables where mon$variable_name = '%1' "
                               "and mon$variable_value like 'run|%%|%2|%%')")
                    .arg(RunGuard::MarkName())
                    .arg(QCoreApplication::applicationPid()));
        cut = true;
        lock.rollback();
    });
    while (!holding)
        QThread::msleep(5);

    QString shown;
    QStringList memo;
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
        memo = form->Memo1->Lines().ToList();
        EXPECT_FALSE(DBExpressConnection->Database->Connected());
    }
    watcher.join();
    ModalSeam::clear();
    QFile::remove(IniHostPath());

    ASSERT_TRUE(cut);
    EXPECT_EQ(shown.toStdString(), (QStringLiteral("ErrorBox: ") + RetakenRefusal +
                                    "\n10 individu(s) servi(s) avant cet arrêt sont "
                                    "gardés.")
                                       .toStdString());
    // One error, the insert cut with the link; its message may hold further
    // lines of the engine's (Firebird 4 adds who shut the connection down).
    ASSERT_GE(memo.size(), 2) << memo.join('\n').toStdString();
    EXPECT_EQ(memo[1], QStringLiteral("connection shutdown")) << memo.join('\n').toStdString();
    for (qsizetype i = 2; i < memo.size(); ++i)
        EXPECT_TRUE(memo[i].startsWith(u'-')) << "one error only: " << memo.join('\n').toStdString();
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), blockedAt - 1) << "no insert after the stop";
    EXPECT_EQ(db.Count("select count(*) from (select individu from PORTE_MONNAIE group by individu, "
                       "sous_service having count(*) > 1)"),
              0);
}
