#include "db/EDatabaseError.h"
#include "db/TIBDatabase.h"
#include "db/TIBTransaction.h"
#include "db/TNetWorkDatabaseException.h"
#include "db/TZorClientDataSet.h"
#include "support/FbServerTest.h"
#include "support/FbTestConnection.h"
#include "support/FbTestDatabase.h"
#include "support/FbTestServer.h"

#include <gtest/gtest.h>

// Against a real server on loopback: what a lost link looks like, with the
// network-loss detection off and on.
namespace {

struct NetworkLossSwitch
{
    explicit NetworkLossSwitch(bool on) { DetectNetworkLoss = on; }
    ~NetworkLossSwitch() { DetectNetworkLoss = false; }
};

class ServerTest : public FbServerTest
{
};

} // namespace

TEST_F(ServerTest, StatementWhileTheServerIsDown)
{
    FbTestServer::RunningAtEnd restart;
    ASSERT_TRUE(FbTestServer::Run("fb_server_stop"));

    QString unchanged;
    {
        TZorClientDataSet ds(&owner, connection);
        try {
            ds.ExecuteSQL("insert into INDIVIDU (id) values (1)");
            FAIL() << "no error with the server down";
        } catch (const TNetWorkDatabaseException&) {
            FAIL() << "converted while the switch is off";
        } catch (const EDatabaseError& e) {
            unchanged = e.Message();
        }
        EXPECT_TRUE(unchanged.startsWith("Unable to complete network request to host"))
            << unchanged.toStdString();
        EXPECT_FALSE(connection->Connected()) << "stays as it was";
    }
    {
        NetworkLossSwitch on(true);
        TZorClientDataSet ds(&owner, connection);
        for (int open = 0; open < 2; ++open) {
            try {
                open ? ds.OpenSQL("select id from INDIVIDU")
                     : ds.ExecuteSQL("insert into INDIVIDU (id) values (1)");
                FAIL() << "no error with the server down";
            } catch (const TNetWorkDatabaseException& e) {
                EXPECT_EQ(e.Code, 1);
                EXPECT_EQ(e.HelpContext(), 0);
                EXPECT_EQ(e.Message(), unchanged);
            }
            EXPECT_FALSE(connection->Connected());
        }
    }
    ASSERT_TRUE(FbTestServer::Run("fb_server_start"));
    TZorClientDataSet ds(&owner, connection);
    ds.ExecuteSQL("insert into INDIVIDU (id) values (1)");
    EXPECT_EQ(db->Count("select count(*) from INDIVIDU"), 1) << "the next command opens the connection again";
}

// Firebird 3 tells a link lost under an open attachment in other words
// ("Error reading data from the connection."): the detection does not see it
// and the error arrives unchanged. The dead attachment is dropped, so once the
// server is back the next statement attaches afresh.
TEST_F(ServerTest, LinkLostUnderAnOpenAttachment)
{
    FbTestServer::RunningAtEnd restart;
    NetworkLossSwitch on(true);
    TZorClientDataSet ds(&owner, connection);
    ds.ExecuteSQL("insert into INDIVIDU (id) values (1)");
    ASSERT_TRUE(connection->Connected());
    ASSERT_TRUE(FbTestServer::Run("fb_server_kill"));

    try {
        ds.ExecuteSQL("insert into INDIVIDU (id) values (2)");
        FAIL() << "no error with the server gone";
    } catch (const TNetWorkDatabaseException& e) {
        FAIL() << "converted: " << e.what();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("Error reading data from the connection") ||
                    e.Message().contains("Error writing data to the connection"))
            << e.what();
        EXPECT_TRUE(e.LinkLost());
    }
    EXPECT_FALSE(connection->Connected());

    ASSERT_TRUE(FbTestServer::Run("fb_server_start"));
    ds.ExecuteSQL("insert into INDIVIDU (id) values (3)");
    EXPECT_TRUE(connection->Connected());
    EXPECT_EQ(db->Rows("select id from INDIVIDU order by id"), QStringList({"1", "3"}));
}

