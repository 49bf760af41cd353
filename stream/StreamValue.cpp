/*
 * Builds, reads and writes the tagged values of a binary component stream. The StreamValue
 * factories pick a type tag and fill data with little-endian payload bytes, and the To...
 * accessors decode data back according to that tag. ReadValue and ReadValuePayload take a tag byte
 * and its payload from a ByteReader. They recurse into lists and collections under a StreamNesting
 * guard that counts depth per thread. WriteValue emits the same tag-then-payload layout, and
 * ExtendedBytes and ExtendedFromBytes convert between long double and the ten-byte extended
 * format.
 */
#include "stream/StreamValue.h"

#include "base/Cp1252.h"
#include "stream/StreamErrors.h"

#include <QIODevice>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Upper bound on one device read in ReadBytes, so a large declared count from a sequential device
// grows the buffer only as bytes actually arrive.
constexpr qint64 kReadPiece = 64 * 1024;

// Returns a zero-initialized T when bytes is shorter than T instead of reading past the end; for
// example, a one-byte buffer read as qint16 yields 0.
template <typename T> T littleEndian(const QByteArray& bytes)
{
    T value{};
    if (bytes.size() >= qsizetype(sizeof(T)))
        value = qFromLittleEndian<T>(bytes.constData());
    return value;
}

template <typename T> QByteArray littleEndianBytes(T value)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

// Decodes byte pairs as UTF-16 code units, low byte first, without checking surrogates; a trailing
// odd byte is dropped.
QString fromUtf16Le(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(qFromLittleEndian<quint16>(bytes.constData() + i)));
    return text;
}

// Inverse of fromUtf16Le: each QChar becomes two bytes, low byte first, so U+20AC gives AC 20.
QByteArray toUtf16Le(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        const quint16 unit = c.unicode();
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    return bytes;
}

// Depth counter for StreamNesting; thread_local, so readers on different threads each get their
// own limit.
thread_local int streamNesting = 0;

} // namespace

// Chooses the smallest signed tag that holds the value: 100 gives vaInt8 (1 byte), 300 gives
// vaInt16, 70000 gives vaInt32 and 2^40 gives vaInt64.
StreamValue StreamValue::Integer(qint64 value)
{
    StreamValue v;
    if (value >= std::numeric_limits<qint8>::min() && value <= std::numeric_limits<qint8>::max()) {
        v.type = TValueType::vaInt8;
        v.data = littleEndianBytes<qint8>(qint8(value));
    } else if (value >= std::numeric_limits<qint16>::min() && value <= std::numeric_limits<qint16>::max()) {
        v.type = TValueType::vaInt16;
        v.data = littleEndianBytes<qint16>(qint16(value));
    } else if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()) {
        v.type = TValueType::vaInt32;
        v.data = littleEndianBytes<qint32>(qint32(value));
    } else {
        v.type = TValueType::vaInt64;
        v.data = littleEndianBytes<qint64>(value);
    }
    return v;
}

// Values up to INT64_MAX go through Integer and get the narrowest signed tag; only larger values
// such as 2^63 keep vaQWord.
StreamValue StreamValue::UnsignedInteger(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return Integer(qint64(value));
    StreamValue v;
    v.type = TValueType::vaQWord;
    v.data = littleEndianBytes<quint64>(value);
    return v;
}

StreamValue StreamValue::Boolean(bool value)
{
    return Of(value ? TValueType::vaTrue : TValueType::vaFalse);
}

// Text that CP1252 can represent is stored as those bytes: 255 bytes or fewer as vaString
// (one-byte length), longer as vaLString (four-byte length). Any other text falls back to UTF-16
// vaWString.
StreamValue StreamValue::String(const QString& text)
{
    bool ok = false;
    const QByteArray bytes = Cp1252::encode(text, &ok);
    if (!ok)
        return Wide(TValueType::vaWString, text);
    StreamValue v;
    v.type = bytes.size() <= 255 ? TValueType::vaString : TValueType::vaLString;
    v.data = bytes;
    return v;
}

StreamValue StreamValue::Ident(const QByteArray& name)
{
    StreamValue v;
    v.type = TValueType::vaIdent;
    // Cut to 255 bytes because identifiers are written with a one-byte length.
    v.data = name.left(255);
    return v;
}

StreamValue StreamValue::Binary(const QByteArray& bytes)
{
    StreamValue v;
    v.type = TValueType::vaBinary;
    v.data = bytes;
    return v;
}

StreamValue StreamValue::Extended(long double value)
{
    StreamValue v;
    v.type = TValueType::vaExtended;
    v.data = ExtendedBytes(value);
    return v;
}

