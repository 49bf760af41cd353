#include "base/Exception.h"
#include "files/HostFile.h"
#include "files/IniFile.h"
#include "files/Registry.h"
#include "files/TextFile.h"
#include "support/SharedInstallation.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(native(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t inodeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(native(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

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
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    void TearDown() override
    {
        HostFile::setInjector(nullptr);
        HostFile::setWriteInjector(nullptr);
        ::chmod(native(dir).constData(), 0755);
    }
};

} // namespace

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
        HostFile::setWriteInjector([&](const QString& written, qint64 offset, qint64) {
            if (offset == 0)
                seen << QStringLiteral("%1 %2").arg(QFileInfo(written).fileName()).arg(modeOf(written), 0, 8);
            return 0;
        });
        ASSERT_EQ(HostFile::replace(file, "secret", 0600), 0);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_TRUE(seen[0].startsWith(".store.reg.")) << seen[0].toStdString();
        EXPECT_TRUE(seen[0].endsWith(QStringLiteral(".tmp %1").arg(c.mode, 0, 8))) << seen[0].toStdString();
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_EQ(TestFiles::readBytes(file), "secret");
    }
}

TEST_F(HostFileTest, APrivateDirectoryIsMadeForTheUserAlone)
{
    const QString made = dir + "/a/b/root";
    ASSERT_EQ(HostFile::makePrivateDirectory(made), 0);
    EXPECT_EQ(modeOf(made), 0700u);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(dir + "/a/b"), 0777 & ~mask); // the parents are ordinary folders
    ::chmod(native(made).constData(), 0750);
    ASSERT_EQ(HostFile::makePrivateDirectory(made), 0);
    EXPECT_EQ(modeOf(made), 0750u); // an existing folder is left as it is
    TestFiles::writeBytes(dir + "/plain", "x");
    EXPECT_EQ(HostFile::makePrivateDirectory(dir + "/plain"), ENOTDIR);
}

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

TEST_F(HostFileTest, AFileInAFolderTheUserMayNotWriteIsRewrittenInPlace)
{
    const QByteArray old(200000, 'o'); // several chunks
    TestFiles::writeBytes(file, old);
    ::chmod(native(file).constData(), 0666);
    // No write bit on the folder: read-only for every user, root included.
    ASSERT_EQ(::chmod(native(dir).constData(), 0555), 0);
    const ino_t inode = inodeOf(file);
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
    HostFile::setWriteInjector([](const QString&, qint64 offset, qint64) { return offset > 0 ? ENOSPC : 0; });
    EXPECT_EQ(HostFile::replace(file, longer), ENOSPC);
    EXPECT_EQ(TestFiles::readBytes(file), old);
    EXPECT_EQ(entries(dir), QStringList{"store.reg"});
}

// Holds the lock of the folder of VCS_LOCK_CHILD_FILE until killed.
TEST(HostFileChild, HoldLock)
{
    const QString file = qEnvironmentVariable("VCS_LOCK_CHILD_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by the lock tests only";
    HostFile::DirectoryLock lock(file);
    ASSERT_TRUE(lock.ok());
    ::write(STDOUT_FILENO, "locked\n", 7);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST_F(HostFileTest, ALockHeldByAnotherProcessIsWaitedForAFewSecondsOnly)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VCS_LOCK_CHILD_FILE", file);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HostFileChild.HoldLock"});
    ASSERT_TRUE(child.waitForStarted());
    while (!child.readAllStandardOutput().contains("locked"))
        ASSERT_TRUE(child.waitForReadyRead(30000));

    {
        HostFile::DirectoryLock lock(file, 300);
        EXPECT_FALSE(lock.ok());
        EXPECT_EQ(lock.error(), EWOULDBLOCK);
    }
    // The lock is taken as soon as the holder lets go.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid_t(child.processId()), SIGKILL);
    });
    {
        HostFile::DirectoryLock lock(file, 30000);
        EXPECT_TRUE(lock.ok());
    }
    killer.join();
    child.waitForFinished();
}

