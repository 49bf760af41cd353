/*
 * Drives QTimer from an Enabled flag and an interval. The timer runs only while enabled with a
 * positive interval, and each timeout runs OnTimer, when one is set, through EventGuard::Run.
 */
#include "controls/Timer.h"

#include "controls/EventGuard.h"

TTimer::TTimer(QObject* owner, const QString& name) : QTimer(owner)
{
    setObjectName(name);
    setInterval(1000);
    connect(this, &QTimer::timeout, this, [this] {
        EventGuard::Run([this] {
            if (OnTimer)
                OnTimer(this);
        });
    });
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    Update();
}

void TTimer::SetInterval(int ms)
{
    // An unchanged interval returns early, so a running timer is not restarted.
    if (ms == interval())
        return;
    setInterval(ms);
    Update();
}

void TTimer::Update()
{
    if (FEnabled && interval() > 0)
        start();
    else
        stop();
}
