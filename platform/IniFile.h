#pragma once

#include <QString>
#include <QStringList>

#include "platform/Exception.h"

// Windows private-profile semantics over a Windows-1252 file: case-insensitive
// section and key names, values replaced where they stand, new keys at the end
// of their section, new sections at the end of the file, CRLF line ends, the
// untouched lines kept byte for byte. Every write is atomic and serialised
// across processes; a write that changes nothing leaves the file alone.

class EIniFileException : public Exception
{
public:
    using Exception::Exception;
};

class TIniFile
{
public:
    // Binds to a Windows-form path; nothing is read or checked.
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }

    // A key with an empty value exists; a line without '=' does not.
    bool ValueExists(const QString& section, const QString& key) const;
    bool SectionExists(const QString& section) const;
    void ReadSection(const QString& section, QStringList& keys) const;
    void ReadSections(QStringList& sections) const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // The whole text must be a signed 32-bit integer (decimal, or $/0x hex);
    // anything else, or a missing key, gives the default. Nothing is written.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Failures raise "Impossible d'écrire dans <file name>". So does, with the
    // reason after the file name, a name or value that would not read back as
    // written: a line break, a character outside Windows-1252, a key that is
    // empty, holds '=' or starts with '[' or ';', a section holding ']', a
    // name with a tab at either end.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value); // "1" / "0"
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

private:
    QString FFileName;
};
