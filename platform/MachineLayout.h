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

} // namespace MachineLayout
