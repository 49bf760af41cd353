#include "app/Form2.h"
#include "app/Interrupts.h"
#include "app/Startup.h"
#include "controls/Controls.h"
#include "controls/ModalSeam.h"
#include "db/FbAttachment.h"
#include "support/FbTestDatabase.h"
#include "support/ProgramRun.h"
#include "support/TempRoot.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>
#include <unistd.h>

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

        // Ctrl-C ends the program by the signal itself, once it is done.
        EXPECT_EQ(run.ShellStatus(), 128 + stop.signal) << name.toStdString();
        EXPECT_EQ(run.signal, stop.signal == SIGINT ? SIGINT : 0) << name.toStdString();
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
            EXPECT_EQ(run.ShellStatus(), 128 + stop.signal);
            EXPECT_EQ(run.signal, stop.signal == SIGINT ? SIGINT : 0);
            EXPECT_EQ(run.out, QStringList{});
            ASSERT_FALSE(run.err.isEmpty());
            EXPECT_TRUE(run.err.last().contains(
                QStringLiteral(" : %1 individu(s) servi(s), ").arg(wallets / 2 - served)))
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

namespace {

// Whether the example systemd unit shipped with the package counts a run as
// a success: 0, a code or a signal listed in its SuccessExitStatus=, and,
// unless it is of Type=oneshot, the four signals systemd takes as clean.
bool UnitCountsAsSuccess(const Output& run)
{
    QFile unit(qEnvironmentVariable("VCS_SOURCE_DIR") +
               QStringLiteral("/packaging/systemd/verbanecsv2-portes-monnaies.service"));
    EXPECT_TRUE(unit.open(QIODevice::ReadOnly)) << unit.fileName().toStdString();
    QStringList success{QStringLiteral("0")};
    bool oneshot = false;
    for (const QString& line : QString::fromUtf8(unit.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("SuccessExitStatus=")))
            success += line.section(u'=', 1).split(u' ', Qt::SkipEmptyParts);
        oneshot = oneshot || line.trimmed() == QStringLiteral("Type=oneshot");
    }
    if (!oneshot)
        success += {QStringLiteral("SIGHUP"), QStringLiteral("SIGINT"), QStringLiteral("SIGTERM"),
                    QStringLiteral("SIGPIPE")};
    if (run.signal) {
        const QString name = QString::fromLatin1(Interrupts::Name(run.signal));
        return success.contains(name) || success.contains(name.mid(3));
    }
    return success.contains(QString::number(run.exitCode));
}

// A headless run on its way: started with the options, until `ready` holds
// for what it printed on stderr (progress with --progress).
template <class Ready>
bool StartUntil(QProcess& process, const QStringList& arguments, QByteArray& err, Ready ready)
{
    process.start(BatchProgram(), arguments);
    return process.waitForStarted() && ReadUntil(process, QProcess::StandardError, err, ready);
}

