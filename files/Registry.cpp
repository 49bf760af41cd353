#include "files/Registry.h"

#include "base/Cp1252.h"
#include "files/HostFile.h"
#include "files/MachineLayout.h"
#include "files/TextLines.h"
#include "files/WinPath.h"

#include <QDir>
#include <cctype>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

namespace {

struct Value
{
    enum Kind { String, Dword, Other };
    QString name;
    Kind kind = String;
    QString text; // String
    quint32 dword = 0;
    QString data; // the data as the file spells it, after the '='
};

// Where a value stands in the file: its lines (a hex value may go on over
// several) and where its data starts.
struct Place
{
    int firstLine = 0;
    int lastLine = 0;
    qsizetype dataBegin = 0;
};

struct Key
{
    QString path; // below the root, without leading or trailing backslash
    std::vector<Value> values;
    // Where each value was last given (a later line wins, as an import does),
    // and every line that gives it.
    std::vector<Place> places;
    std::vector<std::vector<Place>> allPlaces;
    int lastLine = 0; // the last value line (or header) of the key's last block

    Value* find(const QString& name)
    {
        for (Value& v : values)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
    qsizetype indexOf(const QString& name) const
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return qsizetype(i);
        return -1;
    }
};

QString rootName(TRootKey root)
{
    return root == TRootKey::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                         : QStringLiteral("HKEY_LOCAL_MACHINE");
}

QString storePath(TRootKey root)
{
    return TRegistry::StoreFile(root);
}

// The machine store of a machine-wide installation is the package's, in a
// folder the package made for the installation's group.
bool machineWide(TRootKey root)
{
    return root == TRootKey::LocalMachine && MachineLayout::InUse();
}

// <root> is made private to the user when the program creates it: the
// machine store holds passwords.
int makeStoreFolder(TRootKey root)
{
    return machineWide(root) ? 0 : HostFile::makePrivateDirectory(WinPath::root());
}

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
    if (pos >= s.size() || s[pos] != u'"')
        throw DamagedStore(lineNo);
    QString out;
    for (++pos; pos < s.size(); ++pos) {
        const QChar c = s[pos];
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c == u'\\' && pos + 1 < s.size())
            ++pos;
        out += s[pos];
    }
    throw DamagedStore(lineNo);
}

// The bytes of a hex(...) value, or nothing when a part is not a byte.
std::optional<QByteArray> hexBytes(const QString& data)
{
    QByteArray bytes;
    for (const QString& part : data.mid(data.indexOf(u':') + 1).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint b = part.trimmed().toUInt(&ok, 16);
        if (!ok || b > 255)
            return std::nullopt;
        bytes.append(char(b));
    }
    return bytes;
}

// hex(1) and hex(2) hold text (plain and expandable strings) as bytes ending
// in a zero, which the framework reads as strings; hex(4) is a 32-bit integer,
// low byte first, as a dword: line.
void readHexKind(const QString& data, Value& v)
{
    v.kind = Value::Other;
    const QString kind = data.left(data.indexOf(u':')).toLower();
    const std::optional<QByteArray> bytes = hexBytes(data);
    if (!bytes)
        return;
    if (kind == QLatin1String("hex(1)") || kind == QLatin1String("hex(2)")) {
        QByteArray text = *bytes;
        if (const qsizetype zero = text.indexOf('\0'); zero >= 0)
            text.truncate(zero);
        v.kind = Value::String;
        v.text = Cp1252::decode(text);
    } else if (kind == QLatin1String("hex(4)") && bytes->size() == 4) {
        v.kind = Value::Dword;
        v.dword = quint32(quint8(bytes->at(0))) | quint32(quint8(bytes->at(1))) << 8 |
                  quint32(quint8(bytes->at(2))) << 16 | quint32(quint8(bytes->at(3))) << 24;
    }
}

// The store as its text: every line kept as it stands, so that a change
// touches only the lines of the value or key it changes, and comments, blank
// lines, spellings and the order of keys and values stay.
struct Store
{
    using Line = TextLine;
    QString text;
    std::vector<Line> lines;
    bool signature = false;
    std::vector<Key> keys;

