#include "files/IniFile.h"

#include "base/Cp1252.h"
#include "files/HostFile.h"
#include "files/TextLines.h"
#include "files/WinPath.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

namespace {

// The old framework reads through a buffer of 2048 characters.
constexpr qsizetype kMaxValue = 2047;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}
// Whole lines also lose vertical tabs at either end.
bool isLineBlank(QChar c)
{
    return isBlank(c) || c == u'\v';
}

QStringView trimmed(QStringView s, bool (*blank)(QChar) = isBlank)
{
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Names given by callers lose their spaces (only spaces) at either end.
QString spaceTrimmed(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One line of the file. Positions index the decoded text, which has exactly one
// character per byte of the file.
struct Line
{
    enum Kind { Blank, Section, Comment, Key, Other };
    Kind kind = Blank;
    qsizetype begin = 0;      // first character
    qsizetype contentEnd = 0; // before the line end
    qsizetype end = 0;        // after the line end
    qsizetype valueBegin = 0; // Key: just after the first '='
    QStringView name;         // Section, Key
    QStringView value;        // Key: without the blanks around it
};

struct Parsed
{
    QString text;
    std::vector<Line> lines;

    explicit Parsed(QString decoded) : text(std::move(decoded)) { split(); }

    // Index of the header of the first section of that name, or -1.
    qsizetype findSection(QStringView section) const
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Section && sameName(lines[i].name, section))
                return qsizetype(i);
        return -1;
    }

    // One past the last line of the section that starts at header.
    qsizetype sectionEnd(qsizetype header) const
    {
        qsizetype i = header + 1;
        while (i < qsizetype(lines.size()) && lines[size_t(i)].kind != Line::Section)
            ++i;
        return i;
    }

    qsizetype findKey(qsizetype header, QStringView key) const
    {
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (lines[size_t(i)].kind == Line::Key && sameName(lines[size_t(i)].name, key))
                return i;
        return -1;
    }

private:
    void split()
    {
        for (const TextLine& t : SplitTextLines(text)) {
            Line line;
            line.begin = t.begin;
            line.contentEnd = t.contentEnd;
            line.end = t.end;
            classify(line);
            lines.push_back(line);
        }
    }

    void classify(Line& line) const
    {
        const QStringView content = QStringView(text).mid(line.begin, line.contentEnd - line.begin);
        const QStringView t = trimmed(content, isLineBlank);
        if (t.isEmpty()) {
            line.kind = Line::Blank;
        } else if (t.front() == u'[') {
            // The name stops at the first ']'; without one it runs to the line end.
            const QStringView inner = t.mid(1);
            const qsizetype close = inner.indexOf(u']');
            line.kind = Line::Section;
            line.name = trimmed(close < 0 ? inner : inner.left(close));
        } else if (t.front() == u';') {
            line.kind = Line::Comment;
        } else if (const qsizetype eq = content.indexOf(u'='); eq >= 0) {
            line.kind = Line::Key;
            line.name = trimmed(trimmed(content.left(eq), isLineBlank));
            line.valueBegin = line.begin + eq + 1;
            line.value = trimmed(trimmed(content.mid(eq + 1), isLineBlank));
        } else {
            line.kind = Line::Other;
        }
    }
};

// A file that cannot be read reads as empty, as the platform's profile
// functions answer with the default. One that another program holds locked
// beyond some seconds, though, may be half-written: its defaults would later
// be written back over its values, so that fails.
Parsed load(const QString& fileName)
{
    QByteArray bytes;
    int error = 0;
    if (HostFile::read(WinPath::toHost(fileName), bytes, &error) != HostFile::ReadStatus::Ok) {
        if (error == EWOULDBLOCK)
            throw EIniFileException(
                QStringLiteral("Impossible de lire %1 (%2)").arg(fileName, HostFile::errorText(error)));
        bytes.clear();
    }
    QString text = Cp1252::decode(bytes);
    if (text.size() != bytes.size()) {
        // Cannot happen with a single-byte code page; keep one character per byte anyway.
        text = QString::fromLatin1(bytes);
    }
    return Parsed(std::move(text));
}

// One pair of matching quotes around the value is removed.
QString unquoted(QStringView v)
{
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v.left(kMaxValue).toString();
}

QString defaultValue(const QString& def)
{
    qsizetype e = def.size();
    while (e > 0 && def[e - 1] == u' ')
        --e;
    return def.left(qMin(e, kMaxValue));
}

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int d = -1;
    if (u >= u'0' && u <= u'9')
        d = u - u'0';
    else if (u >= u'a' && u <= u'f')
        d = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        d = u - u'A' + 10;
    return d < base ? d : -1;
}

