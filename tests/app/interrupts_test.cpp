#include "app/Form2.h"
#include "app/Interrupts.h"
#include "app/Startup.h"
#include "db/FbAttachment.h"
#include "platform/Controls.h"
#include "platform/ModalSeam.h"
#include "support/FbTestDatabase.h"
#include "support/ProgramRun.h"
#include "support/TempRoot.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

// SIGINT, SIGTERM and SIGHUP on real processes and real databases: a run
// stops between two persons, never between a person's two inserts, and the
// program ends as it would have ended on its own.
namespace {

using namespace ProgramRun;

const QString UserStore = QStringLiteral("/user.reg");

// Persons holding a number of wallets other than two.
int personsHalfServed(FbTestDatabase& db)
{
    return db.Count("select count(*) from (select individu from PORTE_MONNAIE group by individu "
                    "having count(*) <> 2)");
}

// The progress lines of a headless run ("Insertions : n / N (p %)"), read as
// they come, until one reaches the share asked for.
bool WaitForProgress(QProcess& process, int percent, QByteArray& err)
{
    static const QRegularExpression line(QStringLiteral("Insertions : \\d+ / \\d+ \\((\\d+) %\\)"));
    const QDeadlineTimer deadline(120000);
    process.setReadChannel(QProcess::StandardError);
    while (!deadline.hasExpired()) {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        for (const QString& text : Lines(err)) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch() && match.captured(1).toInt() >= percent)
                return true;
        }
        if (process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

class Interrupted : public ::testing::Test
{
protected:
    void SetUp() override { ModalSeam::clear(); }
    void TearDown() override
    {
        ModalSeam::setInterceptor(nullptr);
        QFile::remove(IniHostPath());
    }
};

} // namespace

// Thousands of persons, a signal of each kind at a different point of a run:
// each run serves whole persons only, says how many, and a last run completes
// everyone.
TEST_F(Interrupted, HeadlessRunsServeWholePersonsAndARerunCompletesEveryone)
{
    FbTestDatabase db("interrupted");
    db.SetParameters("2024", "2");
    const int persons = 3000;
    db.AddPersons(1, persons);
    // The progress, read four times a second, sees every tenth of a run.
    SlowInserts(db);
    Configure(db);

    const struct
    {
        int signal;
        int atPercent;
    } stops[] = {{SIGINT, 10}, {SIGTERM, 30}, {SIGHUP, 50}};
    int served = 0;
    for (const auto& stop : stops) {
        const QString name = QString::fromLatin1(Interrupts::Name(stop.signal));
        QFile::remove(TestFiles::root() + UserStore);
        QProcess process;
        process.start(BatchProgram(), {"--progress"});
        ASSERT_TRUE(process.waitForStarted());
        QByteArray err;
        ASSERT_TRUE(WaitForProgress(process, stop.atPercent, err)) << err.toStdString();
        ASSERT_EQ(::kill(pid_t(process.processId()), stop.signal), 0);
        Output run = Finish(process);
        run.err = Lines(err) + run.err;

        EXPECT_EQ(run.exitCode, 128 + stop.signal) << name.toStdString();
        EXPECT_EQ(run.out, QStringList{}) << "no statement failed because of the signal";
        ASSERT_FALSE(run.err.isEmpty());
        static const QRegularExpression summary(QStringLiteral(
            "^Traitement interrompu par (SIG[A-Z]+) : (\\d+) individu\\(s\\) servi\\(s\\), chacun "
            "avec ses deux insertions ; aucun autre n'a été commencé\\. Relancez le programme : il "
            "servira les individus restants\\.$"));
        const QRegularExpressionMatch match = summary.match(run.err.last());
        ASSERT_TRUE(match.hasMatch()) << run.err.join('\n').toStdString();
        EXPECT_EQ(match.captured(1), name);
        const int servedNow = match.captured(2).toInt();
        served += servedNow;
        std::cout << "[counts] " << name.toStdString() << " at " << stop.atPercent
                  << " % of its run: " << servedNow << " persons served, " << served << " of " << persons
                  << " so far" << std::endl;

        EXPECT_GT(servedNow, 0);
        EXPECT_LT(served, persons) << "the run was really cut short";
        EXPECT_EQ(personsHalfServed(db), 0) << name.toStdString();
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * served) << name.toStdString();
        EXPECT_TRUE(TestFiles::readBytes(TestFiles::root() + UserStore).contains("InstallPath"))
            << "the configuration is written back";
    }

    const Output last = RunBatch();
    EXPECT_EQ(last.exitCode, 0) << last.err.join('\n').toStdString();
    EXPECT_EQ(last.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(personsHalfServed(db), 0);
    EXPECT_EQ(db.Count("select count(distinct individu) from PORTE_MONNAIE"), persons);
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * persons);
}