// The second binding recovers as the first: the command that meets the lost
// link drops the dead attachment and its transaction, whatever state the
// transaction was in, so once the server is back the next command attaches
// afresh. Work that was not committed is gone with the link.
TEST_F(ServerTest, SecondBindingRecoversFromALinkLostUnderAnOpenAttachment)
{
    FbTestServer::RunningAtEnd restart;
    struct Case
    {
        const char* name;
        bool commitEachAction;
        bool leftActive; // by a refused statement, so the next command commits first
        QStringList kept;
    };
    const Case cases[] = {
        {"each command committed", true, false, {"1", "3"}},
        {"transaction left active by a refused statement", true, true, {"1", "3"}},
        {"one transaction for every command", false, false, {"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->Exec("delete from INDIVIDU");
        QObject scope;
        auto* database = new TIBDatabase(&scope);
        database->SetDatabaseName(db->Location());
        database->Params().SetValue("user_name", db->UserName());
        database->Params().SetValue("password", db->Password());
        TZorClientDataSet ds(&scope, database);
        ds.SetCommitEachAction(c.commitEachAction);
        ds.ExecuteSQL("insert into INDIVIDU (id) values (1)");
        if (c.leftActive) {
            EXPECT_THROW(ds.ExecuteSQL("insert into INDIVIDU (id) values (1)"), EDatabaseError);
            ASSERT_TRUE(ds.InternalTransaction()->Active());
        }
        ASSERT_TRUE(database->Connected());
        ASSERT_TRUE(FbTestServer::Run("fb_server_kill"));

        try {
            ds.ExecuteSQL("insert into INDIVIDU (id) values (2)");
            FAIL() << "no error with the server gone";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.LinkLost()) << e.what();
        }
        EXPECT_FALSE(database->Connected());
        EXPECT_FALSE(ds.InternalTransaction()->Active());

        ASSERT_TRUE(FbTestServer::Run("fb_server_start"));
        ds.ExecuteSQL("insert into INDIVIDU (id) values (3)");
        EXPECT_TRUE(database->Connected());
        if (!c.commitEachAction)
            ds.InternalTransaction()->Commit();
        EXPECT_EQ(db->Rows("select id from INDIVIDU order by id"), c.kept);
    }
}

// With the switch off, an error telling of a lost link on a connection that is
// really open arrives unchanged, and the connection stays the same attachment.
TEST_F(ServerTest, WithTheSwitchOffAnOpenConnectionStaysOpen)
{
    db->Exec("create exception E_NET 'Unable to complete network request to host \"far\".'");
    TZorClientDataSet ds(&owner, connection);
    ASSERT_FALSE(ds.NetworkLossDetection());
    const QVariant attachment = ds.QueryValue("select current_connection from rdb$database");
    ASSERT_TRUE(connection->Connected());
    try {
        ds.ExecuteSQL("execute block as begin exception E_NET; end");
        FAIL() << "no error";
    } catch (const TNetWorkDatabaseException& e) {
        FAIL() << "converted while the switch is off: " << e.what();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith("exception ")) << e.what();
        EXPECT_TRUE(e.Message().contains("Unable to complete network request")) << e.what();
        EXPECT_FALSE(e.LinkLost());
    }
    EXPECT_TRUE(connection->Connected());
    EXPECT_EQ(ds.QueryValue("select current_connection from rdb$database"), attachment);
}

TEST_F(ServerTest, WrongPasswordIsRefusedWithoutShowingIt)
{
    connection->Params().SetValue("Password", "not-the-password-42");
    TZorClientDataSet ds(&owner, connection);
    try {
        ds.ExecuteSQL("insert into INDIVIDU (id) values (1)");
        FAIL() << "a wrong password was accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("user name and password are not defined")) << e.what();
        EXPECT_FALSE(e.Message().contains("not-the-password-42"));
    }
    EXPECT_FALSE(connection->Connected());
}