// The whole text as a signed 32-bit integer: leading spaces, a sign, then
// decimal digits or '$' and hex digits; nothing after them.
std::optional<int> strToInt(const QString& s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && s[i] == u'$') {
        base = 16;
        ++i;
    }
    if (i >= n)
        return std::nullopt;
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const int d = digitValue(s[i], base);
        if (d < 0)
            return std::nullopt;
        magnitude = magnitude * base + d;
        if (magnitude > 2147483648LL)
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL)
        return std::nullopt;
    return int(value);
}

// Why a write cannot be stored so that it reads back as written, or nothing.
// Line breaks would split the line; a key with '=' or a leading '[' or ';',
// or a section with ']', would read back as something else.
QString unwritable(const QString& section, const QString& key, const QString* value)
{
    for (const QString* s : {&section, &key, value}) {
        if (!s)
            continue;
        for (QChar c : *s) {
            if (c == u'\r' || c == u'\n' || c == QChar(0))
                return QStringLiteral("saut de ligne ou caractère nul dans un nom ou une valeur");
        }
        if (!Cp1252::canEncode(*s)) {
            for (QChar c : *s)
                if (!Cp1252::canEncode(QString(c)))
                    return QStringLiteral("caractère sans équivalent en Windows-1252 : « %1 »").arg(c);
        }
    }
    // Lookups trim spaces only, the file's lines lose tabs too: a name with an
    // outer tab would be written again and again and never found.
    const auto outerBlank = [](const QString& n) {
        return !n.isEmpty() && (isLineBlank(n.front()) || isLineBlank(n.back()));
    };
    if (key.isEmpty() || key.contains(u'=') || key.startsWith(u'[') || key.startsWith(u';') ||
        outerBlank(key))
        return QStringLiteral("nom de clé invalide : « %1 »").arg(key);
    if (section.contains(u']') || outerBlank(section))
        return QStringLiteral("nom de section invalide : « %1 »").arg(section);
    return QString();
}

const QString kCrLf = QStringLiteral("\r\n");

QString lineEndIfMissing(const Line& line)
{
    return line.end == line.contentEnd ? kCrLf : QString();
}

using Edit = std::function<QString(const Parsed&)>;

// Runs one read-modify-write of the file under the lock of its directory, so
// that writers in other processes never lose each other's changes. A file
// that would come out byte-identical is left alone. No directory is created.
// Returns 0 or the errno of the failure.
int modify(const QString& fileName, const Edit& edit)
{
    // Reached once: what is locked, read and replaced is one file, whatever
    // another user does to the folders meanwhile.
    const HostFile::Location at(WinPath::toHost(fileName));
    HostFile::DirectoryLock lock(at);
    if (!lock.ok())
        return lock.error();
    int error = EACCES;
    if (!HostFile::writable(at, &error))
        return error;
    QByteArray bytes;
    const HostFile::ReadStatus status = HostFile::read(at, bytes, &error);
    if (status == HostFile::ReadStatus::Failed)
        return error;
    const Parsed p(Cp1252::decode(bytes));
    if (p.text.size() != bytes.size())
        return EILSEQ; // never rewrite a file we could not decode one byte per character
    const QString result = edit(p);
    if (status == HostFile::ReadStatus::Ok && result == p.text)
        return 0;
    bool encoded = false;
    const QByteArray out = Cp1252::encode(result, &encoded);
    return encoded ? HostFile::replace(at, out) : EILSEQ;
}

// "Impossible d'écrire dans <file>", with the reason when it says more than
// that the place cannot be written.
[[noreturn]] void raiseWriteFailure(const QString& fileName, int error)
{
    QString message = QStringLiteral("Impossible d'écrire dans ") + fileName;
    if (HostFile::worthExplaining(error))
        message += QStringLiteral(" (") + HostFile::errorText(error) + u')';
    if (HostFile::isRefusal(error))
        throw EIniFileRefused(message);
    throw EIniFileException(message);
}

// The value of an existing key replaced where it stands, or a new key line
// after the last key line of its section, or a new section at the end.
QString withValue(const Parsed& p, const QString& s, const QString& k, const QString& value)
{
    QString t = p.text;
    const qsizetype header = p.findSection(s);
    if (header < 0) {
        // A new section goes at the very end, without a blank line before it.
        if (!t.isEmpty() && !t.endsWith(u'\r') && !t.endsWith(u'\n'))
            t += kCrLf;
        return t + u'[' + s + u']' + kCrLf + k + u'=' + value + kCrLf;
    }
    if (const qsizetype at = p.findKey(header, k); at >= 0) {
        const Line& line = p.lines[size_t(at)];
        t.replace(line.valueBegin, line.contentEnd - line.valueBegin, value + lineEndIfMissing(line));
        return t;
    }
    // A new key follows the last key line of the section (so it comes
    // before comments that close the section), or the header.
    qsizetype after = header;
    const qsizetype end = p.sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i)
        if (p.lines[size_t(i)].kind == Line::Key)
            after = i;
    const Line& line = p.lines[size_t(after)];
    t.insert(line.end, lineEndIfMissing(line) + k + u'=' + value + kCrLf);
    return t;
}

