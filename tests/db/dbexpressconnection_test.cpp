/*
 * Tests how TDBExpressConnection builds its connection params at construction. It starts from a
 * fixed list of stored lines and overlays the ini file and the installation defaults from the
 * registry. Each test starts from an emptied TestFiles root and writes only the ini and registry
 * values it needs. A missing ini is either passed to ApplicationHandleException, which is then
 * called while the error is in flight, or thrown from the constructor when that hook is empty.
 * Further tests cover writing the configuration back on destruction and handing reconcile errors
 * to an installed dialog.
 */
#include "config/InstallationSettings.h"
#include "config/VerbaneCSv2Ini.h"
#include "db/DBExpressConnection.h"
#include "db/TSQLConnection.h"
#include "db/TZorClientDataSet.h"
#include "files/Registry.h"
#include "files/WinPath.h"
#include "support/TempRoot.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

const QString IniPath = QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini");

class DBExpressConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptied before each test so that no ini file from an earlier test is seen.
        QDir(TestFiles::root()).removeRecursively();
        QDir().mkpath(TestFiles::root());
    }
    // Cleared so that a hook capturing one test's locals is never called after that test.
    void TearDown() override { ApplicationHandleException = nullptr; }

    static void WriteIni(const QByteArray& text) { TestFiles::writeBytes(WinPath::toHost(IniPath), text); }

    // These registry values are the fallback account whenever the ini names none. ASSERT_TRUE here
    // returns only from this helper.
    static void SetInstallation(const QString& user, const QString& password)
    {
        TRegistry reg;
        reg.SetRootKey(TRootKey::LocalMachine);
        ASSERT_TRUE(reg.OpenKey(InstallationSettings::KeyPath(), true));
        reg.WriteString(QStringLiteral("DefaultUserName"), user);
        reg.WriteString(QStringLiteral("DefaultPassword"), password);
        reg.CloseKey();
    }

    static QStringList Params(const TDBExpressConnection& module)
    {
        return module.Database->Params().Lines();
    }
};

// Lists the fourteen stored lines in their fixed order. Index 3 is User_Name and index 4 is
// Password, which some cases remove.
QStringList StoredLines(const QString& database, const QString& user, const QString& password,
                        const QString& dialect)
{
    QStringList lines{QStringLiteral("DriverName=Interbase"),
                      QStringLiteral("Database=") + database,
                      QStringLiteral("RoleName=RoleName"),
                      QStringLiteral("User_Name=") + user,
                      QStringLiteral("Password=") + password,
                      QStringLiteral("ServerCharSet="),
                      QStringLiteral("SQLDialect=") + dialect,
                      QStringLiteral("BlobSize=-1"),
                      QStringLiteral("CommitRetain=False"),
                      QStringLiteral("WaitOnLocks=True"),
                      QStringLiteral("ErrorResourceFile="),
                      QStringLiteral("LocaleCode=0000"),
                      QStringLiteral("Interbase TransIsolation=ReadCommited"),
                      QStringLiteral("Trim Char=False")};
    return lines;
}

} // namespace

TEST_F(DBExpressConnectionTest, StoredSettingsAndNothingConnectedAtCreation)
{
    WriteIni("");
    TDBExpressConnection module(nullptr);
    EXPECT_EQ(module.objectName(), QStringLiteral("DBExpressConnection"));
    EXPECT_EQ(module.Database->objectName(), QStringLiteral("Database"));
    EXPECT_EQ(module.CDS->objectName(), QStringLiteral("CDS"));
    EXPECT_EQ(module.Database->parent(), &module);
    EXPECT_EQ(module.CDS->parent(), &module);
    EXPECT_EQ(module.Database->property("ConnectionName").toString(), QStringLiteral("TEST"));
    EXPECT_EQ(module.Database->property("DriverName").toString(), QStringLiteral("Interbase"));
    EXPECT_EQ(module.Database->property("GetDriverFunc").toString(), QStringLiteral("getSQLDriverINTERBASE"));
    EXPECT_EQ(module.Database->property("LibraryName").toString(), QStringLiteral("dbexpint.dll"));
    EXPECT_EQ(module.Database->property("VendorLib").toString(), QStringLiteral("gds32.dll"));
    EXPECT_FALSE(module.Database->LoginPrompt());
    EXPECT_FALSE(module.Database->KeepConnection());
    EXPECT_FALSE(module.Database->Connected());
    EXPECT_FALSE(module.CDS->DefaultReconcileError());
    EXPECT_FALSE(module.CDS->IdKeyOnly());
    EXPECT_TRUE(module.CDS->CommitEachAction());
    EXPECT_NE(module.CDS->InternalSQLQuery(), nullptr);
    ASSERT_NE(module.Ini(), nullptr);
    EXPECT_EQ(module.Ini()->parent(), &module);
}

TEST_F(DBExpressConnectionTest, ConfiguredValuesReplaceTheirLinesInPlace)
{
    SetInstallation(QStringLiteral("install_user"), QStringLiteral("install_pw"));
    WriteIni("[General]\r\nBaseName=C:\\Base\\gestion.gdb\r\nBaseServer=SRV\r\nUserName=ALICE\r\n"
             "Password=pw1\r\nSQLDialect= 1 \r\n");
    TDBExpressConnection module(nullptr);
    // BaseServer and BaseName join as SRV:path, the ini account wins over the installation one,
    // and the padded dialect is trimmed to 1. Each value replaces its line in place, so the order
    // stays the same.
    EXPECT_EQ(Params(module),
              StoredLines(QStringLiteral("SRV:C:\\Base\\gestion.gdb"), QStringLiteral("ALICE"),
                          QStringLiteral("pw1"), QStringLiteral("1")));
}

