#pragma once

#include <QString>
#include <functional>

// Qt must never see an exception. An error that leaves an event handler (a
// click, a timer tick, a close request) is caught where the handler is called
// and handed to the application's error display, then the message loop goes
// on, as the window framework does. The application installs its error box
// here; until it does, the message goes to the standard error output.
namespace EventGuard {

using Handler = std::function<void(const QString& message)>;

void SetHandler(Handler handler);
// Reports the error in flight (call it from a catch block).
void HandleCurrentException();
// Runs a handler, reporting what leaves it.
void Run(const std::function<void()>& handler);

} // namespace EventGuard
