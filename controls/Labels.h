#pragma once

#include "controls/Control.h"

#include <QLabel>

class TLabel : public QLabel, public TControl
{
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

private:
    QString FCaption;
};

// The skin engine's label: a text label of our own, wrapping its caption.
class TSkinLabel : public QLabel, public TControl
{
    Q_OBJECT
public:
    explicit TSkinLabel(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

private:
    QString FCaption;
};
