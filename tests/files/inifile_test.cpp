/*
 * Exercises TIniFile against real files under the test root. It checks what the profile-style
 * readers return and the exact bytes the writers leave on disk. Each fixture test starts with the
 * file removed and its folder present, writes its input with put and compares the outcome with
 * bytes. HostFile injectors refuse or count rewrites and disk writes; the fixture clears the plain
 * injector after every test, while tests that set a write injector clear it themselves. Some tests
 * run this same binary as child processes, filtered to the IniFileChild tests, to check locking
 * and concurrent writers.
 */
#include "files/HostFile.h"
#include "files/IniFile.h"
#include "files/WinPath.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every fixture test works on this one Windows-style name; WinPath::toHost gives the host path the
// helpers use, so TIniFile and the test see the same file.
const QString kIni = QStringLiteral("C:\\Suite\\test.ini");

QString host()
{
    return WinPath::toHost(kIni);
}
// Overwrites the whole file with raw bytes, so each test controls line ends and 8-bit content
// exactly.
void put(const QByteArray& bytes)
{
    TestFiles::writeBytes(host(), bytes);
}
QByteArray bytes()
{
    return TestFiles::readBytes(host());
}

struct IniFileTest : ::testing::Test
{
    // Removing the file gives each test a missing file unless it calls put; the folder is made so
    // that only the file itself is absent.
    void SetUp() override
    {
        QFile::remove(host());
        QDir().mkpath(QFileInfo(host()).path());
    }
    // Clears any injector a test left and gives the owner read and write again, since some tests
    // make the file read-only.
    void TearDown() override
    {
        HostFile::setInjector(nullptr);
        QFile::setPermissions(host(), QFile::ReadOwner | QFile::WriteOwner);
    }
    // Built before SetUp removes the file; each call looks at the file as it is at that moment, as
    // the tests that change the file between calls show.
    TIniFile ini{kIni};
};

// A file mixing every line kind and line end the readers must cope with.
const QByteArray kMixed = "keyBefore=x\r\n"
                          "  [  Sec Name  ] trailing text\r\n"
                          "\ta  =  1 ; not a comment  \n"
                          "b=x=y\r"
                          "c==\r\n"
                          "noequals\r\n"
                          ";k=comment\r\n"
                          "#h=2\r\n"
                          "q1=\"  sp  \"\r\n"
                          "q2='x\"\r\n"
                          "q3=\"\"\r\n"
                          "q4=\"'x'\"\r\n"
                          "empty=   \r\n"
                          "a=second\r\n"
                          "\"qk\"=2\r\n"
                          "[Other\r\n"
                          "open=yes\r\n"
                          "[sec name]\r\n"
                          "late=1\r\n";

} // namespace

TEST_F(IniFileTest, ReadsValuesByTheProfileRules)
{
    put(kMixed);
    struct Case
    {
        QString section, key, def, expected;
    };
    // The default "d" marks every case where nothing is found, so a found empty value, as for q3
    // and empty, is told apart from a miss.
    const Case cases[] = {
        {"Sec Name", "a", "d", "1 ; not a comment"},     // blanks around name and value go, ';' stays
        {"  sec name  ", "A", "d", "1 ; not a comment"}, // names: spaces trimmed, case ignored
        {"Sec Name", "b", "d", "x=y"},                   // the first '=' splits
        {"Sec Name", "c", "d", "="},
        {"Sec Name", "noequals", "d", "d"}, // a line without '=' is no key
        {"Sec Name", ";k", "d", "d"},       // comments are never found
        {"Sec Name", "#h", "d", "2"},       // '#' is no comment marker
        {"Sec Name", "q1", "d", "  sp  "},  // one pair of quotes goes
        {"Sec Name", "q2", "d", "'x\""},    // unmatched quotes stay
        {"Sec Name", "q3", "d", ""},
        {"Sec Name", "q4", "d", "'x'"},
        {"Sec Name", "empty", "d", ""},                // an empty value is no default
        {"Sec Name", "\"qk\"", "d", "2"},              // quotes are part of names
        {"Sec Name", "late", "d", "d"},                // a later section of that name is ignored
        {"Other", "open", "d", "yes"},                 // a header without ']' still counts
        {"", "keyBefore", "d", "d"},                   // keys before any section are unreadable
        {"Sec Name", "missing", "  dflt  ", "  dflt"}, // the default loses trailing spaces
        {"Missing", "a", "", ""},
    };
    // Section and key are streamed into the failure message so that a failing case can be
    // identified.
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, c.def), c.expected)
            << c.section.toStdString() << "/" << c.key.toStdString();
    // A file that does not exist reads like an empty one, and the default comes back.
    EXPECT_EQ(TIniFile("C:\\nowhere\\none.ini").ReadString("S", "k", "def"), "def");
}

