/*
 * Emulates a Windows registry over REGEDIT4 text files, one store per root (user.reg or system.reg
 * under WinPath::root()). Every call reads and parses the whole file into Key and Value records;
 * nothing is cached between calls. Writes go through Private::update, which takes the directory
 * lock, reloads, applies a change, serialises the whole store and replaces the file atomically.
 * TRegistry itself only remembers the access mode, the root, and the currently open key path,
 * which later value calls resolve against. A damaged store raises ERegistryException, carrying its
 * line number where one is known, and is never rewritten.
 */
#include "platform/Registry.h"

#include <QDir>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/Cp1252.h"
#include "platform/HostFile.h"
#include "platform/WinPath.h"

namespace {

// One named value; an empty name is the default value, spelled '@'. Only data is written back.
// text and dword serve reads and comparisons, and an Other value is kept solely through data.
struct Value
{
    enum Kind { String, Dword, Other };
    QString name;
    Kind kind = String;
    QString text; // String
    quint32 dword = 0;
    QString data; // the data as the file spells it, after the '='
};

struct Key
{
    // An empty path is the root key itself.
    QString path; // below the root, without leading or trailing backslash
    std::vector<Value> values;

    // Name match ignores case; parse and write keep at most one value per name, so the first match
    // is the only one.
    Value* find(const QString& name)
    {
        for (Value& v : values)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
};

QString rootName(TRootKey root)
{
    return root == TRootKey::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                         : QStringLiteral("HKEY_LOCAL_MACHINE");
}

QString storePath(TRootKey root)
{
    return WinPath::root() +
           (root == TRootKey::CurrentUser ? QStringLiteral("/user.reg") : QStringLiteral("/system.reg"));
}

// Strips every leading and trailing backslash, so "\\Software\\X\\" gives "Software\\X"; inner
// backslashes are kept.
QString normalised(QString path)
{
    while (path.startsWith(u'\\'))
        path.remove(0, 1);
    while (path.endsWith(u'\\'))
        path.chop(1);
    return path;
}

bool samePath(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Inverse of quoted(): a backslash goes before each backslash and double quote, so a"b\c becomes
// a\"b\\c.
QString escaped(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    for (QChar c : s) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out;
}

// Line is 1-based; 0 means no line applies (a NUL byte in the file).
class DamagedStore : public std::exception
{
public:
    explicit DamagedStore(int line) : FLine(line) {}
    int Line() const { return FLine; }

private:
    int FLine;
};

// A quoted text at pos ("..." with \\ and \" escapes); pos moves past it.
QString quoted(const QString& s, qsizetype& pos, int lineNo)
{
    // Precondition: pos is on the opening quote.
    if (pos >= s.size() || s[pos] != u'"')
        throw DamagedStore(lineNo);
    QString out;
    for (++pos; pos < s.size(); ++pos) {
        const QChar c = s[pos];
        if (c == u'"') {
            ++pos;
            return out;
        }
        // A backslash takes the next character literally; a backslash with nothing after it is
        // kept and then fails for want of a closing quote.
        if (c == u'\\' && pos + 1 < s.size())
            ++pos;
        out += s[pos];
    }
    throw DamagedStore(lineNo);
}

// hex(1) and hex(2) hold text (plain and expandable strings) as bytes ending
// in a zero; the framework reads both as strings.
bool hexText(const QString& data, QString& text)
{
    const qsizetype colon = data.indexOf(u':');
    const QString kind = data.left(colon).toLower();
    if (kind != QLatin1String("hex(1)") && kind != QLatin1String("hex(2)"))
        return false;
    QByteArray bytes;
    for (const QString& part : data.mid(colon + 1).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint b = part.trimmed().toUInt(&ok, 16);
        if (!ok || b > 255)
            return false;
        bytes.append(char(b));
    }
    // The text ends at the first zero byte: "hex(1):41,42,00" gives "AB".
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    text = Cp1252::decode(bytes);
    return true;
}

std::vector<Key> parse(const QByteArray& bytes, const QString& root)
{
    // A NUL anywhere makes the whole store damaged, reported without a line.
    if (bytes.contains('\0'))
        throw DamagedStore(0);
    QString text = Cp1252::decode(bytes);
    // CRLF, lone CR and lone LF all end a line, so numbering matches any of them.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');

    std::vector<Key> keys;
    Key* current = nullptr;
    bool signature = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i) + 1;
        QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // The first line that is neither blank nor a comment must be exactly REGEDIT4.
        if (!signature) {
            if (line != QLatin1String("REGEDIT4"))
                throw DamagedStore(lineNo);
            signature = true;
            continue;
        }
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                throw DamagedStore(lineNo);
            const QString full = line.mid(1, line.size() - 2);
            // With root HKEY_CURRENT_USER, "[HKEY_CURRENT_USER\\Software]" gives path "Software",
            // while "[HKEY_CURRENT_USERX]" or a header under the other root is damaged.
            if (!full.startsWith(root, Qt::CaseInsensitive) ||
                (full.size() > root.size() && full[root.size()] != u'\\'))
                throw DamagedStore(lineNo);
            const QString path = normalised(full.mid(root.size()));
            current = nullptr;
            // Repeated headers for one path, in any case, merge into a single Key.
            for (Key& k : keys)
                if (samePath(k.path, path))
                    current = &k;
            if (!current) {
                keys.push_back(Key{path, {}});
                current = &keys.back();
            }
            continue;
        }
        // A value line before any header is damaged.
        if (!current)
            throw DamagedStore(lineNo);
        Value v;
        qsizetype pos = 0;
        if (line.startsWith(u'@'))
            pos = 1;
        else
            v.name = quoted(line, pos, lineNo);
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != u'=')
            throw DamagedStore(lineNo);
        ++pos;
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        QString data = line.mid(pos);
        // The quoted text must be the whole data; anything after the closing quote is damaged.
        if (data.startsWith(u'"')) {
            qsizetype p = 0;
            v.kind = Value::String;
            v.text = quoted(data, p, lineNo);
            if (!data.mid(p).trimmed().isEmpty())
                throw DamagedStore(lineNo);
            v.data = data.left(p);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6).trimmed();
            bool ok = false;
            v.dword = digits.toUInt(&ok, 16);
            if (!ok || digits.isEmpty() || digits.size() > 8 || digits.startsWith(u'+') ||
                digits.startsWith(u'-'))
                throw DamagedStore(lineNo);
            v.kind = Value::Dword;
            v.data = data;
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive) && data.contains(u':')) {
            // Binary and other kinds, possibly continued on the next lines.
            while (data.endsWith(u'\\')) {
                data.chop(1);
                if (++i >= lines.size())
                    throw DamagedStore(lineNo);
                data += lines[i].trimmed();
            }
            // After the first colon only hex digits, commas and spaces are allowed.
            for (QChar c : data.mid(data.indexOf(u':') + 1))
                if (!(c.isSpace() || c == u',' || (c.unicode() < 128 && isxdigit(c.unicode()))))
                    throw DamagedStore(lineNo);
            v.kind = hexText(data, v.text) ? Value::String : Value::Other;
            v.data = data;
        } else {
            throw DamagedStore(lineNo);
        }
        // A repeated name in one key keeps the first position but takes the later line's spelling
        // and data.
        if (Value* old = current->find(v.name))
            *old = v;
        else
            current->values.push_back(v);
    }
    if (!signature && !keys.empty())
        throw DamagedStore(1);
    return keys;
}