    Store() = default;
    Store(QString decoded, const QString& root) : text(std::move(decoded)) { parse(root); }

    Key* key(const QString& path)
    {
        for (Key& k : keys)
            if (samePath(k.path, path))
                return &k;
        return nullptr;
    }

private:
    void split() { lines = SplitTextLines(text); }

    QString content(size_t i) const { return text.mid(lines[i].begin, lines[i].contentEnd - lines[i].begin); }

    void parse(const QString& root)
    {
        split();
        Key* current = nullptr;
        for (size_t i = 0; i < lines.size(); ++i) {
            const int lineNo = int(i) + 1;
            const QString raw = content(i);
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u';'))
                continue;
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
                if (!full.startsWith(root, Qt::CaseInsensitive) ||
                    (full.size() > root.size() && full[root.size()] != u'\\'))
                    throw DamagedStore(lineNo);
                const QString path = normalised(full.mid(root.size()));
                current = key(path);
                if (!current) {
                    keys.push_back(Key{path, {}, {}, {}, 0});
                    current = &keys.back();
                }
                current->lastLine = int(i);
                continue;
            }
            if (!current)
                throw DamagedStore(lineNo);
            Value v;
            Place place;
            place.firstLine = int(i);
            const qsizetype indent = raw.indexOf(line.front());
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
            place.dataBegin = lines[i].begin + indent + pos;
            QString data = line.mid(pos);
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
                    data += content(i).trimmed();
                }
                for (QChar c : data.mid(data.indexOf(u':') + 1))
                    if (!(c.isSpace() || c == u',' || (c.unicode() < 128 && isxdigit(c.unicode()))))
                        throw DamagedStore(lineNo);
                readHexKind(data, v);
                v.data = data;
            } else {
                throw DamagedStore(lineNo);
            }
            place.lastLine = int(i);
            current->lastLine = int(i);
            if (const qsizetype at = current->indexOf(v.name); at >= 0) {
                current->values[size_t(at)] = v;
                current->places[size_t(at)] = place;
                current->allPlaces[size_t(at)].push_back(place);
            } else {
                current->values.push_back(v);
                current->places.push_back(place);
                current->allPlaces.push_back({place});
            }
        }
        if (!signature && !keys.empty())
            throw DamagedStore(1);
    }
};

const QString kCrLf = QStringLiteral("\r\n");

Store parseStore(const QByteArray& bytes, const QString& root)
{
    if (bytes.contains('\0'))
        throw DamagedStore(0);
    QString text = Cp1252::decode(bytes);
    if (text.size() != bytes.size())
        throw DamagedStore(0);
    return Store(std::move(text), root);
}

QString valueLine(const Value& v)
{
    return (v.name.isEmpty() ? QStringLiteral("@") : u'"' + escaped(v.name) + u'"') + u'=' + v.data;
}

// The changes, each made on the text where it stands; the caller parses again
// between two of them.
QString withSignature(const Store& s)
{
    return s.signature ? s.text : QStringLiteral("REGEDIT4") + kCrLf + s.text;
}

// A new key at the end, after a blank line, and a blank line after it as an
// export has.
QString withKey(const Store& s, const QString& root, const QString& path)
{
    QString t = s.text;
    if (!t.isEmpty() && !t.endsWith(u'\r') && !t.endsWith(u'\n'))
        t += kCrLf;
    if (s.lines.empty() || !s.text.mid(s.lines.back().begin, s.lines.back().contentEnd - s.lines.back().begin)
                                .trimmed()
                                .isEmpty())
        t += kCrLf;
    return t + u'[' + root + (path.isEmpty() ? QString() : u'\\' + path) + u']' + kCrLf + kCrLf;
}

QString lineEndIfMissing(const Store::Line& line)
{
    return line.end == line.contentEnd ? kCrLf : QString();
}

