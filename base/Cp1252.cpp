#include "base/Cp1252.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

namespace Cp1252 {

// Qt's ICU codec maps the five bytes that Windows-1252 leaves undefined
// (0x81 0x8D 0x8F 0x90 0x9D) to the matching C1 controls and back, as Windows
// does, so every byte survives a decode/encode round trip.
static constexpr const char* kName = "windows-1252";

QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(kName);
    return decoder.decode(bytes);
}

QByteArray encode(const QString& text, bool* ok)
{
    QStringEncoder encoder(kName, QStringConverter::Flag::ConvertInvalidToNull);
    QByteArray out = encoder.encode(text);
    bool good = !encoder.hasError();
    if (good) {
        // ICU substitutes unmappable characters silently; check the round trip.
        good = decode(out) == text;
    }
    if (!good) {
        out.clear();
        out.reserve(text.size());
        for (QChar c : text) {
            const QByteArray one = QStringEncoder(kName).encode(QString(c));
            out += (one.size() == 1 && decode(one) == QString(c)) ? one : QByteArray("?");
        }
    }
    if (ok)
        *ok = good;
    return out;
}

bool canEncode(const QString& text)
{
    bool ok = false;
    encode(text, &ok);
    return ok;
}

namespace {

// The byte of every UTF-16 unit from 0x80 up, '?' where Windows-1252 has
// none; built from the codec itself, so it cannot disagree with encode().
const std::array<char, 0x10000>& byteTable()
{
    static const std::array<char, 0x10000> table = [] {
        std::array<char, 0x10000> t;
        t.fill('?');
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString chars = decode(all);
        for (int b = 0; b < 256 && b < chars.size(); ++b)
            t[chars[b].unicode()] = char(b);
        return t;
    }();
    return table;
}

} // namespace

void append(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char* p = out.data() + start;
    const std::array<char, 0x10000>* table = nullptr;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *p++ = char(u);
        } else {
            if (!table)
                table = &byteTable();
            *p++ = (*table)[u];
        }
    }
}

} // namespace Cp1252
