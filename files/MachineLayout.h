#pragma once

#include <QString>

// Where the platform's files live. A build for a machine-wide installation
// (the Debian package, configured with VCS_MACHINE_LAYOUT) keeps the drive
// folders and the machine store in shared places of the file-system hierarchy,
// which every member of the installation's group uses, and only the user store
// in each user's <root>. A build tree, and any run with VERBANECSV2_ROOT set
// (tests, demonstrations, a user's own trial), keeps everything under <root>.
namespace MachineLayout {

// Whether the shared places are in use: a machine-wide build run without
// VERBANECSV2_ROOT.
bool InUse();

// The folder of the drive_x folders: /var/lib/verbanecsv2 in a machine-wide
// installation, else <root>.
QString DrivesFolder();

// The folder of system.reg: /etc/verbanecsv2 in a machine-wide installation,
// else <root>.
QString MachineStoreFolder();

// The installation's group (verbanecsv2) when the shared places are in use,
// else empty.
QString Group();

// Whether a host folder is one of the shared places in use, or lies inside
// one. What the programs create there is the group's (SharedMode).
bool Shares(const QString& hostFolder);

// The mode of a file or folder made in a shared place: every member of the
// group writes there (the configuration at every exit, the database on every
// run), so the group gets what the user's umask leaves the owner and others
// get nothing, whatever the umask says. A mode made private on purpose (0600)
// stays private.
unsigned SharedMode(unsigned mode);

// The umask of the session that started the program, read without changing
// it.
unsigned SessionUmask();

} // namespace MachineLayout
