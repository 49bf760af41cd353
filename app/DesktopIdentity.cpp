#include "app/DesktopIdentity.h"

#include <QApplication>
#include <QIcon>

namespace DesktopIdentity {

QString DesktopFileName()
{
    return QStringLiteral("verbanecsv2-portes-monnaies");
}

QString WindowClass()
{
    return QStringLiteral("CreationPortesMonnaies");
}

void Apply()
{
    QGuiApplication::setApplicationName(WindowClass());
    QGuiApplication::setDesktopFileName(DesktopFileName());
    // The sizes drawn from the icon's drawing at build time, so that no
    // image plugin is needed to read them.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

} // namespace DesktopIdentity