// The float's bit pattern is copied with memcpy and stored as four little-endian bytes; ToSingle
// reverses this.
StreamValue StreamValue::Single(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    StreamValue v;
    v.type = TValueType::vaSingle;
    v.data = littleEndianBytes<quint32>(bits);
    return v;
}

// Fixed point with four decimals: 12.3456 is passed as 123456.
StreamValue StreamValue::Currency(qint64 tenThousandths)
{
    StreamValue v;
    v.type = TValueType::vaCurrency;
    v.data = littleEndianBytes<qint64>(tenThousandths);
    return v;
}

// The double's bit pattern is stored as eight little-endian bytes; ToDate copies it back the same
// way.
StreamValue StreamValue::Date(double days)
{
    quint64 bits = 0;
    std::memcpy(&bits, &days, sizeof bits);
    StreamValue v;
    v.type = TValueType::vaDate;
    v.data = littleEndianBytes<quint64>(bits);
    return v;
}

StreamValue StreamValue::Wide(TValueType type, const QString& text)
{
    StreamValue v;
    v.type = type;
    v.data = toUtf16Le(text);
    return v;
}

StreamValue StreamValue::Utf8(const QString& text)
{
    StreamValue v;
    v.type = TValueType::vaUTF8String;
    v.data = text.toUtf8();
    return v;
}

StreamValue StreamValue::Of(TValueType type)
{
    StreamValue v;
    v.type = type;
    return v;
}

bool StreamValue::IsInteger() const
{
    switch (type) {
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64:
        return true;
    default:
        return false;
    }
}

// vaQWord is reinterpreted as signed, so values above INT64_MAX come out negative here, whereas
// ToQWord returns them unchanged. Non-integer tags give 0.
qint64 StreamValue::ToInteger() const
{
    switch (type) {
    case TValueType::vaInt8:
        return littleEndian<qint8>(data);
    case TValueType::vaInt16:
        return littleEndian<qint16>(data);
    case TValueType::vaInt32:
        return littleEndian<qint32>(data);
    case TValueType::vaInt64:
        return littleEndian<qint64>(data);
    case TValueType::vaQWord:
        return qint64(littleEndian<quint64>(data));
    default:
        return 0;
    }
}

quint64 StreamValue::ToQWord() const
{
    return type == TValueType::vaQWord ? littleEndian<quint64>(data) : quint64(ToInteger());
}

bool StreamValue::IsString() const
{
    switch (type) {
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
    case TValueType::vaUTF8String:
    case TValueType::vaUString:
        return true;
    default:
        return false;
    }
}

// Each string tag is decoded with its own encoding; non-string tags give an empty QString.
QString StreamValue::ToText() const
{
    switch (type) {
    case TValueType::vaString:
    case TValueType::vaLString:
        return Cp1252::decode(data);
    case TValueType::vaUTF8String:
        return QString::fromUtf8(data);
    case TValueType::vaWString:
    case TValueType::vaUString:
        return fromUtf16Le(data);
    default:
        return QString();
    }
}

long double StreamValue::ToExtended() const
{
    return ExtendedFromBytes(data);
}