// The value replaced where it was last given (its name keeps the spelling
// there), or added after the last value of the key.
QString withValue(const Store& s, const Key& k, const Value& v)
{
    QString t = s.text;
    if (const qsizetype at = k.indexOf(v.name); at >= 0) {
        const Place& place = k.places[size_t(at)];
        const Store::Line& last = s.lines[size_t(place.lastLine)];
        t.replace(place.dataBegin, last.contentEnd - place.dataBegin, v.data + lineEndIfMissing(last));
        return t;
    }
    const Store::Line& after = s.lines[size_t(k.lastLine)];
    t.insert(after.end, lineEndIfMissing(after) + valueLine(v) + kCrLf);
    return t;
}

// Every line that gives the value goes, lest an earlier one come back.
QString withoutValue(const Store& s, const Key& k, qsizetype at)
{
    QString t = s.text;
    const std::vector<Place>& places = k.allPlaces[size_t(at)];
    for (auto it = places.rbegin(); it != places.rend(); ++it)
        t.remove(s.lines[size_t(it->firstLine)].begin,
                 s.lines[size_t(it->lastLine)].end - s.lines[size_t(it->firstLine)].begin);
    return t;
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

// The reason of a failed change, with the store it concerns.
QString reason(TRootKey root, int error)
{
    return QStringLiteral(" (%1 : %2)")
        .arg(QDir::toNativeSeparators(storePath(root)), HostFile::errorText(error));
}

} // namespace

struct TRegistry::Private
{
    Access access;
    TRootKey root = TRootKey::CurrentUser;
    bool open = false;
    QString current;

    // The store as the file holds it now, its lock taken shared (or, given
    // the location, held by the caller). A missing store is empty. One that
    // another program holds locked beyond some seconds may be half-written:
    // that raises rather than reading as empty.
    Store load(bool* readable = nullptr, int* error = nullptr, const HostFile::Location* at = nullptr) const
    {
        QByteArray bytes;
        int failure = 0;
        const HostFile::ReadStatus status =
            at ? HostFile::read(*at, bytes, &failure) : HostFile::read(storePath(root), bytes, &failure);
        if (error)
            *error = failure;
        if (status == HostFile::ReadStatus::Failed && failure == EWOULDBLOCK)
            throw ERegistryException(
                QStringLiteral("Le fichier de registre %1 n'a pas pu être lu : %2.")
                    .arg(QDir::toNativeSeparators(storePath(root)), HostFile::errorText(failure)));
        if (readable)
            *readable = status != HostFile::ReadStatus::Failed;
        if (status != HostFile::ReadStatus::Ok)
            return Store();
        try {
            return parseStore(bytes, rootName(root));
        } catch (const DamagedStore& e) {
            throw ERegistryException(damagedMessage(root, e.Line()));
        }
    }

    bool writable() const
    {
        makeStoreFolder(root);
        return HostFile::writable(storePath(root));
    }

    using Change = std::function<QString(const Store&)>;

    // One read-modify-write of the store under its lock. The change returns
    // the new text of the store; the same text leaves the file alone. Returns
    // 0 or the errno of the failure.
    int update(const Change& change) const
    {
        if (const int e = makeStoreFolder(root))
            return e;
        const HostFile::Location at(storePath(root));
        HostFile::DirectoryLock lock(at);
        if (!lock.ok())
            return lock.error();
        int error = EACCES;
        if (!HostFile::writable(at, &error))
            return error;
        bool readable = false;
        const Store store = load(&readable, &error, &at);
        if (!readable)
            return error;
        QString text;
        try {
            text = change(store);
        } catch (const DamagedStore&) {
            return EILSEQ; // a change of ours that would not read back
        }
        if (text == store.text)
            return 0;
        bool encoded = false;
        const QByteArray bytes = Cp1252::encode(text, &encoded);
        // A new store is the user's alone: the machine store holds passwords.
        // A machine-wide one is read by the installation's group, never by others.
        return encoded ? HostFile::replace(at, bytes, machineWide(root) ? 0640 : 0600) : EILSEQ;
    }

    // The store with the key, its signature and the key added when missing.
    Store withKeyOf(const Store& store, const QString& path) const
    {
        Store s = store.signature ? store : Store(withSignature(store), rootName(root));
        if (!s.key(path))
            s = Store(withKey(s, rootName(root), path), rootName(root));
        return s;
    }

