/*
 * Builds the progress window in code: a message panel filling the top, a bar panel and a cancel
 * panel docked at the bottom, and a one-second timer. The Progress functions create, fill, show
 * and delete it. The window itself only shows the cancel text, disables the button and sets
 * FCanceled when Annuler is clicked; ProgressCanceled reads that flag from the shared window.
 */
#include "ui/FProgress.h"

#include "ui/Progress.h"
#include "ui/SkinUnit.h"

#include <QFont>

TFProgress::TFProgress(QObject* owner) : TForm(owner, QStringLiteral("FProgress"))
{
    SetCaption(QStringLiteral("En cours"));
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    SetClientWidth(328);
    SetClientHeight(105);

    DisableAlign();
    PanelMessage = new TPanel(this, QStringLiteral("PanelMessage"));
    PanelMessage->SetBounds(0, 0, 328, 44);
    PanelMessage->SetAlign(alClient);
    PanelProgress = new TPanel(this, QStringLiteral("PanelProgress"));
    PanelProgress->SetBounds(0, 44, 328, 24);
    PanelProgress->SetAlign(alBottom);
    PanelCancel = new TPanel(this, QStringLiteral("PanelCancel"));
    PanelCancel->SetBounds(0, 68, 328, 37);
    PanelCancel->SetAlign(alBottom);

    SkinLabelMessage = new TSkinLabel(PanelMessage, QStringLiteral("SkinLabelMessage"));
    SkinLabelMessage->SetBounds(1, 8, 326, 37);
    SkinLabelMessage->SetAnchors(akAll);
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    SkinLabelMessage->setFont(bold);
    SkinLabelMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SkinLabelMessage->SetCaption(QStringLiteral("Message"));

    ProgressBar = new TProgressBar(PanelProgress, QStringLiteral("ProgressBar"));
    ProgressBar->SetBounds(8, 0, 310, 17);
    ProgressBar->SetAnchors(akAll);

    ButtonCancel = new TButton(PanelCancel, QStringLiteral("ButtonCancel"));
    ButtonCancel->SetBounds(118, 1, 86, 32);
    ButtonCancel->SetAnchors(0);
    ButtonCancel->SetCaption(QStringLiteral("Annuler"));
    EnableAlign();

    Timer1 = new TTimer(this, QStringLiteral("Timer1"));
    // Each tick advances the shared bar by one and wraps it at the maximum, so an empty-range bar
    // keeps moving.
    Timer1->SetInterval(1000);

    ButtonCancel->OnClick = [this](QObject* sender) { ButtonCancelClick(sender); };
    Timer1->OnTimer = [this](QObject* sender) { Timer1Timer(sender); };
}

bool TFProgress::Canceled() const
{
    // False when there is no shared window at all.
    return ProgressCanceled();
}

void TFProgress::SetMax(int value)
{
    ProgressBar->SetMax(value);
    // Equal bounds, e.g. 0 and 0, leave the timer as it was; 0 and 100 disable it, so from then on
    // the position moves only when the caller sets it.
    if (ProgressBar->Max() != ProgressBar->Min())
        Timer1->SetEnabled(false);
}

void TFProgress::ButtonCancelClick(QObject*)
{
    SkinLabelMessage->SetCaption(FMessageCancel);
    // Disabled so a second click changes nothing; the running operation learns of the cancel
    // through ProgressCanceled.
    ButtonCancel->SetEnabled(false);
    FCanceled = true;
}

void TFProgress::Timer1Timer(QObject*)
{
    // Acts on the shared FProgress: at or past the maximum the position first resets to 0, then
    // moves by 1.
    StepProgress(1, true);
}

void TFProgress::FormShow()
{
    ISkin* skin = SkinUnit::SkinObject();
    if (!skin)
        return;
    SkinUnit::ApplyElement(skin, this, TSkinElement::FormDialog);
    SkinUnit::ApplyElement(skin, ButtonCancel, TSkinElement::ButtonAnnuler);
    for (QWidget* w : {static_cast<QWidget*>(PanelCancel), static_cast<QWidget*>(PanelProgress),
                       static_cast<QWidget*>(PanelMessage), static_cast<QWidget*>(SkinLabelMessage)})
        SkinUnit::ApplyElement(skin, w, TSkinElement::PanelInvisible);
    // Schedules a repaint with the elements just applied.
    update();
}

// Only CloseProgress removes the window.
void TFProgress::FormClose(TCloseAction& Action)
{
    Action = caNone;
}
