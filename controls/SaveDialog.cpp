/*
 * Runs Qt's own file dialog for saving, labelled in French. It starts from the current FileName,
 * converted to a host path, and on acceptance stores the first selected file, converted back with
 * WinPath::fromHost.
 */
#include "controls/SaveDialog.h"

#include "controls/ModalSeam.h"
#include "files/WinPath.h"

#include <QFileDialog>
#include <QFileInfo>

TSaveDialog::TSaveDialog(QObject* owner, const QString& name) : QObject(owner)
{
    setObjectName(name);
}

bool TSaveDialog::Execute()
{
    // Over its window, which is modal too.
    QWidget* window = qobject_cast<QWidget*>(parent());
    // Parented to the owner's top-level window when the owner is a widget, otherwise without a
    // parent.
    QFileDialog dialog(window ? window->window() : nullptr);
    dialog.setObjectName(objectName());
    // Qt's own dialog instead of the platform's, so the label texts set below take effect.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // No overwrite question: an existing file is returned as chosen.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The system's own words for a French operator.
    dialog.setWindowTitle(QStringLiteral("Enregistrer sous"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Enregistrer dans :"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nom du fichier :"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Type :"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Enregistrer"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annuler"));
    if (!FFileName.isEmpty()) {
        const QFileInfo current(WinPath::toHost(FFileName));
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
    }
    if (ModalSeam::exec(dialog) != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with no selection, or an empty one, counts as cancelled and leaves
    // FileName unchanged.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    FFileName = WinPath::fromHost(chosen.first());
    return true;
}
