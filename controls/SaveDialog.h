#pragma once

#include <QObject>
#include <QString>

class QFileDialog;

// The framework's save-file dialog: a component of its window that runs the
// file dialog modally (through ModalSeam, so tests answer it) and keeps the
// chosen file. FileName is a Windows-form path (Z:\... for a host file).
// Like the framework's plain dialog it does not ask before an existing file is
// chosen: the caller replaces it.
class TSaveDialog : public QObject
{
    Q_OBJECT
public:
    explicit TSaveDialog(QObject* owner, const QString& name = QString());

    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& fileName) { FFileName = fileName; }

    // Shows the dialog; true when the operator confirmed a file, which then
    // is FileName. A cancelled dialog leaves FileName as it was.
    bool Execute();

private:
    QString FFileName;
};
