#pragma once

#include "controls/Form.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

// The buttons: push buttons, check boxes, and the radio buttons a radio group
// is made of.

// A push button. A click first hands its ModalResult (when not mrNone) to its
// window, then runs OnClick.
class TButton : public QPushButton, public TControl
{
    Q_OBJECT
public:
    explicit TButton(QWidget* parent, const QString& name = QString());

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result) { FModalResult = result; }

    TNotifyEvent OnClick;

private:
    void Clicked();

    int FModalResult = mrNone;
};

class TCheckBox : public QCheckBox, public TControl
{
    Q_OBJECT
public:
    explicit TCheckBox(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

private:
    QString FCaption;
};

class TRadioButton : public QRadioButton, public TControl
{
    Q_OBJECT
public:
    explicit TRadioButton(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

private:
    QString FCaption;
};