// The same in groups (--commit-every): a signal commits the persons served so
// far and starts no other; a killed process loses at most the group in
// progress, whole persons only; a last run completes everyone.
TEST_F(Interrupted, GroupedRunsLoseAtMostTheirGroupAndARerunCompletesEveryone)
{
    FbTestDatabase db("interruptedgroups");
    db.SetParameters("2024", "2");
    const int persons = 3000, group = 100;
    db.AddPersons(1, persons);
    SlowInserts(db);
    Configure(db);
    const QStringList grouped = {"--progress", "--commit-every", QString::number(group)};

    const struct
    {
        int signal;
        int atPercent;
    } stops[] = {{SIGINT, 10}, {SIGKILL, 30}, {SIGTERM, 50}};
    int served = 0;
    for (const auto& stop : stops) {
        QProcess process;
        process.start(BatchProgram(), grouped);
        ASSERT_TRUE(process.waitForStarted());
        QByteArray err;
        ASSERT_TRUE(WaitForProgress(process, stop.atPercent, err)) << err.toStdString();
        ASSERT_EQ(::kill(pid_t(process.processId()), stop.signal), 0);
        Output run = Finish(process);
        run.err = Lines(err) + run.err;
        const int wallets = db.Count("select count(*) from PORTE_MONNAIE");
        std::cout << "[counts] signal " << stop.signal << " at " << stop.atPercent << " %: " << wallets / 2
                  << " persons kept of " << persons << std::endl;

        EXPECT_EQ(personsHalfServed(db), 0) << stop.signal;
        EXPECT_GT(wallets / 2, served) << "the run kept what it committed";
        EXPECT_LT(wallets, 2 * persons) << "the run was really cut short";
        if (stop.signal == SIGKILL) {
            EXPECT_EQ(run.exitCode, -2);
            EXPECT_EQ((wallets / 2 - served) % group, 0) << "whole groups only";
        } else {
            EXPECT_EQ(run.exitCode, 128 + stop.signal);
            EXPECT_EQ(run.out, QStringList{});
            ASSERT_FALSE(run.err.isEmpty());
            EXPECT_TRUE(run.err.last().contains(QStringLiteral(" : %1 individu(s) servi(s), ")
                                                    .arg(wallets / 2 - served)))
                << run.err.last().toStdString();
        }
        served = wallets / 2;
    }

    const Output last = RunBatch(grouped);
    EXPECT_EQ(last.exitCode, 0) << last.err.join('\n').toStdString();
    EXPECT_EQ(last.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(personsHalfServed(db), 0);
    EXPECT_EQ(db.Count("select count(distinct individu) from PORTE_MONNAIE"), persons);
}

// The window program, idle: a signal closes it as its close box would, and
// the configuration is written back.
TEST_F(Interrupted, WindowProgramEndsAsIfItsWindowWereClosed)
{
    FbTestDatabase db("windowsignal");
    for (int signal : {SIGTERM, SIGINT}) {
        const QString name = QString::fromLatin1(Interrupts::Name(signal));
        TestFiles::writeBytes(IniHostPath(), QByteArray());
        QFile::remove(TestFiles::root() + UserStore);
        QProcess process;
        process.start(WindowProgram(), {});
        ASSERT_TRUE(process.waitForStarted());
        // Start-up fills the empty configuration file with every key.
        const QDeadlineTimer deadline(60000);
        while (TestFiles::readBytes(IniHostPath()).isEmpty() && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_FALSE(TestFiles::readBytes(IniHostPath()).isEmpty());
        QThread::msleep(300);
        ASSERT_EQ(process.state(), QProcess::Running);
        ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0);
        const Output run = Finish(process, 60000);

        EXPECT_EQ(run.exitCode, 0) << name.toStdString() << run.err.join('\n').toStdString();
        EXPECT_TRUE(TestFiles::readBytes(TestFiles::root() + UserStore).contains("InstallPath"))
            << name.toStdString();
    }
}

// The window program during a run: the signal comes while a person's second
// insert waits on a lock (held by this test), so in the middle of a person.
// That person is finished, no other is started, no final message is shown,
// the window closes and the configuration is written back; the next run
// serves the rest.
TEST_F(Interrupted, WindowRunStopsBetweenTwoPersons)
{
    // Before any database thread exists, as the program's main does.
    Interrupts::Install();
    FbTestDatabase db("windowrun");
    db.SetParameters("2024", "2");
    const int persons = 3000;
    const int committedBefore = 1001; // the 1002nd insert is person 501's second
    db.AddPersons(1, persons);
    db.Exec({"create table GATE (n integer)", "insert into GATE values (0)",
             QStringLiteral("create trigger WAIT_AT_GATE for PORTE_MONNAIE before insert as begin "
                            "if (new.ID = %1) then update GATE set n = n + 1; end")
                 .arg(committedBefore + 1)});
    Configure(db);
    QFile::remove(TestFiles::root() + UserStore);

    QStringList shown;
    ModalSeam::setInterceptor([&shown](QDialog& dialog) -> std::optional<int> {
        shown << dialog.objectName();
        return QDialog::Accepted;
    });
    std::atomic<bool> holding{false};
    std::atomic<bool> signalled{false};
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
        while (db.Count("select count(*) from PORTE_MONNAIE") < committedBefore && !deadline.hasExpired())
            QThread::msleep(20);
        QThread::msleep(300); // the next insert is now waiting on the lock
        signalled = ::kill(::getpid(), SIGTERM) == 0;
        QThread::msleep(300);
        lock.rollback();
    });
    while (!holding)
        QThread::msleep(5);
    QTimer::singleShot(0, [] { Form2->Button1->click(); });

    const int code = Startup::RunWindowProgram();
    watcher.join();

    ASSERT_TRUE(signalled);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Interrupts::Received(), SIGTERM);
    EXPECT_EQ(shown, QStringList{}) << "neither the final message nor an error";
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), committedBefore + 1)
        << "the person in the middle is finished, no other is started";
    EXPECT_EQ(personsHalfServed(db), 0);
    EXPECT_TRUE(TestFiles::readBytes(TestFiles::root() + UserStore).contains("InstallPath"));

    db.Exec("drop trigger WAIT_AT_GATE");
    const Output rest = RunBatch();
    EXPECT_EQ(rest.exitCode, 0) << rest.err.join('\n').toStdString();
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * persons);
    EXPECT_EQ(personsHalfServed(db), 0);
}
