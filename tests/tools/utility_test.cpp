/*
 * Tests the Utility helpers against files under the per-process root: path joining, the
 * executable's Windows-form paths, registry reads with their default, IniReadOrInit writing only
 * missing keys, and DebuggerPresent under ptrace. The race test starts this same binary again,
 * filtered to UtilityChild, as a second program. The child locks the ini file's folder, prints
 * "locked", and waits for one byte on stdin before writing the key. The parent checks through
 * /proc/locks that its own write is blocked on that lock, then releases the child.
 */
#include "files/HostFile.h"
#include "files/IniFile.h"
#include "files/Registry.h"
#include "files/WinPath.h"
#include "support/TempRoot.h"
#include "tools/Utility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The ini file by its Windows path; iniHost maps it to the host path under the root, so tests can
// write and read its bytes directly.
const QString kIni = QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini");
QString iniHost()
{
    return WinPath::toHost(kIni);
}
QString machineStore()
{
    // The store file where the LocalMachine reads below find their values.
    return TestFiles::root() + "/system.reg";
}

const QString kKey = QStringLiteral("SOFTWARE\\Borland\\InterBase\\CurrentVersion");
const QString kDefault = QStringLiteral("C:\\Program Files\\Borland\\InterBase\\bin");

} // namespace

TEST(Utility, CombinePathEnsuresOneBackslash)
{
    struct Case
    {
        QString directory, name, expected;
    };
    // Only a trailing backslash is tested. An empty part gives the other part unchanged, and a
    // directory ending in "/" still gets a backslash.
    const Case cases[] = {
        {"", "", ""},
        {"", "f.ini", "f.ini"},
        {"C:\\dir", "", "C:\\dir"},
        {"C:\\dir\\", "f.ini", "C:\\dir\\f.ini"},
        {"C:\\dir", "f.ini", "C:\\dir\\f.ini"},
        {"/dir/", "f.ini", "/dir/\\f.ini"}, // slashes are not looked at
    };
    for (const auto& c : cases)
        EXPECT_EQ(CombinePath(c.directory, c.name), c.expected) << c.directory.toStdString();
}

TEST(Utility, ExecutablePathsHaveTheWindowsForm)
{
    // The application folder is seen on drive Z: with a closing backslash; ExePathOf appends a
    // name to it, and the empty name gives the directory itself.
    const QString dir = ExeDirectory();
    EXPECT_TRUE(dir.startsWith("Z:\\")) << dir.toStdString();
    EXPECT_TRUE(dir.endsWith("\\"));
    EXPECT_EQ(WinPath::toHost(dir), QCoreApplication::applicationDirPath() + "/");
    EXPECT_EQ(ExePathOf(""), dir);
    EXPECT_EQ(ExePathOf("VerbaneCSv2.ini"), dir + "VerbaneCSv2.ini");
}

