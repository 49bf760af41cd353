#pragma once

#include <QString>

// How the desktop knows the window program: its menu entry's file name
// (packaging/verbanecsv2-portes-monnaies.desktop), which a task bar uses to
// group the program's windows under that entry (on Wayland it is the windows'
// application id), and the program's own icon on every window.
namespace DesktopIdentity {

// The desktop entry's file name without ".desktop".
QString DesktopFileName();
// The X window class of the program's windows: the entry's StartupWMClass.
QString WindowClass();

// Gives the running application its desktop file name and window icon.
void Apply();

} // namespace DesktopIdentity
