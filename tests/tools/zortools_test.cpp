/*
 * Tests the path-joining, copy and size helpers against host files that WinPath maps from Windows
 * paths. Before each file test, the fixture rebuilds C:\logs with a single six-byte a.txt. After
 * each one, it clears the HostFile failure injector so an injected error never reaches a later
 * test. Every failure is checked as the Message of the Exception raised, which must equal the
 * system's strerror text for the expected errno.
 */
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/Exception.h"
#include "files/HostFile.h"
#include "files/WinPath.h"
#include "support/TempRoot.h"
#include "tools/ZorTools.h"

namespace {

// Maps a Windows-style path to the host path the file layer uses, so each check reads the same
// file the code under test wrote.
QString host(const QString& windowsPath)
{
    return WinPath::toHost(windowsPath);
}

// The system's own text for an errno, in the local encoding; the tested helpers must carry exactly
// this text as their message.
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Runs f and returns the Message of an Exception it raises, or the text "nothing raised" when it
// returns normally; exceptions of other types pass through to the test.
template <typename F> QString raised(F f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "nothing raised";
}

struct ZorToolsFiles : ::testing::Test
{
    void SetUp() override
    {
        // Removing the whole directory first means each test starts with a.txt alone, whatever an
        // earlier test left behind.
        QDir(host("C:\\logs")).removeRecursively();
        TestFiles::writeBytes(host("C:\\logs\\a.txt"), "source");
    }
    // The injector outlives the test, so it is reset here even when a test fails midway.
    void TearDown() override { HostFile::setInjector(nullptr); }
};

} // namespace

