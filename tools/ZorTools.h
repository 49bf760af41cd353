#pragma once

#include <QString>

// The tool unit's file helpers (used by the text log file when it archives).

// The name placed in the directory with the directory's own separator.
QString JoinPath(const QString& directory, const QString& name);
// Copies a file; raises Exception with the system's error text on failure.
void CopyFileOrRaise(const QString& source, const QString& target, bool overwrite);
// Size in bytes; 0 when the file cannot be opened exclusively or measured.
qint64 FileSizeOf(const QString& path);