TEST_F(IniFileTest, ListsKeysUpToTheFirstEmptyName)
{
    // The key lines in order are One, two, One, then the empty name of =hidden, where the listing
    // stops, so three is never listed. bare line has no '=' and is skipped, and four sits in the
    // second [S] block, which is not read.
    put("[S]\r\nOne=1\r\nbare line\r\ntwo=\r\nOne=dup\r\n=hidden\r\nthree=3\r\n[T]\r\n[S]\r\nfour=4\r\n");
    QStringList keys;
    ini.ReadSection("s", keys);
    EXPECT_EQ(keys, QStringList({"One", "two", "One"}));
    EXPECT_TRUE(ini.ValueExists("S", "two")); // an empty value exists
    EXPECT_TRUE(ini.ValueExists("S", "ONE"));
    EXPECT_FALSE(ini.ValueExists("S", " one")); // the caller's text is compared whole
    EXPECT_FALSE(ini.ValueExists("S", "bare line"));
    EXPECT_TRUE(ini.ValueExists("S", "three")); // listed or not, it holds a value to keep
    EXPECT_FALSE(ini.ValueExists("S", "four")); // in the second section of that name
    EXPECT_TRUE(ini.SectionExists("S"));
    EXPECT_FALSE(ini.SectionExists("T")); // a header alone is no section
    QStringList sections;
    ini.ReadSections(sections);
    // ReadSections lists every header as written, repeats included, even though the readers use
    // only the first [S].
    EXPECT_EQ(sections, QStringList({"S", "T", "S"}));
}

TEST_F(IniFileTest, AccentedNamesMatchWithoutRegardToCase)
{
    put("[Été]\r\nclé=1\r\n");
    // The second put replaces the first, so the names are matched against the 8-bit bytes on disk
    // and must still fold case like the Unicode arguments.
    put(QByteArray("[\xc9t\xe9]\r\ncl\xe9=1\r\n"));
    EXPECT_TRUE(ini.ValueExists(QString::fromUtf8("ÉTÉ"), QString::fromUtf8("CLÉ")));
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("été"), QString::fromUtf8("Clé"), ""), "1");
}

