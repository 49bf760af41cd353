#pragma once

#include "controls/Controls.h"

#include <QString>

class ISkin;

// The suite's own message box: "VerbaneCSv2", always on top, a text and an OK
// button. The question-box controls and options exist but start off.
class TShowMessageForm : public TForm
{
    Q_OBJECT
public:
    explicit TShowMessageForm(QObject* owner = nullptr);

    TButton* BtnOK;
    TSkinLabel* SkinLabel1;
    TButton* BtnNo;
    TButton* BtnCancel;
    TPanel* Panel1;
    TRadioGroup* RadioGroup;
    TButton* btnAides;
    TRadioGroup* RadioGroupChoose;
    TTimer* Timer1;
    TTimer* TimerMsg;

    // Stores the text and lays the window out for its length.
    void SetMessageText(const QString& text);
    const QString& MessageText() const { return FMessageText; }
    // A close request, through FormClose.
    Q_INVOKABLE void CloseForm() { Close(); }

    bool ButtonClicked() const { return FButtonClicked; }
    bool FocusYesNo() const { return FFocusYesNo; }
    void SetFocusYesNo(bool v) { FFocusYesNo = v; }
    const QString& HelpText() const { return FHelpText; }
    void SetHelpText(const QString& v) { FHelpText = v; }
    bool AutoClose() const { return FAutoClose; }
    void SetAutoClose(bool v) { FAutoClose = v; }
    bool AnswerRequired() const { return FAnswerRequired; }
    void SetAnswerRequired(bool v) { FAnswerRequired = v; }
    // The skin object this window is styled with when shown; none by default.
    ISkin* Skin() const { return FSkin; }
    void SetSkin(ISkin* skin) { FSkin = skin; }

    void BtnClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void TimerMsgTimer(QObject* Sender);
    // Shows HelpText in the information memo window under the title "Aides".
    void btnAidesClick(QObject* Sender);
    void RadioGroupChooseClick(QObject* Sender);

protected:
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;

private:
    QString FMessageText;
    bool FButtonClicked = false;
    bool FFocusYesNo = false;
    QString FHelpText;
    ISkin* FSkin = nullptr;
    bool FAutoClose = false;
    bool FAnswerRequired = false;
};

// Shows the text in a message window and returns when the operator closed it.
void ShowMessageWindow(const QString& text);