// A folder that users other than this one may write (an installation's group
// folder, /tmp) may hold links that another user put there to a file of this
// user's own: nothing is written, appended, copied or read through them, with
// the reason said. The same links where only this user writes are followed.
TEST_F(HostFileTest, NothingIsWrittenOrReadThroughWhatAnotherUserMayHavePlanted)
{
    const QString own = dir + "/own";
    const QString victim = own + "/.bashrc";
    const QByteArray precious = "alias ll='ls -l'\n";
    TestFiles::writeBytes(victim, precious);
    ASSERT_EQ(::chmod(native(own).constData(), 0700), 0);
    const QString source = dir + "/journal.log";
    TestFiles::writeBytes(source, "[General]\r\nDebugScriptPath=$(id)\r\n");
    const QString shared = dir + "/shared";
    QDir().mkpath(shared);
    ASSERT_TRUE(QFile::link(victim, shared + "/link.ini"));
    ASSERT_EQ(::link(native(victim).constData(), native(shared + "/hard.ini").constData()), 0);
    ASSERT_TRUE(QFile::link(own, shared + "/folder"));
    const QStringList sharedEntries = entries(shared);

    struct Target
    {
        QString path;
        int refusal;
        bool refusedForReading;
    };
    const Target targets[] = {{shared + "/link.ini", HostFile::kPlantedLink, true},
                              {shared + "/hard.ini", HostFile::kHardLinked, false},
                              {shared + "/folder/.bashrc", HostFile::kPlantedLink, true}};
    // Writable by everybody; then writable by others but not by its owner
    // (what a file may still be rewritten in place in).
    for (const mode_t mode : {mode_t(0777), mode_t(0557)}) {
        ASSERT_EQ(::chmod(native(shared).constData(), mode), 0);
        for (const Target& t : targets) {
            SCOPED_TRACE(QStringLiteral("%1 in a folder %2").arg(t.path).arg(mode, 0, 8).toStdString());
            int error = 0;
            EXPECT_FALSE(HostFile::writable(t.path, &error));
            EXPECT_EQ(error, t.refusal);
            EXPECT_EQ(HostFile::replace(t.path, "replaced"), t.refusal);
            EXPECT_EQ(HostFile::append(source, t.path), t.refusal);
            EXPECT_EQ(HostFile::copy(source, t.path, true), t.refusal);
            error = 0;
            EXPECT_EQ(HostFile::openForAppending(t.path, true, 0666, &error), -1);
            EXPECT_EQ(error, t.refusal);
            TTextFile log;
            log.Assign(t.path);
            try {
                log.Append();
                ADD_FAILURE() << "opened for appending";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.Message(), HostFile::errorText(t.refusal));
            }
            if (t.refusedForReading) {
                QByteArray bytes;
                error = 0;
                EXPECT_EQ(HostFile::read(t.path, bytes, &error), HostFile::ReadStatus::Failed);
                EXPECT_EQ(error, t.refusal);
                EXPECT_EQ(HostFile::copy(t.path, dir + "/copied", false), t.refusal);
                EXPECT_EQ(HostFile::append(t.path, source), t.refusal);
            }
            EXPECT_EQ(TestFiles::readBytes(victim), precious);
        }
        EXPECT_EQ(entries(shared), sharedEntries) << "nothing made there either";
        EXPECT_EQ(entries(own), QStringList{".bashrc"});
    }
    EXPECT_TRUE(HostFile::errorText(HostFile::kPlantedLink).contains("lien symbolique"));
    EXPECT_TRUE(HostFile::worthExplaining(HostFile::kPlantedLink));

    // Where only this user writes, a link is the user's own doing: followed.
    ASSERT_EQ(::chmod(native(shared).constData(), 0755), 0);
    ASSERT_EQ(HostFile::replace(shared + "/folder/.bashrc", "through the folder\n"), 0);
    EXPECT_EQ(TestFiles::readBytes(victim), "through the folder\n");
    ASSERT_EQ(HostFile::append(source, shared + "/hard.ini"), 0);
    // In a folder with the sticky bit nobody else can swap this user's link.
    ASSERT_EQ(::chmod(native(shared).constData(), 01777), 0);
    ASSERT_EQ(HostFile::replace(shared + "/link.ini", precious), 0);
    EXPECT_EQ(TestFiles::readBytes(victim), precious);
    EXPECT_EQ(entries(own), QStringList{".bashrc"});
}

// The process file system's links name open files, not paths (a pipe has no
// path at all): the kernel follows them.
TEST_F(HostFileTest, TheProcessFileSystemsLinksAreTheKernels)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    int error = 0;
    const int fd =
        HostFile::openForAppending(QStringLiteral("/proc/self/fd/%1").arg(pipeEnds[1]), false, 0, &error);
    EXPECT_GE(fd, 0) << error;
    EXPECT_EQ(::write(fd, "x", 1), 1);
    char c = 0;
    EXPECT_EQ(::read(pipeEnds[0], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    ::close(fd);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

namespace {

// Whether some process waits in the kernel for a lock of the file or folder.
bool someoneWaitsFor(const QString& path)
{
    const QByteArray inode = ":" + QByteArray::number(qulonglong(inodeOf(path)));
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 6 && fields[1] == "->" && fields[6].endsWith(inode))
            return true;
    }
    return false;
}

bool parentSaidSo()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
}

} // namespace

