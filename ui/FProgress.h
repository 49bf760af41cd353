#pragma once

#include "controls/Controls.h"

#include <QString>

// The small always-on-top window that says a long operation is running: a
// message, optionally a bar, optionally a cancel button. Callers reach it
// through the Progress operations (ui/Progress.h), never hold it themselves.
class TFProgress : public TForm
{
    Q_OBJECT
    Q_PROPERTY(QString MessageWait READ MessageWait WRITE SetMessageWait)
    Q_PROPERTY(QString MessageCancel READ MessageCancel WRITE SetMessageCancel)
    Q_PROPERTY(bool Canceled READ Canceled WRITE SetCanceled)
public:
    explicit TFProgress(QObject* owner = nullptr);

    TPanel* PanelMessage;
    TSkinLabel* SkinLabelMessage;
    TPanel* PanelProgress;
    TProgressBar* ProgressBar;
    TPanel* PanelCancel;
    TButton* ButtonCancel;
    TTimer* Timer1;

    QString MessageWait() const { return SkinLabelMessage->Caption(); }
    void SetMessageWait(const QString& text) { SkinLabelMessage->SetCaption(text); }
    const QString& MessageCancel() const { return FMessageCancel; }
    void SetMessageCancel(const QString& text) { FMessageCancel = text; }
    // Reads the shared window's flag, whichever window it is read on.
    bool Canceled() const;
    void SetCanceled(bool canceled) { FCanceled = canceled; }
    // Write-only: the bar maximum; a real range stops the endless indicator.
    void SetMax(int value);

    void ButtonCancelClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);

protected:
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;

private:
    friend bool ProgressCanceled();

    QString FMessageCancel;
    bool FCanceled = false;
};
