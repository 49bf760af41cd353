#pragma once

#include "controls/Control.h"

#include <QTimer>

// A timer with the framework's Enabled/Interval model; OnTimer runs on each tick.
// It is created disabled (every timer of the system is).
class TTimer : public QTimer
{
    Q_OBJECT
public:
    explicit TTimer(QObject* owner, const QString& name = QString());

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval(); }
    void SetInterval(int ms);

    TNotifyEvent OnTimer;

private:
    void Update();

    bool FEnabled = false;
};
