/*
 * Shows one text in a small stay-on-top window with an OK button, and holds question-box controls
 * that start hidden. The constructor builds every control and wires its handlers. SetMessageText
 * then stores the text and lays the window out for its length. FormShow starts the auto-close
 * timer, hides OK when auto-closing and applies the skin object given through SetSkin. FormClose
 * keeps the window open while an answer is required and no button has been pressed.
 * ShowMessageWindow runs that whole sequence for one text and destroys the form when the modal
 * loop ends.
 */
#include "ui/ShowMessageForm.h"

#include "ui/FMemoInfo.h"
#include "ui/SkinUnit.h"

#include <QFont>
#include <algorithm>
#include <memory>

namespace {

// A pixel size rather than a point size, so the height in pixels is the one given.
QFont SansSerif(int pixelHeight)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(pixelHeight);
    return f;
}

} // namespace

TShowMessageForm::TShowMessageForm(QObject* owner) : TForm(owner, QStringLiteral("ShowMessageForm"))
{
    SetCaption(QStringLiteral("VerbaneCSv2"));
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    setFont(SansSerif(13));
    SetClientWidth(390);
    SetClientHeight(207);
    // These constraints bound the width that SetMessageText asks for with long texts.
    SetConstraints({380, 190, 600, 400});

    DisableAlign();
    // Buttons are 75 by 25 and anchored to the bottom, so they follow the bottom edge when
    // SetMessageText makes the window taller.
    const auto button = [this](const char* name, int left, int top, const QString& caption, int result) {
        auto* b = new TButton(this, QString::fromLatin1(name));
        b->SetBounds(left, top, 75, 25);
        b->SetAnchors(akLeft | akBottom);
        b->SetCaption(caption);
        b->SetModalResult(result);
        return b;
    };
    BtnOK = button("BtnOK", 12, 174, QStringLiteral("OK"), mrOk);

    SkinLabel1 = new TSkinLabel(this, QStringLiteral("SkinLabel1"));
    SkinLabel1->SetBounds(11, 16, 369, 114);
    SkinLabel1->SetAnchors(akLeft | akTop | akRight);
    QFont labelFont(QStringLiteral("MS Sans Serif"));
    labelFont.setPointSizeF(9.75);
    SkinLabel1->setFont(labelFont);

    BtnNo = button("BtnNo", 96, 174, QStringLiteral("Non"), mrNo);
    BtnNo->SetVisible(false);
    BtnCancel = button("BtnCancel", 180, 174, QStringLiteral("Annuler"), mrCancel);
    BtnCancel->SetVisible(false);

    Panel1 = new TPanel(this, QStringLiteral("Panel1"));
    Panel1->SetBounds(6, 8, 374, 113);
    Panel1->SetAnchors(akLeft | akTop | akRight);
    Panel1->setFont(SansSerif(13));
    Panel1->SetVisible(false);

    RadioGroup = new TRadioGroup(this, QStringLiteral("RadioGroup"));
    RadioGroup->SetBounds(112, 121, 153, 46);
    RadioGroup->SetAnchors(akLeft | akBottom);
    RadioGroup->setFont(SansSerif(16));
    RadioGroup->SetColumns(2);
    RadioGroup->SetItems({QStringLiteral("oui"), QStringLiteral("non")});
    // Item 1, "non", starts selected.
    RadioGroup->SetItemIndex(1);
    RadioGroup->SetVisible(false);

    btnAides = button("btnAides", 288, 172, QStringLiteral("Aide"), mrNone);
    btnAides->SetVisible(false);

    RadioGroupChoose = new TRadioGroup(this, QStringLiteral("RadioGroupChoose"));
    RadioGroupChoose->SetBounds(8, 69, 97, 100);
    RadioGroupChoose->SetAnchors(akLeft | akTop | akBottom);
    RadioGroupChoose->setFont(SansSerif(13));
    RadioGroupChoose->SetVisible(false);
    EnableAlign();

    Timer1 = new TTimer(this, QStringLiteral("Timer1"));
    // Timer1 closes the window two seconds after FormShow enables it, which happens only with
    // AutoClose set. TimerMsg copies the stored text into the label once and disables itself;
    // nothing here enables it.
    Timer1->SetInterval(2000);
    TimerMsg = new TTimer(this, QStringLiteral("TimerMsg"));
    TimerMsg->SetInterval(10);

    // The modal results set on the buttons end the modal loop; BtnClick only records that one was
    // pressed, for FormClose.
    const auto click = [this](QObject* sender) { BtnClick(sender); };
    BtnOK->OnClick = click;
    BtnNo->OnClick = click;
    BtnCancel->OnClick = click;
    btnAides->OnClick = [this](QObject* sender) { btnAidesClick(sender); };
    RadioGroupChoose->OnClick = [this](QObject* sender) { RadioGroupChooseClick(sender); };
    Timer1->OnTimer = [this](QObject* sender) { Timer1Timer(sender); };
    TimerMsg->OnTimer = [this](QObject* sender) { TimerMsgTimer(sender); };
}