TEST(ZorTools, JoinPathUsesTheDirectorysSeparator)
{
    struct Case
    {
        QString directory, name, expected;
    };
    // An empty directory returns the name as it is, and a trailing separator is not doubled. The
    // separator follows the directory: "/var/log" gets '/' and "logs" gets '\'. A directory that
    // ends in '/' but contains '\' still gets a '\' added.
    const Case cases[] = {
        {"", "f.log", "f.log"},
        {"", "\\f.log", "\\f.log"},
        {"C:\\logs", "f.log", "C:\\logs\\f.log"},
        {"C:\\logs\\", "f.log", "C:\\logs\\f.log"},
        {"/var/log", "f.log", "/var/log/f.log"},
        {"/var/log/", "f.log", "/var/log/f.log"},
        {"logs", "f.log", "logs\\f.log"},
        {"C:\\logs/", "f.log", "C:\\logs/\\f.log"},
        {"C:\\logs", "\\f.log", "C:\\logs\\\\f.log"}, // the name is appended unchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.directory, c.name), c.expected) << c.directory.toStdString();
}

TEST_F(ZorToolsFiles, CopiesAndReplacesOnlyWhenAsked)
{
    // Without replace, this copy succeeds only because b.txt does not exist yet.
    CopyFileOrRaise("C:\\logs\\a.txt", "C:\\logs\\b.txt", false);
    EXPECT_EQ(TestFiles::readBytes(host("C:\\logs\\b.txt")), "source");

    TestFiles::writeBytes(host("C:\\logs\\c.txt"), "kept");
    // An existing target without replace fails with EEXIST and keeps its content.
    EXPECT_EQ(raised([] { CopyFileOrRaise("C:\\logs\\a.txt", "C:\\logs\\c.txt", false); }),
              systemText(EEXIST));
    EXPECT_EQ(TestFiles::readBytes(host("C:\\logs\\c.txt")), "kept");
    CopyFileOrRaise("C:\\logs\\a.txt", "C:\\logs\\c.txt", true);
    EXPECT_EQ(TestFiles::readBytes(host("C:\\logs\\c.txt")), "source");

    // Texts that differ in case are two names here; the copy is attempted.
    CopyFileOrRaise("C:\\logs\\a.txt", "C:\\logs\\A.txt", false);
    EXPECT_EQ(TestFiles::readBytes(host("C:\\logs\\A.txt")), "source");
    // The same text: nothing at all, not even for a missing file.
    EXPECT_NO_THROW(CopyFileOrRaise("C:\\logs\\none", "C:\\logs\\none", false));
    // Two spellings of one file: the copy onto itself loses nothing.
    EXPECT_EQ(raised([] { CopyFileOrRaise("C:\\logs\\a.txt", "c:\\logs\\a.txt", false); }),
              systemText(EEXIST));
    // The refusal above was EEXIST because both spellings reach one host file; a replacing copy
    // must not truncate that file while reading it.
    CopyFileOrRaise("C:\\logs\\a.txt", "c:\\logs\\a.txt", true);
    EXPECT_EQ(TestFiles::readBytes(host("C:\\logs\\a.txt")), "source");
}

TEST_F(ZorToolsFiles, FailedCopiesCarryTheSystemsTextAndChangeNothing)
{
    // A missing source and a missing target directory both give ENOENT; a directory as the source
    // gives EISDIR.
    EXPECT_EQ(raised([] { CopyFileOrRaise("C:\\logs\\missing", "C:\\logs\\x", true); }), systemText(ENOENT));
    EXPECT_EQ(raised([] { CopyFileOrRaise("C:\\logs\\a.txt", "C:\\nodir\\x", true); }), systemText(ENOENT));
    EXPECT_EQ(raised([] { CopyFileOrRaise("C:\\logs", "C:\\logs\\x", true); }), systemText(EISDIR));

    TestFiles::writeBytes(host("C:\\logs\\ro.txt"), "read-only");
    // Read-only permissions make the replacement fail with EACCES and leave "read-only" in place.
    QFile::setPermissions(host("C:\\logs\\ro.txt"), QFile::ReadOwner | QFile::ReadGroup);
    EXPECT_EQ(raised([] { CopyFileOrRaise("C:\\logs\\a.txt", "C:\\logs\\ro.txt", true); }),
              systemText(EACCES));
    EXPECT_EQ(TestFiles::readBytes(host("C:\\logs\\ro.txt")), "read-only");

    TestFiles::writeBytes(host("C:\\logs\\full.txt"), "old");
    // Every path now fails in the file layer with ENOSPC, standing for a full disk.
    HostFile::setInjector([](const QString&) { return ENOSPC; });
    EXPECT_EQ(raised([] { CopyFileOrRaise("C:\\logs\\a.txt", "C:\\logs\\full.txt", true); }),
              systemText(ENOSPC));
    EXPECT_EQ(TestFiles::readBytes(host("C:\\logs\\full.txt")), "old");
    // The failed copy may leave no entry whose name contains ".tmp", hidden entries included.
    EXPECT_EQ(QDir(host("C:\\logs")).entryList(QDir::Hidden | QDir::Files).filter(".tmp"), QStringList());
}

TEST_F(ZorToolsFiles, FileSizeOfIsZeroOnEveryFailure)
{
    // Six bytes, the length of "source".
    EXPECT_EQ(FileSizeOf("C:\\logs\\a.txt"), 6);
    EXPECT_EQ(FileSizeOf("C:\\logs\\missing"), 0);
    // A directory, like a missing file, reports 0 rather than raising.
    EXPECT_EQ(FileSizeOf("C:\\logs"), 0);
    TestFiles::writeBytes(host("C:\\logs\\empty"), "");
    EXPECT_EQ(FileSizeOf("C:\\logs\\empty"), 0);

    // Held by another handle, as the log file holds its own.
    const int fd = ::open(QFile::encodeName(host("C:\\logs\\a.txt")).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // An exclusive flock on another descriptor makes FileSizeOf report 0 until that descriptor is
    // closed.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(FileSizeOf("C:\\logs\\a.txt"), 0);
    ::close(fd);
    EXPECT_EQ(FileSizeOf("C:\\logs\\a.txt"), 6);

    // Past 4 GiB (a sparse file: nothing is really written).
    const qint64 big = (qint64(5) << 30) + 3;
    {
        QFile f(host("C:\\logs\\big"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize extends the file without writing its data.
        ASSERT_TRUE(f.resize(big));
    }
    // 5 GiB plus 3 bytes is 5368709123, more than 32 bits can hold, so a size cut to 32 bits would
    // fail this check.
    EXPECT_EQ(FileSizeOf("C:\\logs\\big"), big);
    QFile::remove(host("C:\\logs\\big"));
}
