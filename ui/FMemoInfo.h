#pragma once

#include "controls/Controls.h"

#include <QString>

class TSaveDialog;

// The information window: a long text in an editable memo under a title, with
// a button that saves the text to a file. ShowMemoInfo makes one for a text,
// shows it modally and destroys it.
class TFMemoInfo : public TForm
{
    Q_OBJECT
public:
    explicit TFMemoInfo(QObject* owner = nullptr);

    TPanel* PanelHaut;
    TSkinLabel* LabelMessage;
    TGroupBox* GroupBox1;
    TMemo* MemoInfos;
    TPanel* Panel1;
    TButton* Button1;
    TButton* Annuler;
    TButton* ButtonSavetoFile;
    TSaveDialog* SaveDialog;

    // An empty title hides the top band; the group box takes its place.
    void SetInfoTitle(const QString& title);
    // The file chosen for saving in this window (Windows form), empty at first.
    const QString& FileName() const { return FFileName; }

    void Button1Click(QObject* Sender);
    void AnnulerClick(QObject* Sender);
    void ButtonSavetoFileClick(QObject* Sender);

protected:
    void FormShow() override;

private:
    void SaveLines();

    QString FFileName;
};

// Shows the text under the title (and the caption, when not empty) and
// returns when the operator has closed the window.
void ShowMemoInfo(const QString& text, const QString& title, const QString& caption = QString());
