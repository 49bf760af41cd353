#pragma once

#include "controls/Control.h"

#include <QProgressBar>

// The progress bar keeps its position inside Min..Max, as the framework's does
// (Qt would ignore a value out of range), and never refuses a range: a
// minimum above the maximum moves the maximum with it.
class TProgressBar : public QProgressBar, public TControl
{
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent, const QString& name = QString());

    int Min() const { return minimum(); }
    void SetMin(int value);
    int Max() const { return maximum(); }
    void SetMax(int value);
    int Position() const { return value(); }
    void SetPosition(int value);
};