// Standard error of this process gathered in a file while it lives.
class CapturedStderr
{
public:
    CapturedStderr() : FFile(TestFiles::root() + QStringLiteral("/stderr.txt"))
    {
        std::fflush(stderr);
        FSaved = ::dup(2);
        const int fd = ::open(qPrintable(FFile), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedStderr() { Restore(); }
    // Every line written, once the file is closed.
    QStringList Lines()
    {
        Restore();
        return ProgramRun::Lines(TestFiles::readBytes(FFile));
    }

private:
    void Restore()
    {
        if (FSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(FSaved, 2);
        ::close(FSaved);
        FSaved = -1;
    }
    QString FFile;
    int FSaved = -1;
};

// The window program's own failure lines among what went to stderr (Qt may
// add notes of its own).
QStringList FailureLines(const QStringList& lines)
{
    static const QRegularExpression failure(QStringLiteral("^\\d+;[12];"));
    QStringList out;
    for (const QString& line : lines)
        if (failure.match(line).hasMatch())
            out << line;
    return out;
}

} // namespace

// A run stopped by a signal after refused inserts ends with a status that
// neither the shipped unit nor a script takes for a success: the refused
// persons keep one wallet or none. A clean stop may still count as one.
TEST_F(Interrupted, AStopAfterRefusedInsertsIsNeverASuccess)
{
    FbTestDatabase db("stopstatus");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 2000);
    SlowInserts(db);
    db.Exec({"create exception REFUS 'Individu refusé'",
             "create trigger REFUSE for PORTE_MONNAIE before insert as begin "
             "if (mod(new.individu, 10) = 0 and new.sous_service = 2) then exception REFUS; end"});
    Configure(db);

    const struct
    {
        int signal;
        bool refusals;
    } cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGINT, true}, {SIGTERM, false}, {SIGHUP, false}};
    for (const auto& c : cases) {
        const std::string name = std::string(Interrupts::Name(c.signal)) + (c.refusals ? ", refusals" : "");
        if (!c.refusals)
            db.Exec("alter trigger REFUSE inactive");
        QProcess process;
        QByteArray err;
        ASSERT_TRUE(StartUntil(process, {"--progress"}, err, [](const QString& text) {
            return ProgressPercent(text) >= 1;
        })) << name;
        QByteArray out;
        if (c.refusals) {
            ASSERT_TRUE(ReadUntil(process, QProcess::StandardOutput, out, [](const QString& text) {
                return text.contains(u'\n');
            })) << name;
        }
        ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0);
        Output run = Finish(process);
        run.out = Lines(out) + run.out;
        run.err = Lines(err) + run.err;

        EXPECT_EQ(UnitCountsAsSuccess(run), !c.refusals) << name << ", status " << run.ShellStatus();
        if (c.refusals) {
            EXPECT_NE(run.ShellStatus(), 0) << name;
            EXPECT_EQ(run.signal ? run.signal : run.exitCode, c.signal == SIGINT ? SIGINT : 1) << name;
            ASSERT_FALSE(run.out.isEmpty()) << name;
            EXPECT_TRUE(run.out.first().endsWith(" | REFUS | Individu refusé") ||
                        run.out.first().contains(" | REFUS | Individu refusé | "))
                << run.out.first().toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 128 + c.signal) << name;
            EXPECT_EQ(run.out, QStringList{}) << name;
        }
        EXPECT_FALSE(run.out.contains("Traitement terminé")) << name;
        ASSERT_FALSE(run.err.isEmpty());
        EXPECT_TRUE(run.err.last().startsWith(QStringLiteral("Traitement interrompu par %1 : ")
                                                  .arg(QString::fromLatin1(Interrupts::Name(c.signal)))))
            << run.err.last().toStdString();
        EXPECT_EQ(ServedTwice(db), 0) << name;
    }
}

// --complete stops as the job does: between two persons, with the job's exit
// statuses (143, 129, Ctrl-C by the signal itself; 1 once an insert was
// refused), and a last run completes everyone.
TEST_F(Interrupted, ACompletionStopsAsTheJobDoes)
{
    FbTestDatabase db("completestop");
    db.SetParameters("2024", "2");
    const int persons = 2000;
    db.AddPersons(1, persons);
    db.Exec({"insert into PORTE_MONNAIE select id, id, 1, 1, 1, 2023, 0, 0 from INDIVIDU",
             "set generator PORTE_MONNAIE to 10000", "create exception REFUS 'Individu refusé'",
             "create trigger REFUSE for PORTE_MONNAIE inactive before insert as begin "
             "if (mod(new.individu, 10) = 0) then exception REFUS; end"});
    SlowInserts(db);
    Configure(db);
    const auto completed = [&] {
        return db.Count("select count(*) from PORTE_MONNAIE where sous_service = 2");
    };

    const struct
    {
        int signal;
        bool refusals;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}, {SIGTERM, true}};
    int served = 0;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(Interrupts::Name(c.signal));
        SCOPED_TRACE(name.toStdString() + (c.refusals ? ", refusals" : ""));
        if (c.refusals)
            db.Exec("alter trigger REFUSE active");
        QProcess process;
        QByteArray err;
        ASSERT_TRUE(StartUntil(process, {"--complete", "--progress"}, err,
                               [](const QString& text) { return ProgressPercent(text) >= 1; }));
        QByteArray out;
        if (c.refusals) {
            ASSERT_TRUE(ReadUntil(process, QProcess::StandardOutput, out,
                                  [](const QString& text) { return text.contains(u'\n'); }));
        }
        ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0);
        Output run = Finish(process);
        run.out = Lines(out) + run.out;
        run.err = Lines(err) + run.err;

        if (c.refusals) {
            EXPECT_EQ(run.exitCode, 1);
            ASSERT_FALSE(run.out.isEmpty());
            EXPECT_TRUE(run.out.first().contains(";2;exception ")) << run.out.first().toStdString();
        } else {
            EXPECT_EQ(run.ShellStatus(), 128 + c.signal);
            EXPECT_EQ(run.signal, c.signal == SIGINT ? SIGINT : 0);
            EXPECT_EQ(run.out, QStringList{});
        }
        static const QRegularExpression summary(
            QStringLiteral("^Complément interrompu par (SIG[A-Z]+) : (\\d+) individu\\(s\\) servi\\(s\\) ; "
                           "aucun autre n'a été commencé\\. Relancez « CreationPortesMonnaiesBatch "
                           "--complete » : il complétera les individus restants\\.$"));
        ASSERT_FALSE(run.err.isEmpty());
        const QRegularExpressionMatch match = summary.match(run.err.last());
        ASSERT_TRUE(match.hasMatch()) << run.err.join('\n').toStdString();
        EXPECT_EQ(match.captured(1), name);
        EXPECT_GT(match.captured(2).toInt(), 0);
        if (!c.refusals) {
            served += match.captured(2).toInt();
            EXPECT_EQ(completed(), served) << "each person served got its wallet, nobody else";
            EXPECT_LT(served, persons) << "the run was really cut short";
        }
        EXPECT_EQ(ServedTwice(db), 0);
    }

    db.Exec("alter trigger REFUSE inactive");
    const Output last = RunBatch({"--complete"});
    EXPECT_EQ(last.exitCode, 0) << last.err.join('\n').toStdString();
    EXPECT_EQ(last.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(completed(), persons);
    EXPECT_EQ(personsHalfServed(db), 0);
}

