/*
 * Ties the Qt button kinds to the shared control part. A push button's click goes to its TForm
 * window's SetModalResult first, then runs OnClick inside EventGuard::Run. Check boxes and radio
 * buttons store the caption as given and display it through DisplayLines, so Caption still returns
 * the original line ends.
 */
#include "controls/Buttons.h"

#include "controls/EventGuard.h"

TButton::TButton(QWidget* parent, const QString& name) : QPushButton(parent), TControl(this, name)
{
    connect(this, &QPushButton::clicked, this, &TButton::Clicked);
}

void TButton::Clicked()
{
    if (FModalResult != mrNone)
        if (auto* form = dynamic_cast<TForm*>(window()))
            form->SetModalResult(FModalResult);
    EventGuard::Run([this] {
        if (OnClick)
            OnClick(this);
    });
}

TCheckBox::TCheckBox(QWidget* parent, const QString& name) : QCheckBox(parent), TControl(this, name) {}

void TCheckBox::SetCaption(const QString& caption)
{
    FCaption = caption;
    setText(DisplayLines(caption));
}

TRadioButton::TRadioButton(QWidget* parent, const QString& name) : QRadioButton(parent), TControl(this, name)
{
}

void TRadioButton::SetCaption(const QString& caption)
{
    FCaption = caption;
    setText(DisplayLines(caption));
}