// Rebuilds the whole text with CRLF ends: the signature, a blank line before each key header, one
// line per value, and a final blank line. Comments and blank lines of the old file are not kept;
// keys without values still get a header. ok is false when some text has no Windows-1252 form.
QByteArray serialise(const std::vector<Key>& keys, const QString& root, bool* ok)
{
    QString out = QStringLiteral("REGEDIT4\r\n");
    for (const Key& k : keys) {
        out += QStringLiteral("\r\n[") + root + (k.path.isEmpty() ? QString() : u'\\' + k.path) +
               QStringLiteral("]\r\n");
        for (const Value& v : k.values) {
            out += v.name.isEmpty() ? QStringLiteral("@") : u'"' + escaped(v.name) + u'"';
            out += u'=' + v.data + QStringLiteral("\r\n");
        }
    }
    out += QStringLiteral("\r\n");
    return Cp1252::encode(out, ok);
}

QString damagedMessage(TRootKey root, int line)
{
    const QString file = QDir::toNativeSeparators(storePath(root));
    return line > 0 ? QStringLiteral(
                          "Le fichier de registre %1 est endommagé (ligne %2) ; il n'a pas été modifié.")
                          .arg(file)
                          .arg(line)
                    : QStringLiteral("Le fichier de registre %1 est endommagé ; il n'a pas été modifié.")
                          .arg(file);
}

} // namespace