TEST_F(IniFileTest, ReadsIntegersAndBooleansAsTheOldFrameworkDid)
{
    struct Case
    {
        QByteArray value;
        int expected;
    };
    // -9 is the default passed in, so each case expecting -9 is a value refused as a whole. These
    // are trailing text, a fraction, a bare 0x, a double sign, a word, or 2147483648, one past the
    // largest int. Accepted forms include a leading blank or '+', a 0x, 0X or $ prefix with a sign
    // allowed before $, and one pair of quotes, so '42' gives 42.
    const Case cases[] = {
        {"12abc", -9},
        {" 7", 7},
        {"-3", -3},
        {"0x10", 16},
        {"0X1f", 31},
        {"$10", 16},
        {"", -9},
        {"99999999999", -9},
        {"+5", 5},
        {"0x", -9},
        {"1.5", -9},
        {"'42'", 42},
        {"2147483647", 2147483647},
        {"-2147483648", int(-2147483648LL)},
        {"2147483648", -9},
        {"$7FFFFFFF", 2147483647},
        {"-$10", -16},
        {"true", -9},
        {"--1", -9},
    };
    for (const auto& c : cases) {
        // Each case rewrites the file with a single key, so no earlier case can leak into the
        // next.
        put("[S]\r\nk=" + c.value + "\r\n");
        EXPECT_EQ(ini.ReadInteger("S", "k", -9), c.expected) << c.value.constData();
    }
    EXPECT_EQ(ini.ReadInteger("S", "missing", 5), 5);
    put("[S]\r\none=1\r\nzero=0\r\ntwo=2\r\nword=true\r\nempty=\r\n");
    // ReadBool goes through integer reading: any nonzero number is true and 0 is false. Text that
    // is not a number, such as true or an empty value, gives back the default.
    EXPECT_TRUE(ini.ReadBool("S", "one", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    EXPECT_FALSE(ini.ReadBool("S", "word", false));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
    EXPECT_TRUE(ini.ReadBool("S", "empty", true));
    EXPECT_EQ(bytes(), "[S]\r\none=1\r\nzero=0\r\ntwo=2\r\nword=true\r\nempty=\r\n"); // reads never write
}

TEST_F(IniFileTest, CreatesAMissingFileExactly)
{
    // With no file present, the writer makes one holding just the header and key, each line ended
    // by CR LF.
    ini.WriteString("General", "debug", "0");
    EXPECT_EQ(bytes(), "[General]\r\ndebug=0\r\n");
    // An empty file is treated like a missing one: nothing comes before the new section.
    put("");
    ini.WriteInteger("S", "n", -42);
    EXPECT_EQ(bytes(), "[S]\r\nn=-42\r\n");
}

TEST_F(IniFileTest, EditsInPlaceAndKeepsEveryOtherByte)
{
    // Mixes LF, CR LF and a bare CR with blank and indented lines, a comment, a line without '='
    // and 8-bit bytes. All of these must come back unchanged around each edit.
    const QByteArray original = "; head\n"
                                "  [ Sec ]  \n"
                                "\n"
                                "  k  =  old  \n"
                                "other=1\n"
                                "noequals\r\n"
                                ";closing comment\r\n"
                                "[Next]\r"
                                "x=\x80\x81\xff\r\n"
                                "last=1";
    put(original);
    // Section and key match without regard to case and blanks. The key text and its spacing up to
    // '=' stay, only the value is replaced, and the line keeps its own LF end.
    ini.WriteString("sec", "K", "new");
    QByteArray expected = original;
    expected.replace("  k  =  old  \n", "  k  =new\n");
    EXPECT_EQ(bytes(), expected);

    ini.WriteString("Sec", "added", "v");      // after the last key line, before the comment
    ini.WriteString("Sec", "added2", "  w  "); // values are written verbatim
    // New lines end in CR LF even in this LF file. They go right after other=1, so noequals and
    // the comment below it stay at the section's tail.
    expected.replace("other=1\n", "other=1\nadded=v\r\nadded2=  w  \r\n");
    EXPECT_EQ(bytes(), expected);
    // Writing keeps the value's outer blanks but reading trims them, so this value does not read
    // back as written.
    EXPECT_EQ(ini.ReadString("Sec", "added2", ""), "w");

    ini.WriteBool("next", "last", false); // the last line gets its line end
    expected.replace("last=1", "last=0\r\n");
    EXPECT_EQ(bytes(), expected);

    // No section matches, so the header and key are appended after the [Next] block with trimmed
    // names.
    ini.WriteString("  New  ", "  key  ", "1"); // a new section at the end, names trimmed
    expected += "[New]\r\nkey=1\r\n";
    EXPECT_EQ(bytes(), expected);
}

TEST_F(IniFileTest, NewKeysAndSectionsFollowTheFileEnd)
{
    put("[A]");
    ini.WriteString("A", "k", "1"); // a header alone gets the key right after it
    EXPECT_EQ(bytes(), "[A]\r\nk=1\r\n");
    // Here the file ends without a line end, so one is added before the new section.
    put("[A]\r\nk=1");
    ini.WriteString("B", "k", "2");
    EXPECT_EQ(bytes(), "[A]\r\nk=1\r\n[B]\r\nk=2\r\n");
    put("[A]\r\nk=1\r\n[A]\r\nz=9\r\n");
    ini.WriteString("a", "z", "1"); // goes to the first section of that name
    EXPECT_EQ(bytes(), "[A]\r\nk=1\r\nz=1\r\n[A]\r\nz=9\r\n");
    put("[A]\r\nk=1\r\n");
    // An empty value is still written as a key line with nothing after '='.
    ini.WriteString("A", "e", "");
    EXPECT_EQ(bytes(), "[A]\r\nk=1\r\ne=\r\n");
}

TEST_F(IniFileTest, AnUnchangedValueLeavesTheFileAlone)
{
    put("[S]\nk=v\n");
    struct stat before
    {
    };
    // The inode and modification time are taken so that an untouched file can be told from one
    // rewritten with the same bytes.
    ASSERT_EQ(::stat(QFile::encodeName(host()).constData(), &before), 0);
    int replaced = 0;
    // Returning 0 lets each rewrite go ahead, and the counter tracks how often the injector is
    // consulted: zero for an unchanged value, one for a changed value.
    HostFile::setInjector([&](const QString&) {
        ++replaced;
        return 0;
    });
    // The same value under a different spelling of section and key is a match, so nothing is
    // written.
    ini.WriteString("s", "K", "v");
    EXPECT_EQ(replaced, 0);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(host()).constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    ini.WriteString("s", "K", "w");
    EXPECT_EQ(replaced, 1);
}

TEST_F(IniFileTest, DeletesKeysAndSections)
{
    // With two a keys and a comment, DeleteKey removes only the first a line. EraseSection then
    // drops the header and every key of its block but leaves the ;note line.
    put("[S]\r\na=1\r\n;note\r\na=2\r\nb=3\r\n[T]\r\nc=4\r\n");
    ini.DeleteKey("s", "A");
    EXPECT_EQ(bytes(), "[S]\r\n;note\r\na=2\r\nb=3\r\n[T]\r\nc=4\r\n");
    ini.EraseSection("S"); // comments stay
    EXPECT_EQ(bytes(), ";note\r\n[T]\r\nc=4\r\n");
    // Erasing or deleting what is absent changes nothing.
    ini.EraseSection("none");
    ini.DeleteKey("T", "none");
    EXPECT_EQ(bytes(), ";note\r\n[T]\r\nc=4\r\n");
    // With the file gone, DeleteKey raises nothing and still leaves an empty file behind.
    QFile::remove(host());
    ini.DeleteKey("T", "c"); // as the platform does, an empty file is left
    EXPECT_TRUE(QFileInfo::exists(host()));
    EXPECT_EQ(bytes(), "");
}

TEST_F(IniFileTest, FailedWritesRaiseAndLeaveTheFileAsItWas)
{
    // Every failure reports the Windows-style name given to TIniFile, not the host path.
    const QString message = QStringLiteral("Impossible d'écrire dans ") + kIni;
    put("[S]\r\nk=1\r\n");

    // Read-only for everyone, root included.
    QFile::setPermissions(host(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // On a read-only file the write must raise this exact message with no detail, and the file
    // must keep its old content.
    try {
        ini.WriteString("S", "k", "2");
        FAIL() << "a read-only file was written";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), message);
    }
    EXPECT_EQ(bytes(), "[S]\r\nk=1\r\n");
    QFile::setPermissions(host(), QFile::ReadOwner | QFile::WriteOwner);

    // The disk refusing the new file.
    HostFile::setInjector([](const QString&) { return ENOSPC; });
    EXPECT_THROW(ini.WriteString("S", "k", "2"), EIniFileException);
    EXPECT_THROW(ini.EraseSection("S"), EIniFileException);
    EXPECT_EQ(bytes(), "[S]\r\nk=1\r\n");
    HostFile::setInjector(nullptr);

    // No directory is created.
    TIniFile lost("C:\\No such dir\\x.ini");
    // The folder does not exist, and the write must fail rather than create it.
    try {
        lost.WriteString("S", "k", "1");
        FAIL() << "a missing directory was created";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Impossible d'écrire dans C:\\No such dir\\x.ini");
    }
    EXPECT_FALSE(QFileInfo::exists(WinPath::toHost("C:\\No such dir")));
    EXPECT_NO_THROW(lost.DeleteKey("S", "k")); // deletes report nothing
}

TEST_F(IniFileTest, RefusesWhatCouldNotBeReadBackAsWritten)
{
    put("[S]\r\nk=1\r\n");
    struct Case
    {
        QString section, key, value;
    };
    // Each case would be changed on the way to the file or read back as something else. The cases
    // are a character outside the code page, a line break or NUL, a key holding '=' or starting
    // with ';', an empty key, a section holding ']', and names with a tab at either end that
    // reading would trim.
    const Case cases[] = {
        {"S", "k", QString::fromUtf8("Ж")}, // outside Windows-1252: no silent '?'
        {QString::fromUtf8("Ж"), "k", "1"},
        {"S", "k", "a\r\n[T]\r\nx=1"}, // a line break would add lines
        {"S", "k", QString("a") + QChar(0)},
        {"S", "a=b", "1"},
        {"S", ";k", "1"},
        {"S", "", "1"},
        {"S]x", "k", "1"},
        {"\tS", "k", "1"},
        {"S", "k\t", "1"},
    };
    // Every refusal raises with the file name followed by a detail in parentheses; the detail text
    // itself is not checked.
    for (const auto& c : cases) {
        try {
            ini.WriteString(c.section, c.key, c.value);
            ADD_FAILURE() << "written: " << c.section.toStdString() << "/" << c.key.toStdString();
        } catch (const EIniFileException& e) {
            EXPECT_TRUE(e.Message().startsWith("Impossible d'écrire dans " + kIni + " (")) << e.what();
        }
    }
    // None of the refused writes touched the file.
    EXPECT_EQ(bytes(), "[S]\r\nk=1\r\n");
    ini.WriteString("S", "k", QString::fromUtf8("€ é ÿ")); // Windows-1252 letters are fine
    EXPECT_EQ(bytes(), "[S]\r\nk=\x80 \xe9 \xff\r\n");
}

TEST_F(IniFileTest, SurvivesGarbageAndVeryLongLines)
{
    // 20000 random bytes from the fixed seed 7 give the same garbage on every run. They surround a
    // valid section whose value is 100000 bytes long.
    QByteArray garbage;
    QRandomGenerator gen(7);
    for (int i = 0; i < 20000; ++i)
        garbage.append(char(gen.bounded(256)));
    const QByteArray longValue(100000, 'v');
    const QByteArray original = garbage + "\r\n[S]\r\nlong=" + longValue + "\r\n[Z]\r\n" + garbage;
    put(original);
    QStringList keys;
    ini.ReadSection("S", keys);
    // ReadString returns at most 2047 characters of the value, yet the write below must keep the
    // whole line.
    EXPECT_EQ(ini.ReadString("S", "long", "").size(), 2047); // cut as the old framework's buffer
    ini.WriteString("S", "added", "1");
    const QByteArray after = bytes();
    EXPECT_TRUE(after.startsWith(garbage + "\r\n[S]\r\nlong=" + longValue + "\r\n"));
    EXPECT_TRUE(after.endsWith("added=1\r\n[Z]\r\n" + garbage));
    // The file grows by exactly the nine bytes of added=1 plus CR LF, placed before [Z].
    // Everything else, garbage included, is kept byte for byte.
    EXPECT_EQ(after.size(), original.size() + 9);
    EXPECT_EQ(ini.ReadString("S", "added", ""), "1");
}

TEST_F(IniFileTest, PathsOutsideTheCodePageWork)
{
    // The host file system takes any name; only the file's content is 8-bit.
    TIniFile other(QString::fromUtf8("C:\\Suite\\файл ✓.ini"));
    other.WriteString("S", "k", "1");
    EXPECT_EQ(other.ReadString("S", "k", ""), "1");
    // FileName gives back the Windows-style name, whose host path must now exist.
    EXPECT_TRUE(QFileInfo::exists(WinPath::toHost(other.FileName())));
}

// Two processes add 1000 keys each to one file; none may be lost.
TEST(IniFileChild, WriteKeys)
{
    // Runs only when the parent sets these variables; a plain run of the suite skips it.
    const QString file = qEnvironmentVariable("VCS_INI_CHILD_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by IniFileProcesses only";
    const QString prefix = qEnvironmentVariable("VCS_INI_CHILD_PREFIX");
    TIniFile ini(file);
    // 1000 separate writes, each with its own prefixed key, so the two children's writes can
    // interleave.
    for (int i = 0; i < 1000; ++i)
        ini.WriteInteger("Shared", prefix + QString::number(i), i);
}

TEST(IniFileProcesses, TwoWritersLoseNoKey)
{
    const QString file = WinPath::toHost("C:\\Shared\\both.ini");
    QDir().mkpath(QFileInfo(file).path());
    // Both children run this same binary filtered to IniFileChild.WriteKeys, with the file and a
    // key prefix passed through the environment.
    std::vector<std::unique_ptr<QProcess>> children;
    for (const char* prefix : {"a", "b"}) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VCS_INI_CHILD_FILE", file);
        env.insert("VCS_INI_CHILD_PREFIX", prefix);
        child->setProcessEnvironment(env);
        // Merged channels put the child's error output into readAll, which is shown when a child
        // fails.
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=IniFileChild.WriteKeys"});
        children.push_back(std::move(child));
    }
    for (auto& child : children) {
        // With no timeout, the test waits as long as the children take.
        ASSERT_TRUE(child->waitForFinished(-1));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    }
    TIniFile ini(file);
    QStringList keys;
    ini.ReadSection("Shared", keys);
    // 2000 keys and a single [Shared] header mean neither writer lost the other's keys or added a
    // second section.
    EXPECT_EQ(keys.size(), 2000);
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(ini.ReadInteger("Shared", prefix + QString::number(i), -1), i) << prefix << i;
    EXPECT_EQ(TestFiles::readBytes(file).count("[Shared]"), 1);
}

TEST_F(IniFileTest, AFileTheUserMayWriteInAFolderHeMayNotIsWrittenInPlace)
{
    // An administrator's install folder: no write bit (read-only for every
    // user, root included), the ini file open to the users.
    put("[General]\r\nUserName=someone\r\n");
    // Qt flags for read and write by owner, user, group and others: the file is open to everyone,
    // while its folder, set to 0555 below, is not.
    QFile::setPermissions(host(), QFileDevice::Permissions(0x6666));
    const QString folder = QFileInfo(host()).path();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(host()).constData(), &before), 0);
    // The inode and mode checks below show that both writes went into the existing file. The
    // folder listing shows that no .tmp file was left there.
    ini.WriteString("General", "UserName", "other");
    ini.WriteString("Options", "debug", "1");
    struct stat after
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(host()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(bytes(), "[General]\r\nUserName=other\r\n[Options]\r\ndebug=1\r\n");
    EXPECT_TRUE(QDir(folder).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
    // A new file cannot be made there.
    EXPECT_THROW(TIniFile("C:\\Suite\\other.ini").WriteString("S", "k", "1"), EIniFileException);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(IniFileTest, ARewriteKeepsThePrivateModeOfTheFile)
{
    put("[General]\r\nPassword=x\r\n");
    // Rewrites must keep mode 0600, so the file stays readable by its owner only.
    ASSERT_EQ(::chmod(QFile::encodeName(host()).constData(), 0600), 0);
    ini.WriteString("General", "Password", "y");
    ini.WriteString("General", "Other", "z");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(host()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(bytes(), "[General]\r\nPassword=y\r\nOther=z\r\n");
}

TEST_F(IniFileTest, AFullDiskLeavesTheFileAsItWasAndSaysSo)
{
    // The 100000-byte comment line makes the new file long enough to need more than one write, so
    // the refusal at the first nonzero offset strikes midway.
    const QByteArray original = "[S]\r\nk=1\r\n" + QByteArray(100000, ';') + "\r\n";
    put(original);
    // The disk fills up after the first 64 KiB of the new file.
    HostFile::setWriteInjector([](const QString&, qint64 offset, qint64) { return offset > 0 ? ENOSPC : 0; });
    // The message names the full disk. Afterwards the original bytes are intact and no temporary
    // file is left in the folder.
    try {
        ini.WriteString("S", "k", "2");
        FAIL() << "written on a full disk";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Impossible d'écrire dans " + kIni + " (le disque est plein)");
    }
    HostFile::setWriteInjector(nullptr);
    EXPECT_EQ(bytes(), original);
    EXPECT_TRUE(QDir(QFileInfo(host()).path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}

// Holds the lock of the folder of VCS_INI_LOCK_FILE; on a line from the
// parent, writes VCS_INI_LOCK_BYTES into the file under it, then lets go.
TEST(IniFileChild, HoldLockThenWrite)
{
    // Set only by the lock tests; a plain run skips this test.
    const QString file = qEnvironmentVariable("VCS_INI_LOCK_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by the lock tests only";
    HostFile::DirectoryLock lock(file);
    ASSERT_TRUE(lock.ok());
    // Tells the parent that the lock is held, writing straight to the descriptor so no buffering
    // delays it.
    ASSERT_EQ(::write(STDOUT_FILENO, "locked\n", 7), 7);
    char c = 0;
    // Blocks until the parent sends a byte or closes the channel. On close, read returns 0,
    // nothing is written and the lock goes when the test ends.
    if (::read(STDIN_FILENO, &c, 1) == 1) {
        ASSERT_EQ(HostFile::replace(file, qgetenv("VCS_INI_LOCK_BYTES")), 0);
    }
}

TEST_F(IniFileTest, AFileLockedByAnotherProgramIsReportedAfterAFewSeconds)
{
    put("[S]\r\nk=1\r\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VCS_INI_LOCK_FILE", host());
    child.setProcessEnvironment(env);
    // The child runs this binary filtered to HoldLockThenWrite and holds the folder lock of the
    // ini file.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=IniFileChild.HoldLockThenWrite"});
    ASSERT_TRUE(child.waitForStarted());
    // Waits up to 30 seconds per read until the child reports the lock, so the write below surely
    // meets it.
    while (!child.readAllStandardOutput().contains("locked"))
        ASSERT_TRUE(child.waitForReadyRead(30000));
    // While the lock is held, the write must give up and raise with the locked-file detail.
    try {
        ini.WriteString("S", "k", "2");
        ADD_FAILURE() << "written under another program's lock";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(),
                  "Impossible d'écrire dans " + kIni + " (un autre programme tient le fichier verrouillé)");
    }
    // Closing the child's input makes its read return without a byte, so it ends without writing
    // and the file keeps its first content.
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(bytes(), "[S]\r\nk=1\r\n");
}
