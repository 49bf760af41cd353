/*
 * Exercises TRegistry against REGEDIT4 text stores under the test root: user.reg for the current
 * user and system.reg for the local machine. Tests write raw store bytes, open keys with full or
 * read access, and compare both what the readers return and the exact bytes left on disk. The
 * failure helper turns an ERegistryException into its message so the French texts can be compared.
 * HostFile injectors refuse or count rewrites and disk writes, and the fixture clears the plain
 * injector after each test.
 */
#include "files/HostFile.h"
#include "files/Registry.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Host file for keys under HKEY_CURRENT_USER, as the tests that open current-user keys read it
// back.
QString userStore()
{
    return TestFiles::root() + "/user.reg";
}
// Host file for HKEY_LOCAL_MACHINE keys; the mode test shows a fresh one named system.reg under a
// new root.
QString machineStore()
{
    return TestFiles::root() + "/system.reg";
}

struct RegistryTest : ::testing::Test
{
    // Both stores are removed so each test starts without any registry file.
    void SetUp() override
    {
        QFile::remove(userStore());
        QFile::remove(machineStore());
    }
    // Clears any injector and gives the machine store owner read and write back, since one test
    // leaves it read-only for everyone.
    void TearDown() override
    {
        HostFile::setInjector(nullptr);
        QFile::setPermissions(machineStore(), QFile::ReadOwner | QFile::WriteOwner);
    }
};

// Runs f and returns the message of the ERegistryException it raises, or "no failure" when it
// returns normally. Any other exception passes through.
template <typename F> QString failure(F f)
{
    try {
        f();
    } catch (const ERegistryException& e) {
        return e.Message();
    }
    return "no failure";
}

// What an administrator may put in the machine store by hand or by import.
const QByteArray kMachine =
    "REGEDIT4\r\n"
    "\r\n"
    "; written by hand\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\InterBase\\CurrentVersion]\r\n"
    "\"ServerDirectory\"=\"C:\\\\Program Files\\\\Borland\\\\InterBase\\\\bin\\\\\"\r\n"
    "\"Version\"=dword:0000000A\r\n"
    "\"Expand\"=hex(2):25,41,25,00\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  03,04\r\n"
    "@=\"default \\\"quoted\\\"\"\n"
    "[hkey_local_machine\\Other]\n";

} // namespace

TEST_F(RegistryTest, WritesAStoreAnAdministratorCanRead)
{
    // A missing key cannot be opened without create but is made with it. Closing leaves a store
    // with the signature, a blank line, the header, one line per value and a closing blank line.
    TRegistry reg;
    reg.SetRootKey(TRootKey::CurrentUser);
    EXPECT_FALSE(reg.OpenKey("\\software\\VerbaneCSv2", false));
    ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", true));
    reg.WriteString("InstallPath", "C:\\VerbaneCSv2");
    reg.WriteBool("VieScolaire", true);
    reg.WriteString("Quote", QString::fromUtf8("a\"b é"));
    reg.WriteInteger("Negative", -2);
    reg.CloseKey();
    // Backslashes and quotes are escaped, é is one 8-bit byte, true is dword 1, and -2 is its
    // 32-bit two's complement fffffffe.
    EXPECT_EQ(TestFiles::readBytes(userStore()), "REGEDIT4\r\n"
                                                 "\r\n"
                                                 "[HKEY_CURRENT_USER\\software\\VerbaneCSv2]\r\n"
                                                 "\"InstallPath\"=\"C:\\\\VerbaneCSv2\"\r\n"
                                                 "\"VieScolaire\"=dword:00000001\r\n"
                                                 "\"Quote\"=\"a\\\"b \xe9\"\r\n"
                                                 "\"Negative\"=dword:fffffffe\r\n"
                                                 "\r\n");

    // With no SetRootKey call the root is the current user, so this handle reads the store just
    // written.
    TRegistry other;
    ASSERT_TRUE(other.OpenKey("SOFTWARE\\verbanecsv2", false)); // paths and names ignore case
    EXPECT_EQ(other.ReadString("installpath"), "C:\\VerbaneCSv2");
    EXPECT_TRUE(other.ReadBool("VIESCOLAIRE"));
    EXPECT_EQ(other.ReadInteger("Negative"), -2);
    EXPECT_EQ(other.ReadString("Quote"), QString::fromUtf8("a\"b é"));
    other.WriteBool("vieScolaire", false); // the value keeps its first spelling and place
    // The new value replaces the old line in place, between its old neighbours, with the name
    // spelled as first written.
    EXPECT_TRUE(TestFiles::readBytes(userStore()).contains("\"VieScolaire\"=dword:00000000\r\n\"Quote\""));
    EXPECT_TRUE(other.KeyExists("\\Software"));
    EXPECT_FALSE(other.KeyExists("\\Software\\Else"));
}