// No keys are cached here: every operation reloads the file, so other processes' writes are seen.
struct TRegistry::Private
{
    Access access;
    TRootKey root = TRootKey::CurrentUser;
    bool open = false;
    QString current;

    // The keys of the store as the file holds them now. A missing store is empty.
    std::vector<Key> load(bool* readable = nullptr) const
    {
        QByteArray bytes;
        const HostFile::ReadStatus status = HostFile::read(storePath(root), bytes);
        if (readable)
            *readable = status != HostFile::ReadStatus::Failed;
        if (status != HostFile::ReadStatus::Ok)
            return {};
        try {
            return parse(bytes, rootName(root));
        } catch (const DamagedStore& e) {
            throw ERegistryException(damagedMessage(root, e.Line()));
        }
    }

    bool writable() const
    {
        // The folder is created first so that a store not yet there is judged as a new file in an
        // existing folder.
        QDir().mkpath(WinPath::root());
        return HostFile::writable(storePath(root));
    }

    // One read-modify-write of the store under its lock. The change returns
    // false when it leaves the keys as they were.
    template <typename Change> bool update(Change change) const
    {
        // Returns false when the lock cannot be had, the store is read-only or unreadable, the
        // text cannot be encoded, or the replace fails; a change that alters nothing counts as
        // success with no write. Loading only after the lock keeps concurrent writers from losing
        // each other's changes.
        const QString path = storePath(root);
        QDir().mkpath(WinPath::root());
        HostFile::DirectoryLock lock(path);
        if (!lock.ok() || !HostFile::writable(path))
            return false;
        bool readable = false;
        std::vector<Key> keys = load(&readable);
        if (!readable)
            return false;
        if (!change(keys))
            return true;
        bool encoded = false;
        const QByteArray bytes = serialise(keys, rootName(root), &encoded);
        return encoded && HostFile::replace(path, bytes) == 0;
    }

    // The returned reference points into the vector, and a later push_back may invalidate it.
    static Key& ensure(std::vector<Key>& keys, const QString& path)
    {
        for (Key& k : keys)
            if (samePath(k.path, path))
                return k;
        keys.push_back(Key{path, {}});
        return keys.back();
    }

    // A key also exists when only its descendants have headers: "Software" exists if "Software\\X"
    // is listed.
    static bool exists(const std::vector<Key>& keys, const QString& path)
    {
        if (path.isEmpty())
            return true;
        for (const Key& k : keys)
            if (samePath(k.path, path) || k.path.startsWith(path + u'\\', Qt::CaseInsensitive))
                return true;
        return false;
    }

    // A leading backslash starts from the root; otherwise the path is relative to the open key, or
    // to the root when no key is open.
    QString absolute(const QString& path) const
    {
        if (path.startsWith(u'\\') || !open || current.isEmpty())
            return normalised(path);
        return normalised(current + u'\\' + path);
    }

    // The current key's value, or none.
    std::optional<Value> value(const QString& name) const
    {
        // With no key open there is no value at all.
        if (!open)
            return std::nullopt;
        std::vector<Key> keys = load();
        for (Key& k : keys)
            if (samePath(k.path, current))
                if (const Value* v = k.find(name))
                    return *v;
        return std::nullopt;
    }

    void write(const QString& name, Value v)
    {
        const QString failure = QStringLiteral("Echec à la définition des données pour '%1'").arg(name);
        if (!open || access != Access::Full)
            throw ERegistryException(failure);
        // Name and text must survive a reload: no line break, no NUL, only Windows-1252. A dword's
        // text is empty and always passes.
        for (const QString& s : {name, v.text})
            if (s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0)) || !Cp1252::canEncode(s))
                throw ERegistryException(failure);
        v.name = name;
        const QString path = current;
        const bool written = update([&](std::vector<Key>& keys) {
            Key& k = ensure(keys, path);
            if (Value* old = k.find(name)) {
                // Dwords compare by number, so a stored "dword:a" and a written 10 are equal and
                // the file is left untouched; other kinds compare their spelled data.
                const bool same = old->kind == v.kind &&
                                  (v.kind == Value::Dword ? old->dword == v.dword : old->data == v.data);
                if (same)
                    return false;
                v.name = old->name; // the name keeps its first spelling
                *old = v;
            } else {
                k.values.push_back(v);
            }
            return true;
        });
        if (!written)
            throw ERegistryException(failure);
    }
};