TEST_F(DBExpressConnectionTest, EmptyValuesRemoveTheirLinesAndAnEmptyDialectKeepsThree)
{
    const QString defaultFile = QStringLiteral("C:\\VerbaneCSv2\\database\\data.gdb");
    const struct
    {
        const char* name;
        const char* install[2]; // default user name, default password
        const char* ini;
        QStringList expected;
    } cases[] = {
        {"nothing configured, installation account",
         {"install_user", "install_pw"},
         "",
         StoredLines(defaultFile, "install_user", "install_pw", "3")},
        {"empty password everywhere",
         {"install_user", ""},
         "[General]\r\nPassword=\r\n",
         [&] {
             QStringList l = StoredLines(defaultFile, "install_user", "", "3");
             // An empty password drops the Password line instead of leaving Password= behind.
             l.removeAt(4);
             return l;
         }()},
        {"no account at all",
         {"", ""},
         "[General]\r\nDBConnect=C:\\autre\\base.gdb\r\n",
         [&] {
             QStringList l = StoredLines("C:\\autre\\base.gdb", "", "", "3");
             l.removeAt(4);
             // Index 4 is removed before index 3, so the earlier removal does not shift the index
             // still to be removed.
             l.removeAt(3);
             return l;
         }()},
        {"dialect that reads as empty",
         {"install_user", "install_pw"},
         "[General]\r\nSQLDialect=2\r\nDBConnect=hote:/srv/base.fdb\r\n",
         StoredLines("hote:/srv/base.fdb", "install_user", "install_pw", "3")},
    };
    for (const auto& c : cases) {
        // Called again so that every case starts from an emptied root.
        SetUp();
        SetInstallation(QString::fromUtf8(c.install[0]), QString::fromUtf8(c.install[1]));
        WriteIni(c.ini);
        TDBExpressConnection module(nullptr);
        EXPECT_EQ(Params(module), c.expected) << c.name;
        EXPECT_FALSE(Params(module).contains(QStringLiteral("Password="))) << c.name;
    }
}

TEST_F(DBExpressConnectionTest, MissingConfigurationFileIsReportedAndTheStoredLinesStay)
{
    SetInstallation(QStringLiteral("install_user"), QStringLiteral("install_pw"));
    QStringList reported;
    // Called while the error is in flight; the bare throw rethrows it so that it can be caught by
    // type.
    ApplicationHandleException = [&reported] {
        try {
            throw;
        } catch (const Exception& e) {
            reported << e.Message();
        }
    };
    TDBExpressConnection module(nullptr);
    EXPECT_EQ(reported,
              QStringList{QStringLiteral("le fichier ") + IniPath + QStringLiteral(" n'existe pas")});
    EXPECT_EQ(Params(module),
              StoredLines(QStringLiteral("localhost:c:\\VerbaneCSv2\\database\\data.gdb"),
                          QStringLiteral("install_user"), QStringLiteral("install_pw"), QStringLiteral("3")));
    EXPECT_EQ(module.Ini(), nullptr);
    // After the failed read no ini object is kept, and the data set has no internal query.
    EXPECT_EQ(module.CDS->InternalSQLQuery(), nullptr);
}

TEST_F(DBExpressConnectionTest, WithoutAnApplicationTheStoreErrorReachesTheCreator)
{
    try {
        TDBExpressConnection module(nullptr);
        // With no handler installed, the missing-file error leaves the constructor.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("le fichier ") + IniPath + QStringLiteral(" n'existe pas"));
    }
}

TEST_F(DBExpressConnectionTest, DestroyingTheModuleWritesTheConfigurationBack)
{
    WriteIni("");
    auto* module = new TDBExpressConnection(nullptr);
    // The registry file is removed first, so finding it again proves that destruction wrote it.
    QFile::remove(WinPath::root() + QStringLiteral("/user.reg"));
    WriteIni("[General]\r\ndebug=1\r\n");
    delete module;
    const QByteArray ini = TestFiles::readBytes(WinPath::toHost(IniPath));
    // The ini is rewritten after construction with debug=1, and destruction writes debug back as
    // 0.
    EXPECT_TRUE(ini.startsWith("[General]\r\ndebug=0\r\n")) << ini.constData();
    EXPECT_TRUE(TestFiles::readBytes(WinPath::root() + QStringLiteral("/user.reg")).contains("InstallPath"));
}

TEST_F(DBExpressConnectionTest, ReconcileErrorAlwaysAsksTheInstalledDialogForTheAction)
{
    WriteIni("");
    TDBExpressConnection module(nullptr);
    QString dataSet, error;
    TUpdateKind kind = ukModify;
    TReconcileAction proposed = raAbort;
    // The dialog receives the data set, the kind, the error and the action passed in, and what it
    // returns becomes the action.
    ReconcileErrorForm::SetDialog([&](TDataSet* d, TUpdateKind k, const Exception& e, TReconcileAction p) {
        dataSet = d ? d->objectName() : QString();
        kind = k;
        error = e.Message();
        proposed = p;
        return raRefresh;
    });
    TReconcileAction action = raSkip;
    // raSkip goes in and must reach the dialog as the proposed action.
    module.CDS->OnReconcileError(module.CDS, Exception(QStringLiteral("violation de clé")), ukInsert, action);
    // Removed before the checks so that the lambda capturing locals is not called by later tests.
    ReconcileErrorForm::SetDialog({});
    EXPECT_EQ(dataSet, QStringLiteral("CDS"));
    EXPECT_EQ(kind, ukInsert);
    EXPECT_EQ(error, QStringLiteral("violation de clé"));
    EXPECT_EQ(proposed, raSkip);
    EXPECT_EQ(action, raRefresh);
    EXPECT_TRUE(module.CDS->LastReconcileError().isEmpty());
}
