/*
 * Runs against a live Firebird server from the FbServerTest fixture. It creates a user of its own,
 * names it in the ini file, and then asks the server for current_user. It does this first through
 * TDBExpressConnection, which reads the ini, and then through a TIBDatabase given the account in
 * its params. Both must report the created user.
 */
#include "db/DBExpressConnection.h"
#include "db/TIBDatabase.h"
#include "db/TIBTransaction.h"
#include "db/TZorClientDataSet.h"
#include "files/WinPath.h"
#include "support/FbServerTest.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// A database account of the test's own on the server, removed at the end.
struct ServerAccount
{
    // The process id keeps the user name apart from other runs, and the password is a random
    // 64-bit number written in base 36.
    explicit ServerAccount(FbTestDatabase& db)
        : Db(db), Name(QStringLiteral("VCS_COMPTE_%1").arg(QCoreApplication::applicationPid())),
          Password(QString::number(QRandomGenerator::global()->generate64(), 36))
    {
        // Using create or alter means a user left behind with the same name is reused rather than
        // failing.
        Db.Exec(QStringLiteral("create or alter user %1 password '%2'").arg(Name, Password));
    }
    ~ServerAccount()
    {
        // Errors are swallowed because a throw from a destructor during stack unwinding would end
        // the program.
        try {
            Db.Exec(QStringLiteral("drop user %1").arg(Name));
        } catch (...) {
        }
    }
    FbTestDatabase& Db;
    QString Name;
    QString Password;
};

class AccountOnServer : public FbServerTest
{
};

} // namespace

// The account of the configuration is the one the server sees, through the
// connection module and through the second binding.
TEST_F(AccountOnServer, TheConfiguredUserIsTheDatabaseUser)
{
    ServerAccount account(*db);
    TestFiles::writeBytes(WinPath::toHost(QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini")),
                          "[General]\r\nDBConnect=" + db->Location().toLocal8Bit() +
                              "\r\nUserName=" + account.Name.toLatin1() +
                              "\r\nPassword=" + account.Password.toLatin1() + "\r\n");
    {
        TDBExpressConnection module(nullptr);
        // Trimmed so that any padding of the returned name does not fail the comparison.
        EXPECT_EQ(module.CDS->QueryValue("select current_user from rdb$database").toString().trimmed(),
                  account.Name);
        module.Database->Close();
    }

    auto* database = new TIBDatabase(&owner);
    database->SetDatabaseName(db->Location());
    // These params carry the account directly and bypass the ini file.
    database->Params().SetValue("user_name", account.Name);
    database->Params().SetValue("password", account.Password);
    TZorClientDataSet ds(&owner, database);
    EXPECT_EQ(ds.QueryValue("select current_user from rdb$database").toString().trimmed(), account.Name);
    database->Close();
}
