/*
 * Talks to the X server through Qt's xcb connection. RequestFrame writes a _MOTIF_WM_HINTS
 * property on a top-level window, and WaitUntilOnScreen processes events until a screen grab of
 * the window matches what the widget paints, or a deadline passes. Both first check IsX11, which
 * needs the xcb platform and a connection.
 */
#include "controls/WindowSystem.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace WindowSystem {

namespace {

xcb_connection_t* Connection()
{
    // Null when there is no application or the platform is not X11.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // Blocks for the reply; with only_if_exists 0, the server creates the atom if it has none of
    // that name.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    // The reply is allocated by xcb and must be freed by the caller.
    std::free(reply);
    return atom;
}

// The window's pixels as it paints them, and as the server holds them.
bool DrawnOnScreen(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    if (!handle || !handle->isExposed() || !window->screen())
        return false;
    window->repaint(); // into the backing store, which is flushed to the server
    const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown =
        window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // A failed grab gives a null image, which never counts as drawn; both images are converted to
    // RGB32 so the comparison is of pixels only.
    return !shown.isNull() && shown == painted;
}

} // namespace

bool IsX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && Connection();
}

void RequestFrame(QWidget* window, unsigned functions, unsigned decorations)
{
    if (!IsX11() || !window || !window->isWindow())
        return;
    xcb_connection_t* connection = Connection();
    const xcb_atom_t hints = Atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    constexpr uint32_t functionsSet = 0x1, decorationsSet = 0x2;
    // Five 32-bit fields: flags marking functions and decorations as set, the two masks, then
    // input mode and status left at 0.
    const uint32_t value[5] = {functionsSet | decorationsSet, functions, decorations, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), hints, hints, 32, 5,
                        value);
    xcb_flush(connection);
}

bool WaitUntilOnScreen(QWidget* window, int limitMs)
{
    if (!IsX11() || !window || !window->isVisible())
        return false;
    const QPointer<QWidget> alive(window); // what is processed may destroy it
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        // User input and timers are excluded, so no clicks or timer handlers run while waiting.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
        if (!alive || !alive->isVisible())
            return false;
        if (DrawnOnScreen(window))
            return true;
        // Checked after a comparison, so even a zero limit makes one attempt.
        if (deadline.hasExpired())
            return false;
        // A short pause between attempts keeps the loop from spinning while the server catches up.
        QThread::msleep(5);
    }
}

} // namespace WindowSystem
