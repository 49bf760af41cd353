#include "ui/Progress.h"

#include "tools/Utility.h"

#include <QCoreApplication>

QPointer<TFProgress> FProgress;

namespace {
std::function<bool()>& DebuggerProbe()
{
    static std::function<bool()> probe;
    return probe;
}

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
    if (UnderDebugger())
        return;
    CloseProgress();
    FProgress = new TFProgress(owner);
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
    FProgress->Show();
    QCoreApplication::processEvents();
}

void ShowWaitMessage(int maximum, const QString& message)
{
    ShowProgress(nullptr, message, QStringLiteral("Annulation en cours ..."), 0, maximum, false);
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
