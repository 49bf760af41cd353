#include "ui/Progress.h"

#include "controls/WindowSystem.h"
#include "tools/Utility.h"

#include <QCoreApplication>
#include <utility>

QPointer<TFProgress> FProgress;

namespace {
// How long a new window may take to reach the screen before the caller goes on anyway.
constexpr int ShowLimitMs = 800;

std::function<bool()>& DebuggerProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// The next window shown blocks the input of the others.
bool showModal = false;

bool UnderDebugger()
{
    return DebuggerProbe() ? DebuggerProbe()() : DebuggerPresent();
}
} // namespace

void Progress::SetDebuggerProbe(std::function<bool()> probe)
{
    DebuggerProbe() = std::move(probe);
}

void ShowProgress(QObject* owner, const QString& message, const QString& cancelText, int minimum, int maximum,
                  bool withCancel)
{
    const bool modal = std::exchange(showModal, false);
    if (UnderDebugger())
        return;
    CloseProgress();
    FProgress = new TFProgress(owner);
    if (modal)
        FProgress->setWindowModality(Qt::ApplicationModal);
    FProgress->SetMessageWait(message);
    FProgress->SetMessageCancel(cancelText);
    if (maximum == minimum) {
        FProgress->PanelProgress->SetVisible(false);
    } else {
        FProgress->ProgressBar->SetMin(minimum);
        FProgress->ProgressBar->SetMax(maximum);
        FProgress->ProgressBar->SetPosition(minimum);
    }
    if (!withCancel)
        FProgress->PanelCancel->SetVisible(false);
    try {
        FProgress->Show();
    } catch (...) {
        // Its styling failed: no half-made window stays behind as the shared one.
        CloseProgress();
        throw;
    }
    QCoreApplication::processEvents();
    // On a real display one round of events only starts the window on its way
    // (mapped, framed, exposed, drawn): the caller's work must not begin before
    // its text is on the screen, for the first step of that work may be long.
    WindowSystem::WaitUntilOnScreen(FProgress, ShowLimitMs);
}

void ShowWaitMessage(int maximum, const QString& message)
{
    ShowProgress(nullptr, message, QStringLiteral("Annulation en cours ..."), 0, maximum, false);
}

void Progress::ShowWaitMessageModal(int maximum, const QString& message)
{
    showModal = true;
    ShowWaitMessage(maximum, message);
}

void CloseProgress()
{
    delete FProgress.data();
    FProgress = nullptr;
}

void SetProgressPosition(int value)
{
    if (!FProgress)
        return;
    FProgress->ProgressBar->SetPosition(value);
    QCoreApplication::processEvents();
}

void StepProgress(int step, bool wrap)
{
    if (!FProgress)
        return;
    TProgressBar* bar = FProgress->ProgressBar;
    if (wrap && bar->Position() >= bar->Max())
        bar->SetPosition(0);
    SetProgressPosition(bar->Position() + step);
}

bool ProgressCanceled()
{
    return FProgress ? FProgress->FCanceled : false;
}
