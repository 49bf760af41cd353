/*
 * Keeps one installed window in a function-local static and routes each Show through it, falling
 * back to a qWarning when none is set.
 */
#include "config/MessageWindow.h"

#include <QtGlobal>

namespace MessageWindow {

namespace {
Window& installed()
{
    static Window window;
    return window;
}
} // namespace

void SetWindow(Window window)
{
    installed() = std::move(window);
}

void Show(const QString& text)
{
    if (const Window& window = installed())
        window(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

} // namespace MessageWindow