float StreamValue::ToSingle() const
{
    const quint32 bits = littleEndian<quint32>(data);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

qint64 StreamValue::ToCurrency() const
{
    return littleEndian<qint64>(data);
}

double StreamValue::ToDate() const
{
    const quint64 bits = littleEndian<quint64>(data);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString StreamValue::IdentText() const
{
    return Cp1252::decode(data);
}

// Throws EReadError when the device yields no byte, so the end of the data is an error, not a
// zero.
quint8 ByteReader::ReadByte()
{
    char c = 0;
    if (FDevice.read(&c, 1) != 1)
        throw EReadError(StreamErrorText::ReadError());
    return quint8(c);
}

// On random-access devices the remaining size is checked first, so an oversized length throws
// before anything is allocated. Sequential devices are read in kReadPiece chunks until count bytes
// arrive, and a read that returns nothing throws.
QByteArray ByteReader::ReadBytes(quint64 count)
{
    if (count == 0)
        return QByteArray();
    if (!FDevice.isSequential()) {
        const qint64 left = FDevice.size() - FDevice.pos();
        if (left < 0 || quint64(left) < count)
            throw EReadError(StreamErrorText::ReadError());
    }
    QByteArray out;
    while (quint64(out.size()) < count) {
        const qint64 piece = qint64(qMin<quint64>(count - quint64(out.size()), quint64(kReadPiece)));
        const QByteArray part = FDevice.read(piece);
        if (part.isEmpty())
            throw EReadError(StreamErrorText::ReadError());
        out += part;
    }
    return out;
}

quint32 ByteReader::ReadUInt32()
{
    return littleEndian<quint32>(ReadBytes(4));
}

QByteArray ByteReader::ReadShortString()
{
    return ReadShortString(ReadByte());
}

// Length 0 returns an empty array without touching the device; set and property-name loops use
// that empty result as their terminator.
QByteArray ByteReader::ReadShortString(quint8 length)
{
    return ReadBytes(length);
}

qint64 ByteReader::Position() const
{
    return FDevice.pos();
}

// Scope guard: the constructor throws once kMaxStreamNesting levels are active on this thread,
// without incrementing. The destructor releases the level, also while an exception from a nested
// read unwinds.
StreamNesting::StreamNesting()
{
    if (streamNesting >= kMaxStreamNesting)
        throw EReadError(QStringLiteral("Flux de composants imbriqué trop profondément"));
    ++streamNesting;
}

StreamNesting::~StreamNesting()
{
    --streamNesting;
}

StreamValue ReadValue(ByteReader& reader)
{
    return ReadValuePayload(reader, reader.ReadByte());
}

// Tag bytes above kLastValueType are rejected. Each other tag maps to a fixed-size payload, a
// length-prefixed payload or a zero-terminated sequence.
StreamValue ReadValuePayload(ByteReader& reader, quint8 type)
{
    if (type > kLastValueType)
        throw EReadError(QStringLiteral("Type de valeur inconnu : %1").arg(type));
    StreamValue v;
    v.type = TValueType(type);
    switch (v.type) {
    case TValueType::vaNull:
    case TValueType::vaFalse:
    case TValueType::vaTrue:
    case TValueType::vaNil:
        break;
    case TValueType::vaInt8:
        v.data = reader.ReadBytes(1);
        break;
    case TValueType::vaInt16:
        v.data = reader.ReadBytes(2);
        break;
    case TValueType::vaInt32:
    case TValueType::vaSingle:
        v.data = reader.ReadBytes(4);
        break;
    case TValueType::vaInt64:
    case TValueType::vaQWord:
    case TValueType::vaCurrency:
    case TValueType::vaDate:
        v.data = reader.ReadBytes(8);
        break;
    case TValueType::vaExtended:
        v.data = reader.ReadBytes(10);
        break;
    case TValueType::vaString:
    case TValueType::vaIdent:
        v.data = reader.ReadShortString();
        break;
    case TValueType::vaLString:
    case TValueType::vaBinary:
    case TValueType::vaUTF8String:
        v.data = reader.ReadBytes(reader.ReadUInt32());
        break;
    case TValueType::vaWString:
    case TValueType::vaUString:
        // The count is in UTF-16 units; it is doubled in 64 bits, so a count near 2^32 cannot
        // wrap.
        v.data = reader.ReadBytes(quint64(reader.ReadUInt32()) * 2);
        break;
    case TValueType::vaSet:
        // A set is a run of short strings ended by a zero-length one.
        for (QByteArray name = reader.ReadShortString(); !name.isEmpty(); name = reader.ReadShortString())
            v.members.push_back(name);
        break;
    case TValueType::vaList: {
        // A list is a run of values, each with its own tag byte, ended by a 0 byte; the guard
        // bounds recursion through nested lists.
        StreamNesting nesting;
        for (quint8 next = reader.ReadByte(); next != 0; next = reader.ReadByte())
            v.items.push_back(ReadValuePayload(reader, next));
        break;
    }
    case TValueType::vaCollection: {
        StreamNesting nesting;
        // Each item may start with an Int8, Int16 or Int32 index value. It must then have a vaList
        // byte, followed by name/value property pairs ended by an empty name. The whole collection
        // ends with a 0 byte.
        for (quint8 next = reader.ReadByte(); next != 0; next = reader.ReadByte()) {
            CollectionItem item;
            if (next == quint8(TValueType::vaInt8) || next == quint8(TValueType::vaInt16) ||
                next == quint8(TValueType::vaInt32)) {
                item.index.push_back(ReadValuePayload(reader, next));
                next = reader.ReadByte();
            }
            if (next != quint8(TValueType::vaList))
                throw EReadError(StreamErrorText::InvalidFormat());
            for (QByteArray name = reader.ReadShortString(); !name.isEmpty(); name = reader.ReadShortString())
                item.properties.push_back({name, ReadValue(reader)});
            v.collection.push_back(std::move(item));
        }
        break;
    }
    }
    return v;
}

// Longer text is cut to 255 bytes so its length fits the single prefix byte.
void WriteShortString(QByteArray& out, const QByteArray& text)
{
    const QByteArray cut = text.left(255);
    out.append(char(cut.size()));
    out.append(cut);
}

void WriteUInt32(QByteArray& out, quint32 value)
{
    out.append(littleEndianBytes<quint32>(value));
}

// Writes the tag byte, then the payload in the layout ReadValuePayload expects; fixed-size and
// payload-free tags fall to default, which appends data unchanged.
void WriteValue(QByteArray& out, const StreamValue& value)
{
    out.append(char(value.type));
    switch (value.type) {
    case TValueType::vaString:
    case TValueType::vaIdent:
        WriteShortString(out, value.data);
        break;
    case TValueType::vaLString:
    case TValueType::vaBinary:
    case TValueType::vaUTF8String:
        WriteUInt32(out, quint32(value.data.size()));
        out.append(value.data);
        break;
    case TValueType::vaWString:
    case TValueType::vaUString:
        // The length is written in UTF-16 units; an odd trailing byte is dropped so the count and
        // the bytes agree.
        WriteUInt32(out, quint32(value.data.size() / 2));
        out.append(value.data.left(value.data.size() / 2 * 2));
        break;
    case TValueType::vaSet:
        for (const QByteArray& name : value.members)
            WriteShortString(out, name);
        out.append('\0');
        break;
    case TValueType::vaList:
        for (const StreamValue& item : value.items)
            WriteValue(out, item);
        out.append('\0');
        break;
    case TValueType::vaCollection:
        for (const CollectionItem& item : value.collection) {
            for (const StreamValue& index : item.index)
                WriteValue(out, index);
            // Written after any index values; the item's properties follow, then a 0 byte for the
            // empty name ends them, and a final 0 ends the collection.
            out.append(char(TValueType::vaList));
            for (const StreamProperty& property : item.properties) {
                WriteShortString(out, property.name);
                WriteValue(out, property.value);
            }
            out.append('\0');
        }
        out.append('\0');
        break;
    default:
        out.append(value.data);
        break;
    }
}

// Layout: eight bytes of mantissa with an explicit integer bit, then two bytes of 15-bit exponent
// biased by 16383, with the sign in the top bit. For 1.0, frexp gives 0.5 and exponent 1, so the
// mantissa is 0x8000000000000000 and the biased exponent is 0x3FFF, giving 00 00 00 00 00 00 00 80
// FF 3F.
QByteArray ExtendedBytes(long double value)
{
    quint64 mantissa = 0;
    quint16 exponent = 0;
    const bool negative = std::signbit(value);
    // NaN is written as exponent all ones with the top two mantissa bits set; infinity has only
    // the integer bit set.
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ULL;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ULL;
    } else if (value != 0) {
        int binaryExponent = 0;
        const long double fraction = std::frexp(std::fabs(value), &binaryExponent); // [0.5, 1)
        // The fraction in [0.5, 1) scaled by 2^64 always has the top bit set, which is the
        // explicit integer bit.
        mantissa = quint64(std::ldexp(fraction, 64));
        int biased = binaryExponent - 1 + 16383;
        // Below the normal range the mantissa is shifted right into a denormal with exponent 0; a
        // shift of 64 or more leaves zero.
        if (biased <= 0) {
            const int shift = 1 - biased;
            mantissa = shift < 64 ? mantissa >> shift : 0;
            biased = 0;
        } else if (biased >= 0x7FFF) {
            biased = 0x7FFF;
            mantissa = 0x8000000000000000ULL;
        }
        exponent = quint16(biased);
    }
    QByteArray bytes = littleEndianBytes<quint64>(mantissa);
    bytes.append(littleEndianBytes<quint16>(quint16(exponent | (negative ? 0x8000 : 0))));
    return bytes;
}

// Input shorter than ten bytes gives 0.
long double ExtendedFromBytes(const QByteArray& tenBytes)
{
    if (tenBytes.size() < 10)
        return 0;
    // A local copy: the compiler cannot see the size check through QByteArray's
    // shared empty buffer and warns about reading past it.
    uchar raw[10];
    std::memcpy(raw, tenBytes.constData(), sizeof raw);
    const quint64 mantissa = qFromLittleEndian<quint64>(raw);
    const quint16 signExponent = qFromLittleEndian<quint16>(raw + 8);
    const bool negative = signExponent & 0x8000;
    const int exponent = signExponent & 0x7FFF;
    long double value = 0;
    if (exponent == 0x7FFF) {
        // Exponent all ones: if the mantissa is zero apart from the integer bit, the value is
        // infinity; otherwise it is NaN.
        value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                     : std::numeric_limits<long double>::quiet_NaN();
    } else {
        // value = mantissa * 2^(exponent - 16383 - 63), with exponent 0 read as 1 for denormals.
        // For example, mantissa 2^63 with exponent 0x3FFF gives 2^63 * 2^-63 = 1.0.
        value = std::ldexp(static_cast<long double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
    }
    // The sign is applied last, so a stored negative zero comes back as -0.0.
    return negative ? -value : value;
}
