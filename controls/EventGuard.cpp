/*
 * Routes errors that leave event handlers to one replaceable reporter: Run calls a handler, and on
 * any exception HandleCurrentException turns it into a message for the installed handler, or for
 * qCritical while none is set.
 */
#include "controls/EventGuard.h"

#include "base/Exception.h"

#include <QtGlobal>
#include <exception>

namespace EventGuard {

namespace {
Handler& current()
{
    static Handler handler;
    return handler;
}

void report(const QString& message)
{
    if (current())
        current()(message);
    else
        qCritical("%s", qUtf8Printable(message));
}
} // namespace

void SetHandler(Handler handler)
{
    current() = std::move(handler);
}

void HandleCurrentException()
{
    try {
        // Rethrowing the exception in flight lets one catch chain sort it by type; with no
        // exception in flight, throw calls std::terminate.
        throw;
    } catch (const Exception& e) {
        report(e.Message());
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(QStringLiteral("Erreur inconnue"));
    }
}

void Run(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        HandleCurrentException();
    }
}

} // namespace EventGuard
