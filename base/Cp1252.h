#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252 at every byte boundary (ini and registry files, logs, database text).
namespace Cp1252 {

QString decode(const QByteArray& bytes);

// Characters that Windows-1252 cannot hold become '?'; `ok` (when given) tells
// whether every character could be encoded.
QByteArray encode(const QString& text, bool* ok = nullptr);

// True when every character of the text has a Windows-1252 byte.
bool canEncode(const QString& text);

// Appends the text's bytes to `out`, the same bytes as encode() gives, without
// its per-call setup: for writers that encode many short texts (log lines).
void append(QByteArray& out, QStringView text);

} // namespace Cp1252
