#pragma once

class QWidget;

// What the windows need from the display beyond Qt's own calls. On an X
// server these talk to it directly; on any other platform (offscreen tests,
// Wayland) they do nothing.
namespace WindowSystem {

// Whether the windows are on an X server.
bool IsX11();

// The frame a window asks the window manager for (Motif hints): what the
// operator may do with it and what its title bar shows. Set before the window
// is shown; Qt sets its own guess whenever the window's flags change.
enum FrameFunction : unsigned {
    ffResize = 0x2,
    ffMove = 0x4,
    ffMinimize = 0x8,
    ffMaximize = 0x10,
    ffClose = 0x20,
};
enum FrameDecoration : unsigned {
    fdBorder = 0x2,
    fdResizeHandles = 0x4,
    fdTitle = 0x8,
    fdMenu = 0x10,
    fdMinimize = 0x20,
    fdMaximize = 0x40,
};
void RequestFrame(QWidget* window, unsigned functions, unsigned decorations);

// Processes what the display sends (no input, no timers) until the window's
// pixels on the screen are those it paints, or the time is up; true when they
// are. A window that is mapped and exposed is not yet drawn: the content only
// counts once the server holds it.
bool WaitUntilOnScreen(QWidget* window, int limitMs);

} // namespace WindowSystem
