#pragma once

#include <QString>
#include <functional>

// The configuration store tells the operator about registry trouble in the
// suite's message window. The store shows no window itself: the program
// installs one here at start-up; until it does, the text goes to the standard
// error output.
namespace MessageWindow {

using Window = std::function<void(const QString& text)>;

void SetWindow(Window window);
// Shows the text and returns when the operator has closed the window.
void Show(const QString& text);

} // namespace MessageWindow
