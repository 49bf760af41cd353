/*
 * Tests HostFile's atomic replacement, private folder creation, cleanup of leftover temporary
 * files, in-place rewriting and the folder lock, each in a folder under the test root. SetUp
 * empties that folder before every test. TearDown clears both injectors and gives the folder back
 * its write bit so the next SetUp can remove it. The write injector is called before each chunk
 * with the file written and the offset, and a nonzero return makes replace fail with that error.
 * The lock test runs this same test binary again as a child process that holds the lock.
 */
#include "platform/HostFile.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

// Turns a path into the local 8-bit encoding that the POSIX calls below take.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits. A failed
    // stat gives 0, so a missing file reads as mode 0.
    return ::stat(native(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t inodeOf(const QString& path)
{
    struct stat st
    {
    };
    // Also 0 when stat fails, so a missing file never matches a real inode.
    return ::stat(native(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QStringList entries(const QString& dir)
{
    // Hidden is needed so that the dot-prefixed temporary files are listed too.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Sets the access and modification times to `seconds` before now, which makes a file old enough to
// count as a dead leftover. The result of utime is not checked.
void age(const QString& path, int seconds)
{
    const time_t then = ::time(nullptr) - seconds;
    const utimbuf times{then, then};
    ::utime(native(path).constData(), &times);
}

struct HostFileTest : ::testing::Test
{
    QString dir = TestFiles::root() + "/hostfile";
    QString file = dir + "/store.reg";

    void SetUp() override
    {
        // Removed and made again so that files left by an earlier test or run cannot affect this
        // one.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    void TearDown() override
    {
        // Reset so that a lambda capturing a finished test's locals is never called again.
        HostFile::setInjector(nullptr);
        HostFile::setWriteInjector(nullptr);
        ::chmod(native(dir).constData(), 0755);
    }
};

} // namespace

// Whether the target exists with 0600 or 0640, or does not exist at all, the temporary file must
// already have its final mode when the chunk at offset 0 is written. With no target, the mode
// argument 0600 is used.
TEST_F(HostFileTest, TheTemporaryFileHasTheTargetsModeBeforeItsFirstByte)
{
    struct Case
    {
        bool existing;
        mode_t mode;
    };
    for (const Case c : {Case{true, 0600}, Case{true, 0640}, Case{false, 0600}}) {
        QFile::remove(file);
        if (c.existing) {
            TestFiles::writeBytes(file, "old");
            ::chmod(native(file).constData(), c.mode);
        }
        QStringList seen;
        // Notes the name and octal mode only for the first chunk. Returning 0 lets the write go
        // on.
        HostFile::setWriteInjector([&](const QString& written, qint64 offset, qint64) {
            if (offset == 0)
                seen << QStringLiteral("%1 %2").arg(QFileInfo(written).fileName()).arg(modeOf(written), 0, 8);
            return 0;
        });
        ASSERT_EQ(HostFile::replace(file, "secret", 0600), 0);
        ASSERT_EQ(seen.size(), 1);
        // Expected form: dot, target name, a random part, then ".tmp", as in ".store.reg.k3x9q.tmp
        // 640" for the 0640 case.
        EXPECT_TRUE(seen[0].startsWith(".store.reg.")) << seen[0].toStdString();
        EXPECT_TRUE(seen[0].endsWith(QStringLiteral(".tmp %1").arg(c.mode, 0, 8))) << seen[0].toStdString();
        // The target ends with the mode it had before, not the 0600 passed in.
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_EQ(TestFiles::readBytes(file), "secret");
    }
}

// Missing parents are made with 0777 less the umask, and only the last folder gets 0700.
TEST_F(HostFileTest, APrivateDirectoryIsMadeForTheUserAlone)
{
    const QString made = dir + "/a/b/root";
    ASSERT_EQ(HostFile::makePrivateDirectory(made), 0);
    EXPECT_EQ(modeOf(made), 0700u);
    // The umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(dir + "/a/b"), 0777 & ~mask); // the parents are ordinary folders
    ::chmod(native(made).constData(), 0750);
    ASSERT_EQ(HostFile::makePrivateDirectory(made), 0);
    EXPECT_EQ(modeOf(made), 0750u); // an existing folder is left as it is
    TestFiles::writeBytes(dir + "/plain", "x");
    // A path that exists as a plain file gives ENOTDIR rather than 0.
    EXPECT_EQ(HostFile::makePrivateDirectory(dir + "/plain"), ENOTDIR);
}

// A leftover is removed only when it has the target's own temporary name, is old, and is not
// locked. Here only `dead` qualifies. `young` was just written, `held` is locked, and each name in
// `others` differs from the pattern.
TEST_F(HostFileTest, OnlyOurOwnDeadLeftoversAreRemoved)
{
    TestFiles::writeBytes(file, "old");
    const QString dead = dir + "/.store.reg.k3x9q.tmp";
    const QString young = dir + "/.store.reg.a1.tmp";
    const QString held = dir + "/.store.reg.zz7.tmp";
    const QStringList others = {dir + "/.other.reg.b2.tmp", dir + "/store.reg.bak", dir + "/.store.reg.tmp",
                                dir + "/.store.reg.UPPER.tmp"};
    for (const QString& f : QStringList{dead, young, held} + others)
        TestFiles::writeBytes(f, "leftover");
    for (const QString& f : QStringList{dead, held} + others)
        age(f, 3600);
    // Another writer still holds its temporary file.
    const int holder = ::open(native(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The separate open() gives its own open file description, so a flock taken through another
    // descriptor cannot get this lock, even in the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ASSERT_EQ(HostFile::replace(file, "new"), 0);
    ::close(holder);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_TRUE(QFileInfo::exists(held));
    for (const QString& f : others)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_EQ(TestFiles::readBytes(file), "new");
}

// A temporary file cannot be made in a folder with no write bit, so an existing writable file is
// rewritten in place. It keeps its inode and mode and is cut to the new length, while a new file
// there fails with EACCES.
TEST_F(HostFileTest, AFileInAFolderTheUserMayNotWriteIsRewrittenInPlace)
{
    const QByteArray old(200000, 'o'); // several chunks
    TestFiles::writeBytes(file, old);
    ::chmod(native(file).constData(), 0666);
    // No write bit on the folder: read-only for every user, root included.
    ASSERT_EQ(::chmod(native(dir).constData(), 0555), 0);
    const ino_t inode = inodeOf(file);
    // Decided by the file's own bits when it exists, and by the folder's bits when it does not.
    EXPECT_TRUE(HostFile::writable(file));
    EXPECT_FALSE(HostFile::writable(dir + "/new.ini"));

    ASSERT_EQ(HostFile::replace(file, "short"), 0);
    EXPECT_EQ(TestFiles::readBytes(file), "short");
    EXPECT_EQ(inodeOf(file), inode);
    EXPECT_EQ(modeOf(file), 0666u);
    EXPECT_EQ(HostFile::replace(dir + "/new.ini", "x"), EACCES);

    // The disk filling up after the first chunk: the old bytes come back.
    ASSERT_EQ(HostFile::replace(file, old), 0);
    const QByteArray longer(300000, 'n');
    // The chunk at offset 0 is written and every later chunk fails. The 300000 bytes span more
    // than one chunk, so the failure comes partway through.
    HostFile::setWriteInjector([](const QString&, qint64 offset, qint64) { return offset > 0 ? ENOSPC : 0; });
    EXPECT_EQ(HostFile::replace(file, longer), ENOSPC);
    // The 200000 old bytes are put back, and no temporary or backup file is left beside the store.
    EXPECT_EQ(TestFiles::readBytes(file), old);
    EXPECT_EQ(entries(dir), QStringList{"store.reg"});
}

// Holds the lock of the folder of VCS_LOCK_CHILD_FILE until killed.
TEST(HostFileChild, HoldLock)
{
    // Left unset in a normal run, so this test skips itself and is run only as the child of the
    // lock test below.
    const QString file = qEnvironmentVariable("VCS_LOCK_CHILD_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by the lock tests only";
    HostFile::DirectoryLock lock(file);
    ASSERT_TRUE(lock.ok());
    ::write(STDOUT_FILENO, "locked\n", 7);
    // Keeps the lock until the parent kills the process. The 60 seconds bound the child if it is
    // never killed.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST_F(HostFileTest, ALockHeldByAnotherProcessIsWaitedForAFewSecondsOnly)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VCS_LOCK_CHILD_FILE", file);
    child.setProcessEnvironment(env);
    // Starts this same binary filtered to HoldLock. The wait for "locked" on its output makes sure
    // the lock is held before anything is timed.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HostFileChild.HoldLock"});
    ASSERT_TRUE(child.waitForStarted());
    while (!child.readAllStandardOutput().contains("locked"))
        ASSERT_TRUE(child.waitForReadyRead(30000));

    {
        // A 300 ms wait that runs out gives ok() false with EWOULDBLOCK.
        HostFile::DirectoryLock lock(file, 300);
        EXPECT_FALSE(lock.ok());
        EXPECT_EQ(lock.error(), EWOULDBLOCK);
    }
    // The lock is taken as soon as the holder lets go.
    std::thread killer([&] {
        // After 300 ms the holder is killed. The lock goes with the dead process, so the 30 s wait
        // below should succeed well before its limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid_t(child.processId()), SIGKILL);
    });
    {
        HostFile::DirectoryLock lock(file, 30000);
        EXPECT_TRUE(lock.ok());
    }
    killer.join();
    // Reaps the killed child.
    child.waitForFinished();
}
