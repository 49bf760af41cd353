#include "app/WalletJob.h"
#include "base/Exception.h"
#include "db/FbAttachment.h"
#include "support/FbTestConnection.h"
#include "support/FbTestDatabase.h"
#include "support/FbServerTest.h"
#include "support/FbTestServer.h"

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

class WalletJobOnServer : public FbServerTest
{
protected:
    // Holds the lock of the GATE row (a trigger makes the job wait on it),
    // then, once `committed` rows are committed and a moment more, kills the
    // server while the job waits there.
    std::thread KillServerAtTheGate(int committed, int settleMs)
    {
        std::thread watcher([this, committed, settleMs] {
            FbAttachment gate;
            FbConnectOptions o;
            o.location = db->Location();
            o.userName = db->UserName();
            o.password = db->Password();
            gate.attach(o);
            FbTransaction lock = gate.startTransaction();
            gate.execute(lock, "update GATE set n = n + 1");
            holding = true;
            const QDeadlineTimer deadline(120000);
            while (db->Count("select count(*) from PORTE_MONNAIE") < committed && !deadline.hasExpired())
                QThread::msleep(20);
            QThread::msleep(settleMs);
            killed = FbTestServer::Run("fb_server_kill");
            lock.abandon();
        });
        while (!holding)
            QThread::msleep(5);
        return watcher;
    }

    std::atomic<bool> holding{false};
    std::atomic<bool> killed{false};
};

} // namespace

// The server dies while the job is in the middle of its inserts: what was
// committed stays, every later insert adds its message, the job ends.
TEST_F(WalletJobOnServer, ServerKilledInTheMiddleOfTheRun)
{
    FbTestServer::RunningAtEnd restart;
    db->SetParameters("2024", "1");
    db->AddPersons(1, 10);
    // The eleventh insert waits on a lock the watcher holds, so the server is
    // killed while the job is there, never earlier or later.
    db->Exec({"create table GATE (n integer)", "insert into GATE values (0)",
              "create trigger WAIT_AT_GATE for PORTE_MONNAIE before insert as begin "
              "if ((select count(*) from PORTE_MONNAIE) >= 10) then update GATE set n = n + 1; end"});

    std::thread watcher = KillServerAtTheGate(10, 0);

    TStringList errors;
    CreateMissingWallets(&owner, connection, errors);
    watcher.join();
    ASSERT_TRUE(killed);

    EXPECT_EQ(errors.Count(), 10) << errors.Text().toStdString();
    for (const QString& line : errors.Lines()) {
        EXPECT_FALSE(line.isEmpty());
        EXPECT_FALSE(line.contains(db->Password()));
    }
    connection->Close();
    ASSERT_TRUE(FbTestServer::Run("fb_server_start"));
    EXPECT_EQ(db->Count("select count(*) from PORTE_MONNAIE"), 10);
    EXPECT_EQ(db->Count("select count(distinct individu) from PORTE_MONNAIE"), 5);
}

// In groups: the server dies while a group is in progress. The run ends with
// an error that says so, the groups committed before stay, the group in
// progress is gone whole, nobody has one wallet; with the server back a rerun
// completes everyone.
TEST_F(WalletJobOnServer, ServerKilledInTheMiddleOfAGroup)
{
    FbTestServer::RunningAtEnd restart;
    db->SetParameters("2024", "1");
    db->AddPersons(1, 10);
    // Groups of four persons: the job's eleventh insert (person 6, in the
    // second group) sees ten rows, its own uncommitted ones included, and
    // waits on a lock the watcher holds.
    db->Exec({"create table GATE (n integer)", "insert into GATE values (0)",
              "create trigger WAIT_AT_GATE for PORTE_MONNAIE before insert as begin "
              "if ((select count(*) from PORTE_MONNAIE) >= 10) then update GATE set n = n + 1; end"});

    // Once the first group is committed the job is soon at the gate, its
    // second group half done.
    std::thread watcher = KillServerAtTheGate(8, 500);

    TStringList errors;
    QString report;
    try {
        CreateMissingWalletsInGroups(&owner, connection, 4, errors, WalletJobHooks());
    } catch (const Exception& e) {
        report = e.Message();
    }
    watcher.join();
    ASSERT_TRUE(killed);

    EXPECT_TRUE(report.startsWith("Liaison perdue avec la base pendant un groupe : les 2 individu(s) du groupe "
                                  "en cours ne sont pas enregistrés"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("; 4 individu(s) servi(s) et enregistré(s) avant lui")) << report.toStdString();
    EXPECT_FALSE(report.contains(db->Password()));
    EXPECT_EQ(errors.Count(), 0) << "the lost link is the run's error, not an insert's";
    connection->Close();
    ASSERT_TRUE(FbTestServer::Run("fb_server_start"));
    EXPECT_EQ(db->Rows("select individu, count(*) from PORTE_MONNAIE group by individu"),
              QStringList({"1|2", "2|2", "3|2", "4|2"}));

    db->Exec("drop trigger WAIT_AT_GATE");
    const WalletJobRun rerun = CreateMissingWalletsInGroups(&owner, connection, 4, errors, WalletJobHooks());
    EXPECT_EQ(rerun.persons, 6);
    EXPECT_EQ(errors.Count(), 0) << errors.Text().toStdString();
    EXPECT_EQ(db->Count("select count(*) from PORTE_MONNAIE"), 20);
    EXPECT_EQ(db->Count("select count(distinct individu) from PORTE_MONNAIE"), 10);
}
