// The ini layer on any file and any write: reading never writes, a write
// changes one line's bytes (or adds lines) and reads back, the other keys keep
// their values, a refused write changes nothing.
#include "FuzzSupport.h"
#include "base/Cp1252.h"
#include "files/IniFile.h"
#include "files/WinPath.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <cstdint>

namespace {

const QString kFile = QStringLiteral("C:\\fuzz\\fuzz.ini");

QString host()
{
    return WinPath::toHost(kFile);
}

QByteArray contents()
{
    QFile f(host());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QByteArray& bytes)
{
    QFile f(host());
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
}

bool lineBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v';
}

// What a read gives back of a written value: blanks around it go, then one
// pair of matching quotes, and the old framework's buffer cuts it.
QString readBack(QString v)
{
    while (!v.isEmpty() && lineBlank(v.front()))
        v.remove(0, 1);
    while (!v.isEmpty() && lineBlank(v.back()))
        v.chop(1);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v.left(2047);
}

QString spaceTrimmed(QString s)
{
    while (s.startsWith(u' '))
        s.remove(0, 1);
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::root();
    if (size > 100000)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // <file> NUL <section> NUL <key> NUL <value>
    QList<QByteArray> fields;
    const QByteArray before = FuzzSupport::split(input, 3, fields);
    const QString section = fields.isEmpty() ? QStringLiteral("S") : Cp1252::decode(fields[0]);
    const QString key = fields.isEmpty() ? QStringLiteral("k") : Cp1252::decode(fields[1]);
    const QString value = fields.isEmpty() ? QStringLiteral("v") : Cp1252::decode(fields[2]);

    QDir().mkpath(QFileInfo(host()).path());
    put(before);
    TIniFile ini(kFile);

    // Every value the file holds, by section and key as listed.
    QMap<QPair<QString, QString>, QString> values;
    QStringList sections;
    ini.ReadSections(sections);
    for (const QString& s : sections) {
        QStringList keys;
        ini.ReadSection(s, keys);
        for (const QString& k : keys)
            values[{s.toLower(), k.toLower()}] = ini.ReadString(s, k, QStringLiteral("\x01"));
    }
    ini.ValueExists(section, key);
    ini.SectionExists(section);
    ini.ReadInteger(section, key, 7);
    ini.ReadBool(section, key, true);
    FUZZ_CHECK(contents() == before); // reading never writes

    bool written = true;
    try {
        ini.WriteString(section, key, value);
    } catch (const EIniFileException&) {
        written = false;
    }
    const QByteArray after = contents();
    if (!written) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    FUZZ_CHECK(ini.ReadString(section, key, QStringLiteral("\x01")) == readBack(value));
    // One line's bytes changed, or whole lines came in: every other line of
    // the file keeps its bytes.
    const QByteArray replaced = FuzzSupport::replacedPart(before, after);
    FUZZ_CHECK(!replaced.contains('\r') && !replaced.contains('\n'));
    // The other keys keep their values.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (same(it.key().first, spaceTrimmed(section)) && same(it.key().second, spaceTrimmed(key)))
            continue;
        FUZZ_CHECK(ini.ReadString(it.key().first, it.key().second, QStringLiteral("\x01")) == it.value());
    }

    // A key that exists is never written over by the init of a default.
    const QByteArray beforeInit = contents();
    const bool existed = ini.ValueExists(section, key);
    const std::optional<QString> found = ini.WriteStringIfMissing(section, key, QStringLiteral("dflt"));
    FUZZ_CHECK(found.has_value() == existed);
    if (existed) {
        FUZZ_CHECK(contents() == beforeInit);
        FUZZ_CHECK(*found == ini.ReadString(section, key, QStringLiteral("dflt")));
    } else {
        FUZZ_CHECK(ini.ReadString(section, key, QString()) == QStringLiteral("dflt"));
    }
    return 0;
}