// Whether the key exists by ValueExists' rule: unlike the key list, the test
// looks past a key line with an empty name, since a key judged missing gets
// its default written over the value it holds.
bool valueExists(const Parsed& p, const QString& section, const QString& key)
{
    const qsizetype header = p.findSection(spaceTrimmed(section));
    if (header < 0)
        return false;
    const qsizetype end = p.sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& line = p.lines[size_t(i)];
        if (line.kind == Line::Key && !line.name.isEmpty() && sameName(line.name, key))
            return true;
    }
    return false;
}

QString readString(const Parsed& p, const QString& section, const QString& key, const QString& def)
{
    const qsizetype header = p.findSection(spaceTrimmed(section));
    if (header < 0)
        return defaultValue(def);
    const qsizetype at = p.findKey(header, spaceTrimmed(key));
    if (at < 0)
        return defaultValue(def);
    return unquoted(p.lines[size_t(at)].value);
}

} // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

void TIniFile::ReadSection(const QString& section, QStringList& keys) const
{
    keys.clear();
    const Parsed p = load(FFileName);
    const qsizetype header = p.findSection(spaceTrimmed(section));
    if (header < 0)
        return;
    const qsizetype end = p.sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& line = p.lines[size_t(i)];
        if (line.kind != Line::Key)
            continue;
        // The name list ends at its first empty name: a key line "=x" hides
        // the keys after it.
        if (line.name.isEmpty())
            return;
        keys.append(line.name.toString());
    }
}

void TIniFile::ReadSections(QStringList& sections) const
{
    sections.clear();
    const Parsed p = load(FFileName);
    for (const Line& line : p.lines) {
        if (line.kind != Line::Section)
            continue;
        if (line.name.isEmpty())
            return;
        sections.append(line.name.toString());
    }
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return valueExists(load(FFileName), section, key);
}

bool TIniFile::SectionExists(const QString& section) const
{
    QStringList keys;
    ReadSection(section, keys);
    return !keys.isEmpty();
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    return readString(load(FFileName), section, key, def);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    QString s = ReadString(section, key, QString());
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X'))
        s = QStringLiteral("$") + s.mid(2);
    return strToInt(s).value_or(def);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString s = spaceTrimmed(section);
    const QString k = spaceTrimmed(key);
    if (const QString why = unwritable(s, k, &value); !why.isEmpty())
        throw EIniFileException(QStringLiteral("Impossible d'écrire dans %1 (%2)").arg(FFileName, why));
    if (const int error = modify(FFileName, [&](const Parsed& p) { return withValue(p, s, k, value); }))
        raiseWriteFailure(FFileName, error);
}

std::optional<QString> TIniFile::WriteStringIfMissing(const QString& section, const QString& key,
                                                      const QString& value)
{
    const QString s = spaceTrimmed(section);
    const QString k = spaceTrimmed(key);
    if (const QString why = unwritable(s, k, &value); !why.isEmpty())
        throw EIniFileException(QStringLiteral("Impossible d'écrire dans %1 (%2)").arg(FFileName, why));
    std::optional<QString> found;
    const int error = modify(FFileName, [&](const Parsed& p) {
        if (!valueExists(p, section, key))
            return withValue(p, s, k, value);
        found = readString(p, section, key, value);
        return p.text;
    });
    if (error)
        raiseWriteFailure(FFileName, error);
    return found;
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& section, const QString& key)
{
    const QString s = spaceTrimmed(section);
    const QString k = spaceTrimmed(key);
    // Like the old framework, a failed delete is not reported. On a missing
    // file it leaves an empty one, as the platform does.
    modify(FFileName, [&](const Parsed& p) {
        QString t = p.text;
        const qsizetype header = p.findSection(s);
        const qsizetype at = header < 0 ? -1 : p.findKey(header, k);
        if (at >= 0) {
            const Line& line = p.lines[size_t(at)];
            t.remove(line.begin, line.end - line.begin);
        }
        return t;
    });
}

void TIniFile::EraseSection(const QString& section)
{
    const QString s = spaceTrimmed(section);
    const int error = modify(FFileName, [&](const Parsed& p) {
        QString t = p.text;
        const qsizetype header = p.findSection(s);
        if (header < 0)
            return t;
        // The header and the key lines go; comments and other lines stay.
        for (qsizetype i = p.sectionEnd(header) - 1; i >= header; --i) {
            const Line& line = p.lines[size_t(i)];
            if (line.kind == Line::Key || line.kind == Line::Section)
                t.remove(line.begin, line.end - line.begin);
        }
        return t;
    });
    if (error)
        raiseWriteFailure(FFileName, error);
}
