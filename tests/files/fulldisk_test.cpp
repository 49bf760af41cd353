/*
 * Checks that ini and registry writes which hit a full disk throw a message naming the file and
 * the full disk, and leave the old bytes and no .tmp leftover. FullDisk starts this same binary
 * again under unshare, mounts a 256k tmpfs on a temporary folder, and runs only FullDiskChild,
 * passing the folder in VCS_FULL_DISK. The child lays out its files, fills the disk, then tries
 * the writes.
 */
#include "files/IniFile.h"
#include "files/Registry.h"
#include "files/WinPath.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Writes on a real full disk: a small tmpfs, mounted in a mount namespace of
// the test's own (unshare), so that no privilege is needed.

namespace {

// Runs f and returns the message of an E it throws. If nothing is thrown it returns "no failure",
// so the comparison fails.
template <typename E, typename F> QString failure(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return "no failure";
}

bool noTemporaryFileIn(const QString& dir)
{
    return QDir(dir).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty();
}

} // namespace

TEST(FullDiskChild, WritesLeaveEveryFileAsItWas)
{
    const QString disk = qEnvironmentVariable("VCS_FULL_DISK");
    if (disk.isEmpty())
        GTEST_SKIP() << "run by FullDisk only, on its small disk";
    // Points the root at the small disk, so the paths given to WinPath::toHost and the user.reg
    // store land there.
    qputenv("VERBANECSV2_ROOT", QFile::encodeName(disk));

    // Files big enough that no copy of them fits in what is left.
    const QString ini = "C:\\VerbaneCSv2\\VerbaneCSv2.ini";
    const QByteArray iniBytes = "[General]\r\nUserName=someone\r\n;" + QByteArray(40000, 'c') + "\r\n";
    TestFiles::writeBytes(WinPath::toHost(ini), iniBytes);
    const QString shared = "C:\\Shared\\VerbaneCSv2.ini";
    TestFiles::writeBytes(WinPath::toHost(shared), "[General]\r\nUserName=someone\r\n");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", true));
        reg.WriteString("Comment", QString(40000, u'r'));
    }
    const QString store = disk + "/user.reg";
    const QByteArray storeBytes = TestFiles::readBytes(store);
    ASSERT_GT(storeBytes.size(), 40000);
    // An administrator's folder: the ini file is rewritten in place there.
    ASSERT_EQ(::chmod(QFile::encodeName(WinPath::toHost("C:\\Shared")).constData(), 0555), 0);

    QFile filler(disk + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // Writes 4096-byte blocks until a write or flush comes up short, so less than one block stays
    // free.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    EXPECT_EQ(failure<EIniFileException>([&] { TIniFile(ini).WriteString("General", "UserName", "other"); }),
              "Impossible d'écrire dans " + ini + " (le disque est plein)");
    EXPECT_EQ(TestFiles::readBytes(WinPath::toHost(ini)), iniBytes);
    EXPECT_TRUE(noTemporaryFileIn(WinPath::toHost("C:\\VerbaneCSv2")));

    // The read-only folder forces an in-place rewrite. The 30000-character value cannot fit, and
    // the file must keep its old bytes.
    EXPECT_EQ(failure<EIniFileException>(
                  [&] { TIniFile(shared).WriteString("General", "Long", QString(30000, u'x')); }),
              "Impossible d'écrire dans " + shared + " (le disque est plein)");
    EXPECT_EQ(TestFiles::readBytes(WinPath::toHost(shared)), "[General]\r\nUserName=someone\r\n");

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\VerbaneCSv2", false));
    EXPECT_EQ(failure<ERegistryException>([&] { reg.WriteString("InstallPath", "C:\\A"); }),
              "Echec à la définition des données pour 'InstallPath' (" + store + " : le disque est plein)");
    EXPECT_EQ(TestFiles::readBytes(store), storeBytes);
    EXPECT_TRUE(noTemporaryFileIn(disk));
}

TEST(FullDisk, IniAndRegistryWritesLeaveTheirFilesAsTheyWere)
{
    if (!qEnvironmentVariableIsEmpty("VCS_FULL_DISK"))
        GTEST_SKIP() << "the child itself";
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare here";
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VCS_FULL_DISK", mountPoint.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Exit 77: no mount namespace or no tmpfs to be had here.
    child.start(unshare,
                {"-rm", "sh", "-c", "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 77; shift; exec \"$@\"",
                 "sh", mountPoint.path(), QCoreApplication::applicationFilePath(),
                 "--gtest_filter=FullDiskChild.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // Exit code 77 or no child test name in the output means the namespace or the tmpfs could not
    // be had, so the test is skipped rather than failed.
    if (child.exitCode() == 77 || !output.contains("FullDiskChild"))
        GTEST_SKIP() << "no small disk can be mounted here: " << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exactly one passed test is required, so a child that skipped does not count as success.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
