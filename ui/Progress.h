#pragma once

#include "ui/FProgress.h"

#include <QPointer>
#include <QString>
#include <functional>

class QObject;

// The shared progress window: empty when there is none. Start-up may store a
// hidden window here; every ShowProgress replaces it. A window destroyed by its
// owner leaves it empty.
extern QPointer<TFProgress> FProgress;

// Replaces the shared window by a new, shown one (nothing while a debugger is
// attached). Equal minimum and maximum hide the bar.
void ShowProgress(QObject* owner, const QString& message, const QString& cancelText, int minimum, int maximum,
                  bool withCancel);
void ShowWaitMessage(int maximum, const QString& message);
void CloseProgress();
void SetProgressPosition(int value);
void StepProgress(int step, bool wrap);
bool ProgressCanceled();

namespace Progress {
// ShowWaitMessage for a job that lets the windows repaint between its steps:
// the wait window is then modal to the application, so that nothing else can
// be started from the other windows while it shows.
void ShowWaitMessageModal(int maximum, const QString& message);
// Tests decide whether a debugger counts as attached; empty restores the real test.
void SetDebuggerProbe(std::function<bool()> probe);
} // namespace Progress