// A colleague's program rewriting a store in place (a file it may write in a
// folder it may not): it holds the folder's lock, writes half the new bytes,
// and writes the rest only once someone waits for the lock (or the parent
// says it has read).
TEST(HostFileChild, RewriteHalfUntilSomeoneWaits)
{
    const QString file = qEnvironmentVariable("VCS_HALF_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by ReadersOfAStoreWaitForARewriteInPlace only";
    const QByteArray bytes = QByteArray::fromHex(qgetenv("VCS_HALF_BYTES"));
    HostFile::DirectoryLock lock(file);
    ASSERT_TRUE(lock.ok()) << lock.error();
    const int fd = ::open(native(file).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const qsizetype half = bytes.size() / 2;
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(half)), half);
    ASSERT_EQ(::write(STDOUT_FILENO, "half\n", 5), 5);
    while (!someoneWaitsFor(QFileInfo(file).path()) && !parentSaidSo())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::write(fd, bytes.constData() + half, size_t(bytes.size() - half)), bytes.size() - half);
    ::close(fd);
}

// Readers of the ini and registry stores wait for the rewrite: they never see
// half a store, which they would take for missing values, then write back
// their defaults. Run by root, the colleague is another account.
TEST(HostFileProcesses, ReadersOfAStoreWaitForARewriteInPlace)
{
    const QString why = SharedInstallation::Ensure();
    std::optional<SharedInstallation::Place> place;
    QString folder = TestFiles::root() + "/stores";
    if (why.isEmpty()) {
        place.emplace();
        ASSERT_TRUE(place->ok());
        folder = place->Shared();
    } else {
        std::printf("(one account: %s)\n", qPrintable(why));
        QDir().mkpath(folder);
    }
    const QByteArray padding = "; " + QByteArray(4000, '-') + "\r\n";
    QByteArray previousRoot = qgetenv("VERBANECSV2_ROOT");
    struct Case
    {
        const char* store;
        QString file;
        QByteArray bytes;
        std::function<QString()> read;
    } cases[] = {
        {"ini", folder + "/VerbaneCSv2.ini",
         "[General]\r\nFirst=1\r\n" + padding + "[Debug]\r\nLast=kept\r\n",
         [&] { return TIniFile(folder + "/VerbaneCSv2.ini").ReadString("Debug", "Last", "default"); }},
        {"registry", folder + "/user.reg",
         "REGEDIT4\r\n\r\n" + padding + "[HKEY_CURRENT_USER\\software\\Test]\r\n\"Last\"=\"kept\"\r\n",
         [&] {
             // The store of the user whose <root> is the folder.
             qputenv("VERBANECSV2_ROOT", native(folder));
             const std::unique_ptr<void, void (*)(void*)> restore(&previousRoot, [](void* root) {
                 qputenv("VERBANECSV2_ROOT", *static_cast<QByteArray*>(root));
             });
             TRegistry registry(TRegistry::Access::Read);
             registry.SetRootKey(TRootKey::CurrentUser);
             return registry.OpenKey("\\software\\Test", false) ? registry.ReadString("Last") : "no key";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        TestFiles::writeBytes(c.file, c.bytes);
        if (place)
            SharedInstallation::Own(c.file, 0, SharedInstallation::GroupId(), 0660);
        QProcess colleague;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VCS_HALF_FILE", c.file);
        environment.insert("VCS_HALF_BYTES", c.bytes.toHex());
        colleague.setProcessEnvironment(environment);
        if (place)
            SharedInstallation::RunAs(colleague, SharedInstallation::Get(SharedInstallation::Intruder));
        colleague.start(place ? place->Bin() + "/this_test" : QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=HostFileChild.RewriteHalfUntilSomeoneWaits"});
        ASSERT_TRUE(colleague.waitForStarted());
        while (!colleague.readAllStandardOutput().contains("half"))
            ASSERT_TRUE(colleague.waitForReadyRead(30000)) << colleague.readAllStandardError().toStdString();

        QString value;
        try {
            value = c.read();
        } catch (const Exception& e) {
            value = e.Message();
        }
        colleague.write("read\n");
        colleague.closeWriteChannel();
        ASSERT_TRUE(colleague.waitForFinished(30000));
        EXPECT_EQ(colleague.exitCode(), 0) << colleague.readAllStandardOutput().toStdString();
        EXPECT_EQ(value, "kept");
        EXPECT_EQ(TestFiles::readBytes(c.file), c.bytes);
    }
}
