#pragma once

#include "base/Exception.h"

#include <QString>
#include <QStringList>
#include <optional>

// Windows private-profile semantics over a Windows-1252 file: case-insensitive
// section and key names, values replaced where they stand, new keys at the end
// of their section, new sections at the end of the file, CRLF line ends, the
// untouched lines kept byte for byte. Every write is atomic and serialised
// across processes; a write that changes nothing leaves the file alone.
// Readers take the lock of the file's folder shared, so that a file rewritten
// in place is never read half-written. A file that another user may have
// planted (a link in a folder others may write, see HostFile::Location) is
// never written and reads as a file that cannot be read: empty.

class EIniFileException : public Exception
{
public:
    using Exception::Exception;
};

// A write refused because the file may have been planted by another user.
class EIniFileRefused : public EIniFileException
{
public:
    using EIniFileException::EIniFileException;
};

class TIniFile
{
public:
    // Binds to a Windows-form path; nothing is read or checked.
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }

    // Reads fail only when another program holds the file's lock beyond some
    // seconds: "Impossible de lire <file name> (<reason>)".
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

    // Failures raise "Impossible d'écrire dans <file name>", followed by the
    // reason in brackets when it says more than that the file or its folder
    // cannot be written (a full disk, another program holding the lock beyond
    // some seconds, a file refused as planted). So does, with the reason, a name or value that would not
    // read back as written: a line break, a character outside Windows-1252, a
    // key that is empty, holds '=' or starts with '[' or ';', a section holding
    // ']', a name with a tab at either end.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value); // "1" / "0"
    // Writes the value unless the key exists (as ValueExists tells); the test
    // and the write hold one lock, so a value another process writes meanwhile
    // is never replaced. Returns the existing key's text (as ReadString reads
    // it with the value as default), or nothing when the value was written.
    std::optional<QString> WriteStringIfMissing(const QString& section, const QString& key,
                                                const QString& value);
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

private:
    QString FFileName;
};
