#include "platform/MachineLayout.h"

#include "platform/WinPath.h"

#include <mutex>
#include <sys/stat.h>

// Set for the one build that installs machine-wide (see the top CMakeLists.txt).
#ifndef VCS_MACHINE_DRIVES_DIR
#define VCS_MACHINE_DRIVES_DIR ""
#endif
#ifndef VCS_MACHINE_STORE_DIR
#define VCS_MACHINE_STORE_DIR ""
#endif

namespace MachineLayout {

namespace {

constexpr char kDrives[] = VCS_MACHINE_DRIVES_DIR;
constexpr char kStore[] = VCS_MACHINE_STORE_DIR;

// The shared folders are written by every member of the group (the
// configuration at every exit, the database on every run), so what a program
// creates there is the group's too: the umask lets the group in and keeps
// everybody else out, whatever the session's umask says. The folders' set-group
// bit gives new files the installation's group. Stores made private on purpose
// (the user store, 0600) pass their own mode and stay private.
void shareWithGroup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const mode_t session = ::umask(0);
        ::umask((session & ~mode_t(070)) | 007);
    });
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
    shareWithGroup();
    return QString::fromUtf8(kDrives);
}

QString MachineStoreFolder()
{
    if (!InUse() || kStore[0] == '\0')
        return WinPath::root();
    shareWithGroup();
    return QString::fromUtf8(kStore);
}

} // namespace MachineLayout
