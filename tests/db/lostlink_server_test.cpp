#include "db/EDatabaseError.h"
#include "db/TNetWorkDatabaseException.h"
#include "db/TZorClientDataSet.h"
#include "support/FbTestConnection.h"
#include "support/FbTestDatabase.h"
#include "support/FbServerTest.h"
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