    static bool exists(const std::vector<Key>& keys, const QString& path)
    {
        if (path.isEmpty())
            return true;
        for (const Key& k : keys)
            if (samePath(k.path, path) || k.path.startsWith(path + u'\\', Qt::CaseInsensitive))
                return true;
        return false;
    }

    QString absolute(const QString& path) const
    {
        if (path.startsWith(u'\\') || !open || current.isEmpty())
            return normalised(path);
        return normalised(current + u'\\' + path);
    }

    // The current key's value, or none.
    std::optional<Value> value(const QString& name) const
    {
        if (!open)
            return std::nullopt;
        Store store = load();
        if (Key* k = store.key(current))
            if (const Value* v = k->find(name))
                return *v;
        return std::nullopt;
    }

    void write(const QString& name, Value v)
    {
        const QString failure = QStringLiteral("Echec à la définition des données pour '%1'").arg(name);
        if (!open || access != Access::Full)
            throw ERegistryException(failure);
        for (const QString& s : {name, v.text})
            if (s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0)) || !Cp1252::canEncode(s))
                throw ERegistryException(failure);
        v.name = name;
        const QString path = current;
        const int error = update([&](const Store& store) {
            Store s = withKeyOf(store, path);
            Key* k = s.key(path);
            if (const Value* old = k->find(name)) {
                const bool same = old->kind == v.kind &&
                                  (v.kind == Value::Dword ? old->dword == v.dword : old->data == v.data);
                if (same)
                    return store.text;
            }
            // An existing value keeps its name's spelling and its place.
            return withValue(s, *k, v);
        });
        if (error)
            throw ERegistryException(failure +
                                     (HostFile::worthExplaining(error) ? reason(root, error) : QString()));
    }
};

TRegistry::TRegistry(Access access) : d(std::make_unique<Private>())
{
    d->access = access;
}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRootKey root)
{
    CloseKey();
    d->root = root;
}

TRootKey TRegistry::RootKey() const
{
    return d->root;
}

bool TRegistry::OpenKey(const QString& path, bool canCreate)
{
    const QString target = d->absolute(path);
    // A user who may only read the store cannot open its keys for full access.
    if (d->access == Access::Full && !d->writable())
        return false;
    bool readable = false;
    const Store store = d->load(&readable);
    if (!readable)
        return false;
    if (!Private::exists(store.keys, target)) {
        if (!canCreate || !Cp1252::canEncode(target) || target.contains(u'\r') || target.contains(u'\n'))
            return false;
        const int error = d->update([&](const Store& now) {
            if (Private::exists(now.keys, target))
                return now.text;
            return d->withKeyOf(now, target).text;
        });
        if (HostFile::worthExplaining(error))
            throw ERegistryException(QStringLiteral("Impossible de créer la clé '%1'").arg(target) +
                                     reason(d->root, error));
        if (error)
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
    const Store store = d->load(&readable);
    return readable && Private::exists(store.keys, d->absolute(path));
}

bool TRegistry::ValueExists(const QString& name)
{
    return d->value(name).has_value();
}

QString TRegistry::ReadString(const QString& name)
{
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
    if (!v || v->kind != Value::Dword)
        throw ERegistryException(QStringLiteral("Echec à l'obtention des données pour '%1'").arg(name));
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
    v.data = u'"' + escaped(value) + u'"';
    d->write(name, v);
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    Value v;
    v.kind = Value::Dword;
    v.dword = quint32(value);
    v.data = QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
    d->write(name, v);
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

bool TRegistry::DeleteValue(const QString& name)
{
    if (!d->open || d->access != Access::Full || !d->value(name))
        return false;
    const QString path = d->current;
    bool deleted = false;
    const int error = d->update([&](const Store& store) {
        Store s = store;
        const Key* k = s.key(path);
        const qsizetype at = k ? k->indexOf(name) : -1;
        if (at < 0)
            return store.text;
        deleted = true;
        return withoutValue(s, *k, at);
    });
    return deleted && !error;
}

QString TRegistry::StoreFile(TRootKey root)
{
    return root == TRootKey::CurrentUser
               ? WinPath::root() + QStringLiteral("/user.reg")
               : MachineLayout::MachineStoreFolder() + QStringLiteral("/system.reg");
}
