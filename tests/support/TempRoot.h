#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "files/WinPath.h"

// Small file helpers for tests working under the per-process <root>.
namespace TestFiles {

inline QString root() { return WinPath::root(); }

// Writes raw bytes to a host path, creating the directories on the way.
inline void writeBytes(const QString& hostPath, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(hostPath).absolutePath());
    QFile f(hostPath);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray readBytes(const QString& hostPath)
{
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace TestFiles
