/*
 * Wraps QProgressBar with a 0..100 range and hidden text, and reclamps the position after each
 * range change.
 */
#include "controls/ProgressBar.h"

#include <algorithm>

TProgressBar::TProgressBar(QWidget* parent, const QString& name) : QProgressBar(parent), TControl(this, name)
{
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void TProgressBar::SetMin(int value)
{
    const int position = Position();
    setRange(value, std::max(value, maximum()));
    SetPosition(position);
}

void TProgressBar::SetMax(int value)
{
    // The position is read first, then reapplied clamped: at 80 in 0..100, SetMax(50) gives 0..50
    // at 50.
    const int position = Position();
    setRange(std::min(value, minimum()), value);
    SetPosition(position);
}

void TProgressBar::SetPosition(int value)
{
    setValue(std::clamp(value, minimum(), maximum()));
}