// Ctrl-C in a terminal reaches the script and the program: the program
// finishes the person in progress, says what it did, writes the
// configuration back, and then ends by the signal, so that the script stops
// there instead of going on to its next command.
TEST_F(Interrupted, CtrlCStopsTheScriptThatRanTheProgram)
{
    FbTestDatabase db("script");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 2000);
    SlowInserts(db);
    Configure(db);
    QFile::remove(TestFiles::root() + UserStore);
    const QString after = TestFiles::root() + QStringLiteral("/after");

    QProcess shell;
    shell.setChildProcessModifier([] { ::setpgid(0, 0); }); // a terminal's job: its own group
    shell.start(QStringLiteral("bash"), {"-c", "\"$0\" --progress; touch \"$1\"", BatchProgram(), after});
    ASSERT_TRUE(shell.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(ReadUntil(shell, QProcess::StandardError, err, [](const QString& text) {
        return ProgressPercent(text) >= 10;
    })) << err.toStdString();
    ASSERT_EQ(::kill(-pid_t(shell.processId()), SIGINT), 0);
    Output run = Finish(shell);
    run.err = Lines(err) + run.err;

    EXPECT_EQ(run.signal, SIGINT) << "the script stopped as well, status " << run.ShellStatus();
    EXPECT_FALSE(QFileInfo::exists(after)) << "the script went on after Ctrl-C";
    ASSERT_FALSE(run.err.isEmpty());
    EXPECT_TRUE(run.err.last().startsWith("Traitement interrompu par SIGINT : "))
        << run.err.last().toStdString();
    EXPECT_EQ(personsHalfServed(db), 0);
    EXPECT_GT(db.Count("select count(*) from PORTE_MONNAIE"), 0);
    EXPECT_LT(db.Count("select count(*) from PORTE_MONNAIE"), 2 * 2000);
    EXPECT_TRUE(TestFiles::readBytes(TestFiles::root() + UserStore).contains("InstallPath"))
        << "the configuration is written back before the end";
}

// A stop in the fast mode before the first group is full: the persons served
// in that group are committed, not lost with it. (Nothing of the group shows
// outside before its commit: the run's one refused insert says where it is.)
TEST_F(Interrupted, AStopInTheFirstGroupKeepsItsPersons)
{
    FbTestDatabase db("firstgroup");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 2000);
    SlowInserts(db);
    db.Exec({"create exception REFUS 'Individu refusé'",
             "create trigger REFUSE for PORTE_MONNAIE before insert as begin "
             "if (new.individu = 200 and new.sous_service = 2) then exception REFUS; end"});
    Configure(db);

    QProcess process;
    process.start(BatchProgram(), {"--commit-every", "100000"});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(ReadUntil(process, QProcess::StandardOutput, out, [](const QString& text) {
        return text.startsWith("200;2;");
    })) << out.toStdString();
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    const Output run = Finish(process);

    EXPECT_EQ(run.exitCode, 1) << "a refused insert";
    ASSERT_FALSE(run.err.isEmpty());
    static const QRegularExpression served(
        QStringLiteral("^Traitement interrompu par SIGTERM : (\\d+) individu"));
    const QRegularExpressionMatch match = served.match(run.err.last());
    ASSERT_TRUE(match.hasMatch()) << run.err.last().toStdString();
    EXPECT_GE(match.captured(1).toInt(), 200);
    EXPECT_LT(match.captured(1).toInt(), 2000);
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * match.captured(1).toInt() - 1)
        << "the persons served in the group in progress are kept";
    EXPECT_EQ(db.Rows("select individu from PORTE_MONNAIE group by individu having count(*) <> 2"),
              QStringList{"200"});
}