void TShowMessageForm::SetMessageText(const QString& text)
{
    FMessageText = text;
    const int length = int(text.size());
    // Up to 300 characters the text goes in the label. Longer text goes in Panel1, and the label
    // keeps its previous caption. Example: 500 characters asks for a width of max(Width, 250) and
    // adds (500 - 400) / 2 = 50 pixels of height; Panel1 is then 85 pixels shorter than the
    // window.
    if (length <= 300) {
        SkinLabel1->SetCaption(text);
        return;
    }
    Panel1->SetVisible(true);
    Panel1->SetCaption(text);
    SetWidth(std::max(Width(), length / 2)); // the constraints cap it
    Panel1->SetWidth(Width() - 10);
    if (length > 400) {
        SetHeight(Height() + (length - 400) / 2);
        Panel1->SetHeight(Height() - 85);
    }
}

void TShowMessageForm::FormShow()
{
    if (FAutoClose)
        Timer1->SetEnabled(true);
    BtnOK->SetVisible(!FAutoClose);
    // The panels and radio groups are set to PanelInvisible after the container pass, so this
    // overrides the looks the pass gave them.
    if (FSkin) {
        SkinUnit::ApplyElement(FSkin, this, TSkinElement::FormDialog);
        SkinUnit::SkinContainer(this, 0);
        for (QWidget* w : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(RadioGroup),
                           static_cast<QWidget*>(RadioGroupChoose)})
            SkinUnit::ApplyElement(FSkin, w, TSkinElement::PanelInvisible);
    }
    // Panel1's caption is set again on every show from the stored text.
    Panel1->SetCaption(FMessageText);
    if (FFocusYesNo)
        RadioGroup->setFocus();
}

void TShowMessageForm::FormClose(TCloseAction& Action)
{
    // caNone keeps the window open until one of the buttons has been pressed.
    if (FAnswerRequired && !FButtonClicked) {
        Action = caNone;
        ShowMessageWindow(QStringLiteral("Choisissez une réponse "));
    }
}

void TShowMessageForm::BtnClick(QObject*)
{
    FButtonClicked = true;
}

void TShowMessageForm::Timer1Timer(QObject*)
{
    Close();
}

void TShowMessageForm::TimerMsgTimer(QObject*)
{
    TimerMsg->SetEnabled(false);
    SkinLabel1->SetCaption(FMessageText);
}

void TShowMessageForm::btnAidesClick(QObject*)
{
    // An empty help text does nothing.
    if (!FHelpText.isEmpty())
        ShowMemoInfo(FHelpText, QStringLiteral("Aides"));
}

void TShowMessageForm::RadioGroupChooseClick(QObject*)
{
    SetModalResult(mrOk);
}

void ShowMessageWindow(const QString& text)
{
    // The form has no owner; the unique_ptr destroys it once ShowModal returns.
    const std::unique_ptr<TShowMessageForm> form(new TShowMessageForm(nullptr));
    form->SetMessageText(text);
    form->BtnOK->SetLeft(145);
    if (ISkin* skin = SkinUnit::SkinObject())
        form->SetSkin(skin);
    form->ShowModal();
}
