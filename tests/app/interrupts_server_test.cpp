#include "app/Interrupts.h"
#include "db/FbAttachment.h"
#include "support/FbServerTest.h"
#include "support/ProgramRun.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

// Stops that must not hang: an insert waiting on a lock that another program
// holds, on a database served on loopback (so that the lock's holder and the
// run are two programs, as they are at a school).
namespace {

using namespace ProgramRun;

class InterruptsOnServer : public FbServerTest
{
protected:
    void TearDown() override { QFile::remove(IniHostPath()); }
};

} // namespace

// The first signal lets the person in progress finish, which here waits on a
// lock for as long as another transaction holds it; a second signal cuts the
// insert and the run ends at once, naming the person left with one wallet,
// whom --incomplete then lists and --complete completes. In both modes.
TEST_F(InterruptsOnServer, ASecondSignalCutsAnInsertWaitingOnALock)
{
    db->SetParameters("2024", "2");
    const int persons = 60, blocked = 20;
    db->AddPersons(1, persons);
    // The blocked person's second insert waits on the GATE row, once the
    // generator AT_GATE (seen at once by others) says it got there.
    db->Exec({"create table GATE (n integer)", "insert into GATE values (0)", "create generator AT_GATE",
              QStringLiteral("create trigger WAIT_AT_GATE for PORTE_MONNAIE before insert as "
                             "declare k bigint; begin if (new.individu = %1 and new.sous_service = 2) then "
                             "begin k = gen_id(AT_GATE, 1); update GATE set n = n + 1; end end")
                  .arg(blocked)});
    Configure(*db);
    FbConnectOptions options;
    options.location = db->Location();
    options.userName = db->UserName();
    options.password = db->Password();

    const struct
    {
        const char* name;
        QStringList arguments;
    } modes[] = {{"one commit per insert", {}}, {"groups", {"--commit-every", "100"}}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        db->Exec(
            {"delete from PORTE_MONNAIE", "set generator PORTE_MONNAIE to 0", "set generator AT_GATE to 0"});
        FbAttachment other;
        other.attach(options);
        FbTransaction lock = other.startTransaction();
        other.execute(lock, "update GATE set n = n + 1");

        QProcess process;
        process.start(BatchProgram(), mode.arguments);
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(
            WaitUntil([&] { return db->Count("select gen_id(AT_GATE, 0) from rdb$database") > 0; }, 120000));
        ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
        QByteArray err;
        ASSERT_TRUE(ReadUntil(process, QProcess::StandardError, err, [](const QString& text) {
            return text.contains("Arrêt demandé par SIGTERM");
        })) << err.toStdString();
        ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
        Output run = Finish(process, 120000);
        run.err = Lines(err) + run.err;
        ASSERT_NE(run.exitCode, -1) << "the run did not end while the lock was held";
        const int wallets = db->Count("select count(*) from PORTE_MONNAIE");
        lock.rollback();

        EXPECT_EQ(run.exitCode, 1) << "a person left with one wallet is no success";
        ASSERT_EQ(run.out.size(), 1) << run.out.join('\n').toStdString();
        EXPECT_TRUE(run.out.first().startsWith(QStringLiteral("%1;2;operation was cancelled").arg(blocked)))
            << run.out.first().toStdString();
        ASSERT_FALSE(run.err.isEmpty());
        EXPECT_EQ(run.err.last().toStdString(),
                  QStringLiteral(
                      "Traitement arrêté par un second signal après SIGTERM : l'insertion en cours a "
                      "été annulée ; %1 individu(s) servi(s) avant elle ; l'individu %2 n'a qu'un de "
                      "ses deux portes monnaies : « CreationPortesMonnaiesBatch --incomplete » le liste, "
                      "« CreationPortesMonnaiesBatch --complete » le complète. Relancez le programme : "
                      "il servira les "
                      "individus restants.")
                      .arg(blocked - 1)
                      .arg(blocked)
                      .toStdString());
        EXPECT_EQ(wallets, 2 * (blocked - 1) + 1) << "the persons served are kept, none after";
        EXPECT_EQ(ServedTwice(*db), 0);
        EXPECT_EQ(RunBatch({"--incomplete"}).out, QStringList{QString::number(blocked)});

        // --complete gives that person the wallet missing, and nobody else anything.
        EXPECT_EQ(RunBatch({"--complete", "--dry-run"}).out,
                  QStringList{QStringLiteral("%1;2").arg(blocked)});
        const Output completed = RunBatch({"--complete"});
        EXPECT_EQ(completed.exitCode, 0) << completed.err.join('\n').toStdString();
        EXPECT_EQ(completed.out, QStringList{"Traitement terminé"});
        EXPECT_EQ(db->Count("select count(*) from PORTE_MONNAIE"), 2 * blocked);
        EXPECT_EQ(HalfServed(*db), 0);
    }
}