TEST_F(RegistryTest, ReadsEachKindAndRefusesTheOthers)
{
    // kMachine holds a comment, a string with escaped backslashes, a dword, a hex(2) value, a
    // binary value continued on a second line, and the default value @ with escaped quotes. It
    // also holds a second key under a lowercase root name, and its last two lines end in LF only.
    TestFiles::writeBytes(machineStore(), kMachine);
    // Opened with read access only, so every write through it must be refused.
    TRegistry reg(TRegistry::Access::Read);
    reg.SetRootKey(TRootKey::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    // Doubled backslashes come back single; hex(2) reads as a string, and @ is the value with the
    // empty name.
    EXPECT_EQ(reg.ReadString("ServerDirectory"), "C:\\Program Files\\Borland\\InterBase\\bin\\");
    EXPECT_EQ(reg.ReadString("Expand"), "%A%");
    EXPECT_EQ(reg.ReadString(""), "default \"quoted\"");
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_EQ(reg.ReadInteger("Version"), 10);
    // Reading a dword or binary value as a string is a type error. A missing value, or a string
    // read as a number, fails to obtain data instead, and the two messages differ.
    EXPECT_EQ(failure([&] { reg.ReadString("Version"); }), "Type de données incorrect pour 'Version'");
    EXPECT_EQ(failure([&] { reg.ReadString("Blob"); }), "Type de données incorrect pour 'Blob'");
    EXPECT_EQ(failure([&] { reg.ReadBool("Missing"); }), "Echec à l'obtention des données pour 'Missing'");
    EXPECT_EQ(failure([&] { reg.ReadInteger("ServerDirectory"); }),
              "Echec à l'obtention des données pour 'ServerDirectory'");
    EXPECT_EQ(failure([&] { reg.WriteString("X", "1"); }), "Echec à la définition des données pour 'X'");
    // A leading backslash makes the path absolute from the root, and the header with a lowercase
    // root name still matches.
    EXPECT_TRUE(reg.OpenKey("\\Other", false));
    // Values belong to the open key only, and Version lives in the other key.
    EXPECT_FALSE(reg.ValueExists("Version"));
}

TEST_F(RegistryTest, AStoreTheUserMayOnlyReadDoesNotOpenForFullAccess)
{
    TestFiles::writeBytes(machineStore(), kMachine);
    // No write permission bit at all: read-only for every user, root included.
    QFile::setPermissions(machineStore(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // With full access, both opening an existing key and creating one fail on a store nobody may
    // write. Read access still opens it, and the bytes stay unchanged.
    TRegistry full;
    full.SetRootKey(TRootKey::LocalMachine);
    EXPECT_FALSE(full.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    EXPECT_FALSE(full.OpenKey("SOFTWARE\\New", true));
    TRegistry read(TRegistry::Access::Read);
    read.SetRootKey(TRootKey::LocalMachine);
    EXPECT_TRUE(read.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    EXPECT_EQ(TestFiles::readBytes(machineStore()), kMachine);
}

TEST_F(RegistryTest, ChangesTouchOnlyTheirOwnLines)
{
    TestFiles::writeBytes(machineStore(), kMachine);
    TRegistry reg;
    reg.SetRootKey(TRootKey::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    // The new value goes after the default value line, the key's last value, and ends in CR LF
    // even though that line ends in LF.
    reg.WriteString("Added", "1");   // after the key's last value
    // The dword is written as eight lowercase hex digits, keeping the capitalised Version the file
    // uses.
    reg.WriteInteger("version", 11); // in place, the name as the file spells it
    reg.WriteString("Blob", "x");    // a value over two lines becomes one
    EXPECT_TRUE(reg.DeleteValue("Expand"));
    // A new key is appended after a blank line, followed by its value and a closing blank line.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\New", true)); // a new key at the end
    reg.WriteString("n", "v");
    QByteArray expected = kMachine;
    expected.replace("@=\"default \\\"quoted\\\"\"\n", "@=\"default \\\"quoted\\\"\"\n\"Added\"=\"1\"\r\n");
    expected.replace("\"Version\"=dword:0000000A", "\"Version\"=dword:0000000b");
    expected.replace("\"Blob\"=hex:01,02,\\\r\n  03,04\r\n", "\"Blob\"=\"x\"\r\n");
    expected.replace("\"Expand\"=hex(2):25,41,25,00\r\n", "");
    expected += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\r\n\"n\"=\"v\"\r\n\r\n";
    EXPECT_EQ(TestFiles::readBytes(machineStore()), expected);

    // A separate read-only handle shows the edited store still parses and that untouched values
    // read as before.
    TRegistry again(TRegistry::Access::Read);
    again.SetRootKey(TRootKey::LocalMachine);
    ASSERT_TRUE(again.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    EXPECT_EQ(again.ReadString("Added"), "1");
    EXPECT_EQ(again.ReadInteger("Version"), 11);
    EXPECT_EQ(again.ReadString("ServerDirectory"), "C:\\Program Files\\Borland\\InterBase\\bin\\");
    EXPECT_EQ(again.ReadString(""), "default \"quoted\"");
    EXPECT_FALSE(again.ValueExists("Expand"));
    EXPECT_TRUE(again.KeyExists("\\Other"));

    // Writing what is already there does not touch the file.
    int replaced = 0;
    // Rewriting equal values must not consult the injector. A real delete consults it once, and a
    // second delete of the same value finds nothing and returns false.
    HostFile::setInjector([&](const QString&) {
        ++replaced;
        return 0;
    });
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    reg.WriteString("added", "1");
    reg.WriteInteger("Version", 11);
    EXPECT_EQ(replaced, 0);
    EXPECT_TRUE(reg.DeleteValue("Added"));
    EXPECT_FALSE(reg.DeleteValue("Added"));
    EXPECT_EQ(replaced, 1);
}

TEST_F(RegistryTest, AValueGivenTwiceIsReadWrittenAndDeletedAsOne)
{
    // The same key appears twice under differently cased paths, with another key in between, and
    // both blocks count as one key.
    const QByteArray twice = "REGEDIT4\r\n"
                             "[HKEY_CURRENT_USER\\a]\r\n"
                             "\"x\"=\"1\"\r\n"
                             "; between\r\n"
                             "[HKEY_CURRENT_USER\\b]\r\n"
                             "[HKEY_CURRENT_USER\\A]\r\n"
                             "\"X\"=\"2\"\r\n";
    TestFiles::writeBytes(userStore(), twice);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\a", false));
    EXPECT_EQ(reg.ReadString("x"), "2"); // the later line wins, as an import does
    // The write changes the later line, the one that is read, and leaves the earlier x=1 in place.
    reg.WriteString("x", "3");
    QByteArray expected = twice;
    expected.replace("\"X\"=\"2\"", "\"X\"=\"3\"");
    EXPECT_EQ(TestFiles::readBytes(userStore()), expected);
    EXPECT_TRUE(reg.DeleteValue("x")); // every line of it, lest the first come back
    EXPECT_FALSE(reg.ValueExists("x"));
    // Deleting removes both lines but keeps the comment and every header, even the headers left
    // empty.
    EXPECT_EQ(TestFiles::readBytes(userStore()), "REGEDIT4\r\n"
                                                 "[HKEY_CURRENT_USER\\a]\r\n"
                                                 "; between\r\n"
                                                 "[HKEY_CURRENT_USER\\b]\r\n"
                                                 "[HKEY_CURRENT_USER\\A]\r\n");
}

// A comment may be indented, before the signature, between keys and among
// values: it is read past, and kept where it stands when the store changes.
TEST_F(RegistryTest, AnIndentedCommentIsStillAComment)
{
    // Comments indented by blanks or a tab stand before the signature, above a key and among
    // values; one of them even holds a value line.
    const QByteArray store = "  ; made by hand\r\n"
                             "REGEDIT4\r\n"
                             "\t; the suite's key\r\n"
                             "[HKEY_CURRENT_USER\\software\\VerbaneCSv2]\r\n"
                             "\"InstallPath\"=\"C:\\\\VerbaneCSv2\"\r\n"
                             "   ; \"VieScolaire\"=dword:00000001\r\n"
                             "\"VieScolaire\"=dword:00000000\r\n";
    TestFiles::writeBytes(userStore(), store);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", false));
    EXPECT_EQ(reg.ReadString("InstallPath"), "C:\\VerbaneCSv2");
    // The commented-out VieScolaire line is not read, so only the real dword 0 counts.
    EXPECT_FALSE(reg.ReadBool("VieScolaire"));
    reg.WriteBool("VieScolaire", true);
    QByteArray expected = store;
    // Only the real value line changes, and each comment stays where it stood.
    expected.replace("=dword:00000000", "=dword:00000001");
    EXPECT_EQ(TestFiles::readBytes(userStore()), expected);
}

TEST_F(RegistryTest, ReadsAHex4ValueAsTheIntegerItIs)
{
    // hex(4) holds a dword as four bytes, low byte first. Fewer bytes, or another type number, is
    // refused.
    TestFiles::writeBytes(userStore(), "REGEDIT4\r\n\r\n"
                                       "[HKEY_CURRENT_USER\\software\\VerbaneCSv2]\r\n"
                                       "\"VieScolaire\"=hex(4):01,00,00,00\r\n"
                                       "\"Big\"=hex(4):2a,01,00,80\r\n"
                                       "\"Short\"=hex(4):01,00\r\n"
                                       "\"Other\"=hex(3):01,00,00,00\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", false));
    EXPECT_TRUE(reg.ReadBool("VieScolaire"));
    // The last byte, 80, is the high one, so the int comes out negative.
    EXPECT_EQ(reg.ReadInteger("Big"), int(0x8000012Au)); // low byte first
    EXPECT_EQ(failure([&] { reg.ReadInteger("Short"); }), "Echec à l'obtention des données pour 'Short'");
    EXPECT_EQ(failure([&] { reg.ReadInteger("Other"); }), "Echec à l'obtention des données pour 'Other'");
    EXPECT_EQ(failure([&] { reg.ReadString("Big"); }), "Type de données incorrect pour 'Big'");
    const QByteArray before = TestFiles::readBytes(userStore());
    // true is 1, the value already stored, so nothing is rewritten even though the stored form is
    // hex(4) rather than dword.
    reg.WriteBool("VieScolaire", true); // the same integer: the file stays as it is
    EXPECT_EQ(TestFiles::readBytes(userStore()), before);
}

TEST_F(RegistryTest, RelativePathsFollowTheOpenKey)
{
    TRegistry reg;
    // With create, the first call makes software under the root. The second call, without a
    // leading backslash, opens VerbaneCSv2 beneath it.
    ASSERT_TRUE(reg.OpenKey("\\software", true));
    ASSERT_TRUE(reg.OpenKey("VerbaneCSv2", true)); // below the open key
    reg.WriteString("v", "x");
    TRegistry other;
    ASSERT_TRUE(other.OpenKey("\\software\\VerbaneCSv2", false));
    EXPECT_EQ(other.ReadString("v"), "x");
}

TEST_F(RegistryTest, ADamagedStoreIsReportedAndNeverOverwritten)
{
    // Each store is damaged one way: no signature, a value before any key, an unterminated quoted
    // name, a header without ']', a machine key in the user store, a nine-digit dword, or raw
    // control bytes. The length 14 keeps the embedded NUL in the array.
    const QByteArray damaged[] = {
        "not a registry file\r\n",
        "REGEDIT4\r\n\"Orphan\"=\"value\"\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\software\\VerbaneCSv2]\r\n\"Open=\"x\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\software\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\software]\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\a]\r\n\"n\"=dword:123456789\r\n",
        QByteArray("REGEDIT4\r\n\0\x01\x02\xff", 14),
    };
    for (const QByteArray& bytes : damaged) {
        TestFiles::writeBytes(userStore(), bytes);
        TRegistry reg;
        // Even opening with create must raise a damaged-store message and leave the bytes
        // untouched.
        const QString message = failure([&] { reg.OpenKey("\\software\\VerbaneCSv2", true); });
        EXPECT_TRUE(message.startsWith("Le fichier de registre ")) << message.toStdString();
        EXPECT_TRUE(message.contains("endommagé")) << message.toStdString();
        EXPECT_EQ(TestFiles::readBytes(userStore()), bytes);
    }
}

TEST_F(RegistryTest, RefusedWritesRaiseAndChangeNothing)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", true));
    reg.WriteString("InstallPath", "C:\\A");
    const QByteArray before = TestFiles::readBytes(userStore());

    // Every rewrite is refused with EACCES, so the write raises and the earlier value stays.
    HostFile::setInjector([](const QString&) { return EACCES; });
    EXPECT_EQ(failure([&] { reg.WriteString("InstallPath", "C:\\B"); }),
              "Echec à la définition des données pour 'InstallPath'");
    HostFile::setInjector(nullptr);
    // A character outside the code page, or a line break that would add a header, is refused
    // before anything is written.
    EXPECT_EQ(failure([&] { reg.WriteString("InstallPath", QString::fromUtf8("C:\\Ж")); }),
              "Echec à la définition des données pour 'InstallPath'");
    EXPECT_EQ(failure([&] { reg.WriteString("InstallPath", "a\r\n[HKEY_CURRENT_USER\\x]"); }),
              "Echec à la définition des données pour 'InstallPath'");
    // With no key open, writes have nowhere to go and raise too.
    reg.CloseKey();
    EXPECT_EQ(failure([&] { reg.WriteBool("VieScolaire", true); }),
              "Echec à la définition des données pour 'VieScolaire'");
    EXPECT_EQ(TestFiles::readBytes(userStore()), before);
}

TEST_F(RegistryTest, StoresAndTheirFolderStayPrivate)
{
    // A new <root> and a new store are the user's alone; a rewrite keeps the
    // mode the store has.
    const QString saved = qEnvironmentVariable("VERBANECSV2_ROOT");
    // The root comes from VERBANECSV2_ROOT. Pointing it at a path that does not exist yet shows
    // what gets created, and the old value is put back afterwards.
    const QString fresh = saved + "/fresh/root";
    qputenv("VERBANECSV2_ROOT", QFile::encodeName(fresh));
    const auto modeOf = [](const QString& path) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    {
        // The handle lives only in this block, so it is gone before the modes are checked.
        TRegistry reg;
        reg.SetRootKey(TRootKey::LocalMachine);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\VerbaneCSv2\\Installation", true));
        reg.WriteString("DefaultPassword", "secret");
    }
    // The new root folder gets mode 0700 and the new system.reg gets 0600, owner only.
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(modeOf(fresh + "/system.reg"), 0600u);
    qputenv("VERBANECSV2_ROOT", QFile::encodeName(saved));

    TestFiles::writeBytes(machineStore(), kMachine);
    // An existing store keeps whatever mode it has across rewrites, whether 0600 or 0640.
    ASSERT_EQ(::chmod(QFile::encodeName(machineStore()).constData(), 0600), 0);
    TRegistry reg;
    reg.SetRootKey(TRootKey::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\VerbaneCSv2\\Installation", true));
    reg.WriteString("DBAPassword", "secret");
    EXPECT_EQ(modeOf(machineStore()), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(machineStore()).constData(), 0640), 0);
    reg.WriteString("DBAPassword", "other");
    EXPECT_EQ(modeOf(machineStore()), 0640u);
}

TEST_F(RegistryTest, AFullDiskLeavesTheStoreAsItWasAndSaysSo)
{
    // The store already holds the key, so writing a value needs a rewrite, which the write
    // injector refuses at every offset.
    TestFiles::writeBytes(userStore(),
                          "REGEDIT4\r\n; mine\r\n[HKEY_CURRENT_USER\\software\\VerbaneCSv2]\r\n");
    const QByteArray before = TestFiles::readBytes(userStore());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", false));
    HostFile::setWriteInjector([](const QString&, qint64, qint64) { return ENOSPC; });
    const QString message = failure([&] { reg.WriteString("InstallPath", "C:\\A"); });
    // The message adds the store's host path and the full-disk detail after the usual definition
    // failure.
    EXPECT_EQ(message, "Echec à la définition des données pour 'InstallPath' (" + userStore() +
                           " : le disque est plein)");
    // Creating a new key fails the same way, reported with the relative path as given and a detail
    // in parentheses.
    EXPECT_TRUE(failure([&] {
                    reg.OpenKey("\\software\\Other", true);
                }).startsWith("Impossible de créer la clé 'software\\Other' ("));
    HostFile::setWriteInjector(nullptr);
    // Both failures leave the store as it was and no temporary file in the root folder.
    EXPECT_EQ(TestFiles::readBytes(userStore()), before);
    EXPECT_TRUE(QDir(TestFiles::root()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}
