/*
 * Routes each modal show through one function. An interceptor may answer in place of the dialog.
 * Otherwise the oldest queued hook is scheduled on a zero timer, which fires inside the modal loop
 * that exec then starts.
 */
#include "controls/ModalSeam.h"

#include <QPointer>
#include <QTimer>
#include <deque>

namespace ModalSeam {

namespace {
std::deque<Hook>& hooks()
{
    static std::deque<Hook> queued;
    return queued;
}
Interceptor& interceptor()
{
    static Interceptor current;
    return current;
}
} // namespace

void queue(Hook hook) { hooks().push_back(std::move(hook)); }
int pending() { return int(hooks().size()); }
void clear() { hooks().clear(); }
void setInterceptor(Interceptor i) { interceptor() = std::move(i); }

int exec(QDialog& dialog)
{
    // An interceptor that returns no value declines, and the dialog is shown normally; a dialog it
    // answers leaves the hook queue untouched.
    if (interceptor()) {
        if (const std::optional<int> result = interceptor()(dialog))
            return *result;
    }
    if (!hooks().empty()) {
        Hook hook = std::move(hooks().front());
        hooks().pop_front();
        // The guard drops the hook if the dialog is destroyed before the timer fires.
        QPointer<QDialog> guard(&dialog);
        QTimer::singleShot(0, &dialog, [guard, hook = std::move(hook)] {
            if (guard)
                hook(*guard);
        });
    }
    return dialog.exec();
}

} // namespace ModalSeam
