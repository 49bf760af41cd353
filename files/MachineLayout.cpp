/*
 * Resolves where the drive folders and machine store live. Folder strings fixed at build time are
 * used only when the first is non-empty and VERBANECSV2_ROOT is unset; otherwise every folder
 * falls back to WinPath::root(). Shares checks a cleaned host folder against those places, and
 * SharedMode derives group permissions from the session umask.
 */
#include "files/MachineLayout.h"

#include "files/WinPath.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

// Set for the one build that installs machine-wide (see the top CMakeLists.txt).
#ifndef VCS_MACHINE_DRIVES_DIR
#define VCS_MACHINE_DRIVES_DIR ""
#endif
#ifndef VCS_MACHINE_STORE_DIR
#define VCS_MACHINE_STORE_DIR ""
#endif
#ifndef VCS_MACHINE_GROUP
#define VCS_MACHINE_GROUP ""
#endif

namespace MachineLayout {

namespace {

constexpr char kDrives[] = VCS_MACHINE_DRIVES_DIR;
constexpr char kStore[] = VCS_MACHINE_STORE_DIR;
constexpr char kGroup[] = VCS_MACHINE_GROUP;

bool inside(const QString& path, const QString& folder)
{
    // The '/' after the folder keeps a sibling sharing its prefix out: "/a/bc" is not inside
    // "/a/b".
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

bool InUse()
{
    return kDrives[0] != '\0' && qEnvironmentVariableIsEmpty("VERBANECSV2_ROOT");
}

QString DrivesFolder()
{
    if (!InUse())
        return WinPath::root();
    return QString::fromUtf8(kDrives);
}

QString MachineStoreFolder()
{
    if (!InUse() || kStore[0] == '\0')
        return WinPath::root();
    return QString::fromUtf8(kStore);
}

QString Group()
{
    return InUse() ? QString::fromUtf8(kGroup) : QString();
}

bool Shares(const QString& hostFolder)
{
    if (!InUse())
        return false;
    const QString folder = QDir::cleanPath(hostFolder);
    return inside(folder, QString::fromUtf8(kDrives)) ||
           (kStore[0] != '\0' && inside(folder, QString::fromUtf8(kStore)));
}

unsigned SharedMode(unsigned mode)
{
    // Only the owner bits of the umask are applied. Example: 0666 with umask 0277 gives 0666 &
    // ~0200 & 0770 = 0460.
    return mode & ~(SessionUmask() & 0700) & 0770;
}

unsigned SessionUmask()
{
    // The kernel tells it without the set-and-restore that would race with
    // another thread creating a file.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // Skips "Umask:" and parses the rest as octal.
                const unsigned value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return value;
            }
    // Reached only when /proc gives no umask; setting and restoring it briefly changes the process
    // umask.
    const mode_t value = ::umask(022);
    ::umask(value);
    return unsigned(value);
}

} // namespace MachineLayout
