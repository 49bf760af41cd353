/*
 * Builds the information window in code: a top band with a label, a group box holding the memo
 * that shows the text, and a bottom panel of three buttons. ShowMemoInfo creates a form, sets its
 * title, caption and text, runs it modally and destroys it. Saving goes through
 * ButtonSavetoFileClick, which asks for a name only once per window and keeps it. SaveLines then
 * encodes the memo's lines and replaces the file at the host form of that name.
 */
#include "ui/FMemoInfo.h"

#include "base/Cp1252.h"
#include "base/Exception.h"
#include "controls/SaveDialog.h"
#include "files/HostFile.h"
#include "files/WinPath.h"
#include "ui/SkinUnit.h"

#include <QFont>
#include <QPalette>
#include <cerrno>
#include <memory>

TFMemoInfo::TFMemoInfo(QObject* owner) : TForm(owner, QStringLiteral("FMemoInfo"))
{
    SetBorderStyle(bsSizeable);
    SetPosition(poScreenCenter);
    SetBounds(Left(), Top(), 640, 451);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    const int inner = ClientWidth();
    DisableAlign();
    PanelHaut = new TPanel(this, QStringLiteral("PanelHaut"));
    PanelHaut->SetBounds(0, 0, inner, 46);
    PanelHaut->SetAlign(alTop);
    LabelMessage = new TSkinLabel(PanelHaut, QStringLiteral("LabelMessage"));
    LabelMessage->SetBounds(48, 7, 337, 30);
    QFont labelFont(QStringLiteral("MS Sans Serif"));
    labelFont.setPointSizeF(9.75);
    LabelMessage->setFont(labelFont);

    GroupBox1 = new TGroupBox(this, QStringLiteral("GroupBox1"));
    // The height is what remains between the 46-pixel top band and the 36-pixel bottom panel;
    // alClient then keeps it filling that gap when the window is resized.
    GroupBox1->SetBounds(0, 46, inner, ClientHeight() - 46 - 36);
    GroupBox1->SetAlign(alClient);
    GroupBox1->SetCaption(QStringLiteral("Informations"));
    MemoInfos = new TMemo(GroupBox1, QStringLiteral("MemoInfos"));
    MemoInfos->SetAlign(alClient);
    QFont memoFont(QStringLiteral("Arial"));
    memoFont.setPixelSize(12);
    MemoInfos->setFont(memoFont);
    MemoInfos->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoInfos->Lines().Add(QString());
    // Until SetInfoTitle is called, the memo is named after the group box's default caption.
    MemoInfos->setAccessibleName(GroupBox1->Caption());

    Panel1 = new TPanel(this, QStringLiteral("Panel1"));
    Panel1->SetBounds(0, ClientHeight() - 36, inner, 36);
    Panel1->SetAlign(alBottom);
    // Each button sits at top 6, 25 pixels high, in the 36-pixel bottom panel; the save button
    // gets mrNone, so its own handler decides when the window closes.
    const auto button = [this](const char* name, int left, int width, const QString& caption, int result) {
        auto* b = new TButton(Panel1, QString::fromLatin1(name));
        b->SetBounds(left, 6, width, 25);
        b->SetCaption(caption);
        b->SetModalResult(result);
        return b;
    };
    Button1 = button("Button1", 8, 75, QStringLiteral("Fermer"), mrOk);
    Annuler = button("Annuler", 96, 75, QStringLiteral("Annuler"), mrCancel);
    ButtonSavetoFile =
        button("ButtonSavetoFile", 184, 145, QStringLiteral("Enregistrer dans un fichier"), mrNone);
    EnableAlign();

    SaveDialog = new TSaveDialog(this, QStringLiteral("SaveDialog"));

    Button1->OnClick = [this](QObject* sender) { Button1Click(sender); };
    Annuler->OnClick = [this](QObject* sender) { AnnulerClick(sender); };
    ButtonSavetoFile->OnClick = [this](QObject* sender) { ButtonSavetoFileClick(sender); };
}

void TFMemoInfo::SetInfoTitle(const QString& title)
{
    // A later non-empty title does not give the band its 46 pixels back.
    if (title.isEmpty())
        PanelHaut->SetHeight(0);
    GroupBox1->SetCaption(title);
    // What a screen reader calls the text: the title over it.
    MemoInfos->setAccessibleName(title.isEmpty() ? QStringLiteral("Informations") : title);
}

void TFMemoInfo::FormShow()
{
    // Without a skin the window keeps the palette and fonts the constructor set.
    ISkin* skin = SkinUnit::SkinObject();
    if (!skin)
        return;
    SkinUnit::ApplyElement(skin, this, TSkinElement::formEnfant);
    SkinUnit::SkinContainer(GroupBox1, 0);
    SkinUnit::SkinContainer(Panel1, 0);
    SkinUnit::SkinContainer(PanelHaut, 0);
    SkinUnit::ApplyElement(skin, PanelHaut, TSkinElement::BackGroundFormEnfant);
}

void TFMemoInfo::Button1Click(QObject*)
{
    Close();
}

void TFMemoInfo::AnnulerClick(QObject*)
{
    Close();
}

void TFMemoInfo::ButtonSavetoFileClick(QObject*)
{
    // The dialog is shown only while no name is kept; cancelling it leaves the name empty, so
    // nothing is written and the window still closes.
    if (FFileName.isEmpty() && SaveDialog->Execute())
        FFileName = SaveDialog->FileName();
    if (!FFileName.isEmpty())
        SaveLines(); // a failure leaves the window open, the name kept
    // Reached only when SaveLines did not throw, including when no name was ever chosen.
    Close();
}

// The lines as they stand, each ended by CR LF, in Windows-1252. The file is
// replaced whole or not at all: a failed save leaves the old one as it was. A
// file another user may have planted in a shared folder is refused, with the
// reason (HostFile::Location).
void TFMemoInfo::SaveLines()
{
    const QString host = WinPath::toHost(FFileName);
    const QByteArray bytes = Cp1252::encode(MemoInfos->Lines().Text());
    int error = 0;
    if (HostFile::writable(host, &error))
        error = HostFile::replace(host, bytes);
    else if (error == 0)
        error = EACCES;
    if (error != 0)
        throw Exception(QStringLiteral("Impossible d'enregistrer le fichier « %1 » : %2")
                            .arg(FFileName, HostFile::systemErrorText(error)));
}

void ShowMemoInfo(const QString& text, const QString& title, const QString& caption)
{
    // With no owner, the unique_ptr alone destroys the form, whether ShowModal returns or throws.
    const std::unique_ptr<TFMemoInfo> form(new TFMemoInfo(nullptr));
    form->SetInfoTitle(title);
    // An empty caption keeps the form's own caption.
    if (!caption.isEmpty())
        form->SetCaption(caption);
    form->MemoInfos->Lines().SetText(text);
    form->ShowModal();
}