TRegistry::TRegistry(Access access) : d(std::make_unique<Private>())
{
    d->access = access;
}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRootKey root)
{
    // The open key belongs to the old store, so it is closed before the root changes.
    CloseKey();
    d->root = root;
}

TRootKey TRegistry::RootKey() const
{
    return d->root;
}

// With Full access the store must be writable even to open an existing key. A missing key is
// created under the lock after rechecking, since another process may have made it in the meantime;
// finding it there then counts as success.
bool TRegistry::OpenKey(const QString& path, bool canCreate)
{
    const QString target = d->absolute(path);
    // A user who may only read the store cannot open its keys for full access.
    if (d->access == Access::Full && !d->writable())
        return false;
    bool readable = false;
    const std::vector<Key> keys = d->load(&readable);
    if (!readable)
        return false;
    if (!Private::exists(keys, target)) {
        // The path becomes a header line, so it must be encodable or serialise would fail.
        if (!canCreate || !Cp1252::canEncode(target))
            return false;
        const bool created = d->update([&](std::vector<Key>& now) {
            if (Private::exists(now, target))
                return false;
            Private::ensure(now, target);
            return true;
        });
        if (!created)
            return false;
    }
    d->open = true;
    d->current = target;
    return true;
}

void TRegistry::CloseKey()
{
    d->open = false;
    d->current.clear();
}

bool TRegistry::KeyExists(const QString& path)
{
    bool readable = false;
    const std::vector<Key> keys = d->load(&readable);
    // An unreadable store reports no key; a damaged one throws.
    return readable && Private::exists(keys, d->absolute(path));
}

bool TRegistry::ValueExists(const QString& name)
{
    return d->value(name).has_value();
}

QString TRegistry::ReadString(const QString& name)
{
    // A missing value, or no open key, gives an empty string; only a value of the wrong kind
    // throws.
    const std::optional<Value> v = d->value(name);
    if (!v)
        return QString();
    if (v->kind != Value::String)
        throw ERegistryException(QStringLiteral("Type de données incorrect pour '%1'").arg(name));
    return v->text;
}

int TRegistry::ReadInteger(const QString& name)
{
    const std::optional<Value> v = d->value(name);
    // Unlike ReadString, a missing value throws.
    if (!v || v->kind != Value::Dword)
        throw ERegistryException(QStringLiteral("Echec à l'obtention des données pour '%1'").arg(name));
    // The stored bits are read as signed: dword:ffffffff gives -1.
    return int(v->dword);
}

bool TRegistry::ReadBool(const QString& name)
{
    return ReadInteger(name) != 0;
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    Value v;
    v.kind = Value::String;
    v.text = value;
    // The data is spelled with escapes, so parsing it gives back the same text.
    v.data = u'"' + escaped(value) + u'"';
    d->write(name, v);
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    Value v;
    v.kind = Value::Dword;
    v.dword = quint32(value);
    // Eight lowercase hex digits; -1 is stored as dword:ffffffff.
    v.data = QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
    d->write(name, v);
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

bool TRegistry::DeleteValue(const QString& name)
{
    // The value is looked for on a load made before the lock, and again inside the change.
    if (!d->open || d->access != Access::Full || !d->value(name))
        return false;
    const QString path = d->current;
    return d->update([&](std::vector<Key>& keys) {
        for (Key& k : keys)
            if (samePath(k.path, path))
                for (auto it = k.values.begin(); it != k.values.end(); ++it)
                    if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
                        // Return right after erasing, since the iterator is no longer valid; a
                        // value gone in the meantime makes the change return false, so update
                        // reports success without writing.
                        k.values.erase(it);
                        return true;
                    }
        return false;
    });
}