// A signal ignored when the run starts (nohup, a script's background job)
// stays ignored: the run serves everyone.
TEST_F(Interrupted, ASignalIgnoredAtStartStaysIgnored)
{
    FbTestDatabase db("nohup");
    db.SetParameters("2024", "2");
    const int persons = 1000;
    db.AddPersons(1, persons);
    SlowInserts(db);
    Configure(db);

    QProcess process;
    process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    QByteArray err;
    ASSERT_TRUE(StartUntil(process, {"--progress"}, err, [](const QString& text) {
        return ProgressPercent(text) >= 10;
    })) << err.toStdString();
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGHUP), 0);
    Output run = Finish(process);

    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(run.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * persons);
}

// The window program ended by a signal in the middle of a run: the failed
// inserts listed in its window go to stderr, one line each, as the headless
// program prints them.
TEST_F(Interrupted, WindowProgramLeavesItsErrorListOnStderrWhenSignalledDuringARun)
{
    Interrupts::Install();
    FbTestDatabase db("windowlist");
    db.SetParameters("2024", "2");
    // Person 21's first insert waits at the gate, after persons 1 to 20, of
    // whom 7 and 14 were refused their second wallet. The gate names the
    // person, not the row's identifier: whether a refused insert used up an
    // identifier depends on the order in which the engine fires the triggers.
    const int gatePerson = 21;
    const int committedBefore = 2 * (gatePerson - 1) - (gatePerson - 1) / 7;
    db.AddPersons(1, 300);
    db.Exec(
        {"create table GATE (n integer)", "insert into GATE values (0)",
         "create exception REFUS 'Individu refusé'",
         "create trigger REFUSE for PORTE_MONNAIE before insert as begin "
         "if (mod(new.individu, 7) = 0 and new.sous_service = 2) then exception REFUS; end",
         QStringLiteral("create trigger WAIT_AT_GATE for PORTE_MONNAIE before insert as begin "
                        "if (new.individu = %1 and new.sous_service = 1) then update GATE set n = n + 1; end")
             .arg(gatePerson)});
    Configure(db);
    ModalSeam::setInterceptor([](QDialog&) -> std::optional<int> { return QDialog::Accepted; });

    std::atomic<bool> holding{false};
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
        ::kill(::getpid(), SIGTERM);
        QThread::msleep(300);
        lock.rollback();
    });
    while (!holding)
        QThread::msleep(5);
    QTimer::singleShot(0, [] { Form2->Button1->click(); });
    CapturedStderr captured;
    const int code = Startup::RunWindowProgram();
    watcher.join();
    const QStringList written = captured.Lines();

    EXPECT_EQ(code, 0);
    const QStringList refused =
        db.Rows("select individu from PORTE_MONNAIE group by individu having count(*) = 1");
    ASSERT_FALSE(refused.isEmpty());
    const QStringList lines = FailureLines(written);
    ASSERT_EQ(lines.size(), refused.size()) << written.join('\n').toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].startsWith(refused[i] + QStringLiteral(";2;exception ")))
            << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(QStringLiteral(" | REFUS | Individu refusé")))
            << lines[i].toStdString();
    }
}

// The same once a run is over, its final message on the screen.
TEST_F(Interrupted, WindowProgramLeavesItsErrorListOnStderrWhenSignalledAfterARun)
{
    Interrupts::Install();
    FbTestDatabase db("windowlistafter");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 4);
    db.Exec({"create exception REFUS 'Individu \"refusé\"'",
             "create trigger REFUSE for PORTE_MONNAIE before insert as begin "
             "if (new.individu = 3) then exception REFUS; end"});
    Configure(db);
    QStringList shown;
    ModalSeam::setInterceptor([&shown](QDialog& dialog) -> std::optional<int> {
        shown << dialog.objectName();
        ::kill(::getpid(), SIGTERM);
        return QDialog::Accepted;
    });
    QTimer::singleShot(0, [] { Form2->Button1->click(); });
    CapturedStderr captured;
    const int code = Startup::RunWindowProgram();
    const QStringList lines = FailureLines(captured.Lines());

    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown, QStringList{"MessageBox"}) << "the final message";
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("3;1;\"exception ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("3;2;\"exception ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(" | REFUS | Individu \"\"refusé\"\"")) << lines[1].toStdString();
}