TEST(Utility, ReadRegistryStringFallsBackToTheDefault)
{
    // The doubled backslashes of the .reg text must read back as single ones, D:\IB\bin.
    TestFiles::writeBytes(machineStore(),
                          "REGEDIT4\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\InterBase\\CurrentVersion]\r\n"
                          "\"ServerDirectory\"=\"D:\\\\IB\\\\bin\"\r\n"
                          "\"Empty\"=\"\"\r\n"
                          "\"Number\"=dword:00000001\r\n");
    const auto read = [](const QString& key, const QString& value) {
        return ReadRegistryString(TRootKey::LocalMachine, key, value, kDefault);
    };
    EXPECT_EQ(read(kKey, "ServerDirectory"), "D:\\IB\\bin");
    // Only a string value with text is returned. A missing value, an empty string, a dword, a
    // missing key and the CurrentUser root all give the default.
    EXPECT_EQ(read(kKey, "Missing"), kDefault);
    EXPECT_EQ(read(kKey, "Empty"), kDefault);
    EXPECT_EQ(read(kKey, "Number"), kDefault);
    EXPECT_EQ(read("SOFTWARE\\Missing", "ServerDirectory"), kDefault);
    EXPECT_EQ(ReadRegistryString(TRootKey::CurrentUser, kKey, "ServerDirectory", kDefault), kDefault);

    // A store the user may only read does not open for full access.
    QFile::setPermissions(machineStore(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(read(kKey, "ServerDirectory"), kDefault);
    // The owner's write permission is restored so the damaged store can be written over and
    // removed.
    QFile::setPermissions(machineStore(), QFile::ReadOwner | QFile::WriteOwner);

    TestFiles::writeBytes(machineStore(), "damaged\r\n");
    // A store that cannot be parsed gives the default rather than an error.
    EXPECT_EQ(read(kKey, "ServerDirectory"), kDefault);
    QFile::remove(machineStore());
}

TEST(Utility, IniReadOrInitWritesOnlyMissingKeys)
{
    QDir().mkpath(QFileInfo(iniHost()).path());
    // BaseName is present but empty and UserName has a value, so neither should cause a write.
    TestFiles::writeBytes(iniHost(), "[General]\r\nBaseName=\r\nUserName=someone\r\n");
    TIniFile ini(kIni);
    int rewrites = 0;
    // Counts the calls made through HostFile's injector, returning 0 each time. The counts show
    // that keys already present wrote nothing and that each missing key wrote once.
    HostFile::setInjector([&](const QString&) {
        ++rewrites;
        return 0;
    });
    // Section and key match without regard to case: the lower-case names find BaseName, whose
    // empty value gives the default without a write.
    EXPECT_EQ(IniReadOrInit(ini, "general", "basename", "C:\\db.gdb"), "C:\\db.gdb"); // empty: default
    EXPECT_EQ(IniReadOrInit(ini, "General", "UserName", "dflt"), "someone");
    EXPECT_EQ(rewrites, 0);
    EXPECT_EQ(IniReadOrInit(ini, "General", "SQLDialect", "3"), "3");
    // A missing section is written too, with its key, even when the default is empty.
    EXPECT_EQ(IniReadOrInit(ini, "Debug", "Sourcepath", ""), "");
    EXPECT_EQ(rewrites, 2);
    HostFile::setInjector(nullptr);
    // The file keeps its CRLF lines and its order. The new key goes after the last key of its
    // section, and the new section goes at the end.
    EXPECT_EQ(TestFiles::readBytes(iniHost()),
              "[General]\r\nBaseName=\r\nUserName=someone\r\nSQLDialect=3\r\n[Debug]\r\nSourcepath=\r\n");

    // A missing key that cannot be written reaches the caller.
    QFile::setPermissions(iniHost(), QFile::ReadOwner | QFile::ReadGroup);
    EXPECT_THROW(IniReadOrInit(ini, "General", "New", "1"), EIniFileException);
    EXPECT_EQ(IniReadOrInit(ini, "General", "UserName", "dflt"), "someone"); // reading still works
    QFile::setPermissions(iniHost(), QFile::ReadOwner | QFile::WriteOwner);
    // C:\Missing is never made here, so writing the key into that file fails.
    TIniFile lost("C:\\Missing\\VerbaneCSv2.ini");
    EXPECT_THROW(IniReadOrInit(lost, "General", "debug", "0"), EIniFileException);
}

TEST(Utility, DebuggerPresentSeesATracer)
{
    // The test process itself is expected to run untraced.
    EXPECT_FALSE(DebuggerPresent());
    // The forked child asks to be traced by its parent and reports through its exit code: 1 when
    // DebuggerPresent sees the tracer, 0 when not, 2 when ptrace refused.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Traced by the parent from here on.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(2);
        ::_exit(DebuggerPresent() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 2 means PTRACE_TRACEME was refused, so the check cannot run in this environment.
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "tracing is not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(Utility, IniReadOrInitKeepsAValueBehindAnEmptyKeyName)
{
    QDir().mkpath(QFileInfo(iniHost()).path());
    // A line with an empty key name sits before UserName. The read must not mistake it for a
    // missing key, so the file's bytes stay unchanged.
    const QByteArray before = "[General]\r\n=stray\r\nUserName=someone\r\n";
    TestFiles::writeBytes(iniHost(), before);
    TIniFile ini(kIni);
    EXPECT_EQ(IniReadOrInit(ini, "General", "UserName", "dflt"), "someone");
    EXPECT_EQ(TestFiles::readBytes(iniHost()), before);
}

// Holds the lock of the ini file's folder; on a line from the parent, writes
// the key into the file under that lock, then lets go.
TEST(UtilityChild, HoldLockThenWriteTheKey)
{
    const QString file = qEnvironmentVariable("VCS_UTILITY_LOCK_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by IniReadOrInitNeverReplacesAValueWrittenMeanwhile only";
    // The lock is held until this test returns, so the parent's waiting write can go ahead only
    // after the replacement below.
    HostFile::DirectoryLock lock(file);
    ASSERT_TRUE(lock.ok());
    // Written straight to file descriptor 1, all seven bytes, so the parent sees the word without
    // stdio buffering.
    ASSERT_EQ(::write(STDOUT_FILENO, "locked\n", 7), 7);
    char c = 0;
    // A byte from the parent means its write is waiting on the lock; end of input without a byte
    // leaves the file as it is.
    if (::read(STDIN_FILENO, &c, 1) == 1) {
        ASSERT_EQ(HostFile::replace(file, "[General]\r\nSQLDialect=1\r\n"), 0);
    }
}

namespace {

// Whether this process waits in the kernel for a file lock.
bool waitingForALock()
{
    // In /proc/locks a waiting request is listed with "->" as its second field and the waiter's
    // pid as its sixth; any such line with this process's pid means one of its threads is blocked.
    // Without /proc/locks the answer is false.
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = QByteArray::number(::getpid());
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // simplified() collapses runs of spaces, so split(' ') gives one field per column.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields[1] == "->" && fields[5] == pid)
            return true;
    }
    return false;
}

} // namespace

TEST(Utility, IniReadOrInitNeverReplacesAValueWrittenMeanwhile)
{
    // Another program writes the key between our test of it and our write of
    // the default: its value stays, and is the one we get.
    QDir().mkpath(QFileInfo(iniHost()).path());
    // The section exists but the key does not, so the reader finds the key missing and has to
    // write it.
    TestFiles::writeBytes(iniHost(), "[General]\r\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VCS_UTILITY_LOCK_FILE", iniHost());
    child.setProcessEnvironment(env);
    // This same binary is the other program; the environment variable tells it which file to lock
    // and makes it run instead of skipping.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UtilityChild.*"});
    ASSERT_TRUE(child.waitForStarted());
    // Waiting for the child's word makes sure the lock is held before the reader thread looks at
    // the file.
    while (!child.readAllStandardOutput().contains("locked"))
        ASSERT_TRUE(child.waitForReadyRead(30000));

    QString result;
    // IniReadOrInit runs on its own thread because its write blocks on the child's lock until the
    // child is released.
    std::thread reader([&] {
        TIniFile ini(kIni);
        result = IniReadOrInit(ini, "General", "SQLDialect", "3");
    });
    // The key was found missing; our write waits for the other program's lock.
    for (int i = 0; i < 3000 && !waitingForALock(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitingForALock());
    // One byte releases the child, which writes SQLDialect=1 under its lock and then exits,
    // letting the reader's write go on.
    ASSERT_EQ(child.write("w"), 1);
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(30000));
    reader.join();
    EXPECT_EQ(child.exitCode(), 0);
    // The reader returns the child's value, and the file holds only what the child wrote, not the
    // default 3.
    EXPECT_EQ(result, "1");
    EXPECT_EQ(TestFiles::readBytes(iniHost()), "[General]\r\nSQLDialect=1\r\n");
}
