/*
 * Tests TRegistry over REGEDIT4 text stores, user.reg for the current user and system.reg for the
 * local machine, both under the test root. The tests cover exact written bytes, case-insensitive
 * paths and names, each value kind with its French error message, changes that keep the rest of a
 * store, relative paths, damaged stores and refused writes. SetUp deletes both stores so every
 * test starts without them. The HostFile injector is called with the path on each file
 * replacement, so a nonzero return makes the write fail and a counter shows whether the file was
 * rewritten.
 */
#include <QFile>
#include <cerrno>
#include <gtest/gtest.h>

#include "platform/HostFile.h"
#include "platform/Registry.h"
#include "support/TempRoot.h"

namespace {

// The store that TRootKey::CurrentUser reads and writes.
QString userStore()
{
    return TestFiles::root() + "/user.reg";
}
// The store that TRootKey::LocalMachine reads and writes.
QString machineStore()
{
    return TestFiles::root() + "/system.reg";
}

struct RegistryTest : ::testing::Test
{
    void SetUp() override
    {
        QFile::remove(userStore());
        QFile::remove(machineStore());
    }
    void TearDown() override
    {
        HostFile::setInjector(nullptr);
        // Gives the owner back read and write after the test that strips every write bit.
        QFile::setPermissions(machineStore(), QFile::ReadOwner | QFile::WriteOwner);
    }
};

// Runs f and returns the message of an ERegistryException, or "no failure" when nothing is thrown.
// Any other exception passes through.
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

// The whole file is compared. It holds the REGEDIT4 header, a blank line, the key heading, one
// line per value and a closing blank line, all with CRLF line ends. In strings, backslash and
// quote are escaped and é is the single byte 0xE9. true is dword 1, and -2 is dword fffffffe, its
// 32-bit two's complement.
TEST_F(RegistryTest, WritesAStoreAnAdministratorCanRead)
{
    TRegistry reg;
    reg.SetRootKey(TRootKey::CurrentUser);
    // Without create, a missing key gives false and nothing is written.
    EXPECT_FALSE(reg.OpenKey("\\software\\VerbaneCSv2", false));
    ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", true));
    reg.WriteString("InstallPath", "C:\\VerbaneCSv2");
    reg.WriteBool("VieScolaire", true);
    reg.WriteString("Quote", QString::fromUtf8("a\"b é"));
    reg.WriteInteger("Negative", -2);
    reg.CloseKey();
    EXPECT_EQ(TestFiles::readBytes(userStore()), "REGEDIT4\r\n"
                                                 "\r\n"
                                                 "[HKEY_CURRENT_USER\\software\\VerbaneCSv2]\r\n"
                                                 "\"InstallPath\"=\"C:\\\\VerbaneCSv2\"\r\n"
                                                 "\"VieScolaire\"=dword:00000001\r\n"
                                                 "\"Quote\"=\"a\\\"b \xe9\"\r\n"
                                                 "\"Negative\"=dword:fffffffe\r\n"
                                                 "\r\n");

    TRegistry other;
    // With no key open, a path without a leading backslash starts at the root.
    ASSERT_TRUE(other.OpenKey("SOFTWARE\\verbanecsv2", false)); // paths and names ignore case
    EXPECT_EQ(other.ReadString("installpath"), "C:\\VerbaneCSv2");
    EXPECT_TRUE(other.ReadBool("VIESCOLAIRE"));
    EXPECT_EQ(other.ReadInteger("Negative"), -2);
    EXPECT_EQ(other.ReadString("Quote"), QString::fromUtf8("a\"b é"));
    other.WriteBool("vieScolaire", false); // the value keeps its first spelling and place
    EXPECT_TRUE(TestFiles::readBytes(userStore()).contains("\"VieScolaire\"=dword:00000000\r\n\"Quote\""));
    // A key that only has subkeys still exists.
    EXPECT_TRUE(other.KeyExists("\\Software"));
    EXPECT_FALSE(other.KeyExists("\\Software\\Else"));
}

// The machine store from kMachine holds a string, a dword, an expandable hex(2), a blob continued
// over two lines, a default value and a second key with a lower-case root and LF line ends.
TEST_F(RegistryTest, ReadsEachKindAndRefusesTheOthers)
{
    TestFiles::writeBytes(machineStore(), kMachine);
    TRegistry reg(TRegistry::Access::Read);
    reg.SetRootKey(TRootKey::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    EXPECT_EQ(reg.ReadString("ServerDirectory"), "C:\\Program Files\\Borland\\InterBase\\bin\\");
    // hex(2) bytes 25,41,25,00 read as the string "%A%", without the trailing zero.
    EXPECT_EQ(reg.ReadString("Expand"), "%A%");
    // The empty name reads the @ default value, with \" turned back into a quote.
    EXPECT_EQ(reg.ReadString(""), "default \"quoted\"");
    // A missing string reads as "" without error, whereas a missing bool throws, as below.
    EXPECT_EQ(reg.ReadString("Missing"), "");
    // dword:0000000A gives 10.
    EXPECT_EQ(reg.ReadInteger("Version"), 10);
    EXPECT_EQ(failure([&] { reg.ReadString("Version"); }), "Type de données incorrect pour 'Version'");
    EXPECT_EQ(failure([&] { reg.ReadString("Blob"); }), "Type de données incorrect pour 'Blob'");
    EXPECT_EQ(failure([&] { reg.ReadBool("Missing"); }), "Echec à l'obtention des données pour 'Missing'");
    // Reading a string as an integer is reported as a failure to get the data, not as a wrong
    // type.
    EXPECT_EQ(failure([&] { reg.ReadInteger("ServerDirectory"); }),
              "Echec à l'obtention des données pour 'ServerDirectory'");
    // A registry opened with read access refuses writes.
    EXPECT_EQ(failure([&] { reg.WriteString("X", "1"); }), "Echec à la définition des données pour 'X'");
    EXPECT_TRUE(reg.OpenKey("\\Other", false));
    // The second key is found despite its lower-case root, and it holds none of the first key's
    // values.
    EXPECT_FALSE(reg.ValueExists("Version"));
}

// A store without any write bit makes full-access OpenKey return false, even for an existing key
// and without throwing. Read access still opens it, and the file is left unchanged.
TEST_F(RegistryTest, AStoreTheUserMayOnlyReadDoesNotOpenForFullAccess)
{
    TestFiles::writeBytes(machineStore(), kMachine);
    // No write permission bit at all: read-only for every user, root included.
    QFile::setPermissions(machineStore(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    TRegistry full;
    full.SetRootKey(TRootKey::LocalMachine);
    EXPECT_FALSE(full.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    EXPECT_FALSE(full.OpenKey("SOFTWARE\\New", true));
    TRegistry read(TRegistry::Access::Read);
    read.SetRootKey(TRootKey::LocalMachine);
    EXPECT_TRUE(read.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    EXPECT_EQ(TestFiles::readBytes(machineStore()), kMachine);
}

TEST_F(RegistryTest, ChangesKeepEverythingElseOfTheStore)
{
    TestFiles::writeBytes(machineStore(), kMachine);
    TRegistry reg;
    reg.SetRootKey(TRootKey::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    reg.WriteString("Added", "1");
    reg.CloseKey();
    TRegistry again(TRegistry::Access::Read);
    again.SetRootKey(TRootKey::LocalMachine);
    ASSERT_TRUE(again.OpenKey("SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    EXPECT_EQ(again.ReadString("Added"), "1");
    EXPECT_EQ(again.ReadString("ServerDirectory"), "C:\\Program Files\\Borland\\InterBase\\bin\\");
    EXPECT_EQ(again.ReadString("Expand"), "%A%");
    EXPECT_EQ(again.ReadString(""), "default \"quoted\"");
    // After a rewrite, the blob that ran over two lines is stored on one line.
    EXPECT_TRUE(TestFiles::readBytes(machineStore()).contains("\"Blob\"=hex:01,02,03,04\r\n"));
    EXPECT_TRUE(again.KeyExists("\\Other"));

    // Writing what is already there does not touch the file.
    int replaced = 0;
    // Counts each file replacement and returns 0 so that it proceeds.
    HostFile::setInjector([&](const QString&) {
        ++replaced;
        return 0;
    });
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Borland\\InterBase\\CurrentVersion", false));
    // The same value under a name differing only in case, and the dword already stored, give no
    // rewrite.
    reg.WriteString("added", "1");
    reg.WriteInteger("Version", 10);
    EXPECT_EQ(replaced, 0);
    EXPECT_TRUE(reg.DeleteValue("Added"));
    // Deleting a missing value returns false, and the file is replaced only once for both
    // deletions.
    EXPECT_FALSE(reg.DeleteValue("Added"));
    EXPECT_EQ(replaced, 1);
}

TEST_F(RegistryTest, RelativePathsFollowTheOpenKey)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\software", true));
    // A relative path is taken below the open key, so this opens \software\VerbaneCSv2.
    ASSERT_TRUE(reg.OpenKey("VerbaneCSv2", true)); // below the open key
    reg.WriteString("v", "x");
    TRegistry other;
    ASSERT_TRUE(other.OpenKey("\\software\\VerbaneCSv2", false));
    EXPECT_EQ(other.ReadString("v"), "x");
}

TEST_F(RegistryTest, ADamagedStoreIsReportedAndNeverOverwritten)
{
    // Each case is a store that fails to parse: a wrong header, a value before any key, an
    // unclosed quote, an unclosed heading, a machine root inside the user store, a dword of nine
    // digits, and binary bytes. The last case gives its length of 14 explicitly, because
    // construction from a char pointer would stop at the NUL.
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
        const QString message = failure([&] { reg.OpenKey("\\software\\VerbaneCSv2", true); });
        EXPECT_TRUE(message.startsWith("Le fichier de registre ")) << message.toStdString();
        EXPECT_TRUE(message.contains("endommagé")) << message.toStdString();
        // Even OpenKey with create leaves the damaged bytes exactly as they were.
        EXPECT_EQ(TestFiles::readBytes(userStore()), bytes);
    }
}

// After one good write, four writes are refused with the same message. These are an I/O error, a
// character with no single-byte form, a value whose line break would start a new key heading, and
// a write with no key open. The file keeps its bytes throughout.
TEST_F(RegistryTest, RefusedWritesRaiseAndChangeNothing)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", true));
    reg.WriteString("InstallPath", "C:\\A");
    const QByteArray before = TestFiles::readBytes(userStore());

    // Turns every file replacement into EIO.
    HostFile::setInjector([](const QString&) { return EIO; });
    EXPECT_EQ(failure([&] { reg.WriteString("InstallPath", "C:\\B"); }),
              "Echec à la définition des données pour 'InstallPath'");
    HostFile::setInjector(nullptr);
    EXPECT_EQ(failure([&] { reg.WriteString("InstallPath", QString::fromUtf8("C:\\Ж")); }),
              "Echec à la définition des données pour 'InstallPath'");
    EXPECT_EQ(failure([&] { reg.WriteString("InstallPath", "a\r\n[HKEY_CURRENT_USER\\x]"); }),
              "Echec à la définition des données pour 'InstallPath'");
    reg.CloseKey();
    // CloseKey leaves no key open, so the write has nowhere to go.
    EXPECT_EQ(failure([&] { reg.WriteBool("VieScolaire", true); }),
              "Echec à la définition des données pour 'VieScolaire'");
    EXPECT_EQ(TestFiles::readBytes(userStore()), before);
}
