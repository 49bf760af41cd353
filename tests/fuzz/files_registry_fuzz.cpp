// The registry stand-in on any store and any write: a damaged store is never
// rewritten, a write reads back, the other values keep theirs, comments and
// untouched lines keep their bytes.
#include "FuzzSupport.h"
#include "base/Cp1252.h"
#include "files/Registry.h"
#include "files/WinPath.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cstdint>

namespace {

QString store()
{
    return WinPath::root() + QStringLiteral("/user.reg");
}

QByteArray contents()
{
    QFile f(store());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QByteArray& bytes)
{
    QFile f(store());
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
}

// The comment lines of a store, in order.
QList<QByteArray> comments(const QByteArray& bytes)
{
    QByteArray text = bytes;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> out;
    for (const QByteArray& line : text.split('\n'))
        if (line.trimmed().startsWith(';'))
            out << line;
    return out;
}

// The bytes a change took away hold no line end but those of a value that went
// on over several lines (a line that ends with a backslash).
bool onlyContinuedLineEnds(const QByteArray& replaced)
{
    for (qsizetype i = 0; i < replaced.size(); ++i) {
        if (replaced[i] != '\r' && replaced[i] != '\n')
            continue;
        qsizetype j = i - 1;
        while (j >= 0 &&
               (replaced[j] == '\r' || replaced[j] == '\n' || replaced[j] == ' ' || replaced[j] == '\t'))
            --j;
        if (j < 0 || replaced[j] != '\\')
            return false;
    }
    return true;
}

struct Reading
{
    bool exists = false;
    QString text;
    int integer = 0;
    int kind = 0; // 0 none, 1 text, 2 integer, 3 other
};

Reading read(const QString& path, const QString& name)
{
    Reading r;
    TRegistry reg(TRegistry::Access::Read);
    if (!reg.OpenKey(path, false) || !reg.ValueExists(name))
        return r;
    r.exists = true;
    try {
        r.text = reg.ReadString(name);
        r.kind = 1;
    } catch (const ERegistryException&) {
        try {
            r.integer = reg.ReadInteger(name);
            r.kind = 2;
        } catch (const ERegistryException&) {
            r.kind = 3;
        }
    }
    return r;
}

bool operator==(const Reading& a, const Reading& b)
{
    return a.exists == b.exists && a.kind == b.kind && a.text == b.text && a.integer == b.integer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::root();
    if (size > 100000)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // <store> NUL <key path> NUL <value name> NUL <value>
    QList<QByteArray> fields;
    const QByteArray before = FuzzSupport::split(input, 3, fields);
    const QString path =
        fields.isEmpty() ? QStringLiteral("\\software\\VerbaneCSv2") : Cp1252::decode(fields[0]);
    const QString name = fields.isEmpty() ? QStringLiteral("InstallPath") : Cp1252::decode(fields[1]);
    const QString value = fields.isEmpty() ? QStringLiteral("C:\\VerbaneCSv2") : Cp1252::decode(fields[2]);
    const QString other = QStringLiteral("Other");
    put(before);

    TRegistry reg;
    bool opened = false;
    try {
        opened = reg.OpenKey(path, true);
    } catch (const ERegistryException& e) {
        // Damaged: reported, and left as it was whatever is tried.
        FUZZ_CHECK(e.Message().startsWith(QStringLiteral("Le fichier de registre ")));
        FUZZ_CHECK(contents() == before);
        try {
            TRegistry again;
            if (again.OpenKey(QStringLiteral("\\x"), true))
                again.WriteString(name, value);
        } catch (const ERegistryException&) {
        }
        FUZZ_CHECK(contents() == before);
        return 0;
    }
    if (!opened) {
        FUZZ_CHECK(contents() == before);
        return 0;
    }
    const QByteArray opening = contents();
    const Reading otherBefore = read(path, other);
    read(path, name);

    bool written = true;
    try {
        reg.WriteString(name, value);
    } catch (const ERegistryException&) {
        written = false;
    }
    const QByteArray after = contents();
    if (!written) {
        FUZZ_CHECK(after == opening);
        return 0;
    }
    const Reading back = read(path, name);
    FUZZ_CHECK(back.exists && back.kind == 1 && back.text == value);
    if (other.compare(name, Qt::CaseInsensitive) != 0)
        FUZZ_CHECK(read(path, other) == otherBefore);
    FUZZ_CHECK(comments(after) == comments(before));
    // A store without its signature line gets one at the very start.
    QByteArray kept = after;
    if (!opening.startsWith("REGEDIT4") && kept.startsWith("REGEDIT4\r\n"))
        kept.remove(0, 10);
    FUZZ_CHECK(onlyContinuedLineEnds(FuzzSupport::replacedPart(opening, kept)));

    // An integer, then the value gone.
    const int number = int(qHash(value));
    reg.WriteInteger(other, number);
    FUZZ_CHECK(read(path, other).integer == number && read(path, other).kind == 2);
    FUZZ_CHECK(read(path, name) == back || other.compare(name, Qt::CaseInsensitive) == 0);
    FUZZ_CHECK(reg.DeleteValue(name));
    FUZZ_CHECK(!read(path, name).exists);
    FUZZ_CHECK(comments(contents()) == comments(before));
    return 0;
}
