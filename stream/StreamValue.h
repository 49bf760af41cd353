#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

class QIODevice;

// The value types of the binary component stream ("TPF0"), by their codes.
// 0x15 is a UTF-16 string here, as in the files this stream was described
// from (some writers use that code for a double; our classes never hold one).
enum class TValueType : quint8 {
    vaNull = 0x00,
    vaList = 0x01,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaExtended = 0x05,
    vaString = 0x06,
    vaIdent = 0x07,
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaBinary = 0x0A,
    vaSet = 0x0B,
    vaLString = 0x0C,
    vaNil = 0x0D,
    vaCollection = 0x0E,
    vaSingle = 0x0F,
    vaCurrency = 0x10,
    vaDate = 0x11,
    vaWString = 0x12,
    vaInt64 = 0x13,
    vaUTF8String = 0x14,
    vaUString = 0x15,
    vaQWord = 0x16,
};
constexpr quint8 kLastValueType = 0x16;

struct StreamProperty;
struct CollectionItem;

// One value as it stands in a stream: its type and its payload bytes exactly
// as read, so that writing it again gives the same bytes. Scalars keep their
// payload in `data` (little-endian numbers; 8-bit, UTF-8 or UTF-16LE string
// bytes; identifier and binary bytes); sets, lists and collections keep their
// parts.
struct StreamValue
{
    TValueType type = TValueType::vaNull;
    QByteArray data;
    std::vector<QByteArray> members;        // vaSet, in stream order
    std::vector<StreamValue> items;         // vaList
    std::vector<CollectionItem> collection; // vaCollection

    // The forms our writer chooses.
    static StreamValue Integer(qint64 value);          // the smallest of int8..int64
    static StreamValue UnsignedInteger(quint64 value); // qword above the int64 range
    static StreamValue Boolean(bool value);
    // 8-bit Windows-1252 (vaString up to 255 bytes, vaLString above) when every
    // character has a Windows-1252 byte; otherwise a wide string, so nothing is lost.
    static StreamValue String(const QString& text);
    static StreamValue Ident(const QByteArray& name);
    static StreamValue Binary(const QByteArray& bytes);
    static StreamValue Extended(long double value);
    static StreamValue Single(float value);
    static StreamValue Currency(qint64 tenThousandths);
    static StreamValue Date(double days);
    static StreamValue Wide(TValueType type, const QString& text); // vaWString or vaUString
    static StreamValue Utf8(const QString& text);
    static StreamValue Of(TValueType type); // a type without payload

    bool IsInteger() const; // int8, int16, int32, int64
    qint64 ToInteger() const;
    quint64 ToQWord() const;
    bool IsString() const; // every string type
    QString ToText() const;
    long double ToExtended() const;
    float ToSingle() const;
    qint64 ToCurrency() const; // the stored value x 10000
    double ToDate() const;
    QString IdentText() const; // identifiers and set members are Windows-1252 bytes
};

struct StreamProperty
{
    QByteArray name;
    StreamValue value;
};

struct CollectionItem
{
    std::vector<StreamValue> index; // at most one integer value before the item
    std::vector<StreamProperty> properties;
};

// Reads exactly the bytes asked for, or raises EReadError "Stream read error".
// Long payloads are read in pieces, so a length field that claims more than
// the stream holds never allocates more than the stream's own bytes.
class ByteReader
{
public:
    explicit ByteReader(QIODevice& device) : FDevice(device) {}

    quint8 ReadByte();
    QByteArray ReadBytes(quint64 count);
    quint32 ReadUInt32();
    QByteArray ReadShortString(); // length byte and bytes
    QByteArray ReadShortString(quint8 length);
    qint64 Position() const;

private:
    QIODevice& FDevice;
};

// Values in the stream, and the short strings of names.
StreamValue ReadValue(ByteReader& reader);
StreamValue ReadValuePayload(ByteReader& reader, quint8 type);
void WriteValue(QByteArray& out, const StreamValue& value);
void WriteShortString(QByteArray& out, const QByteArray& text); // cut at 255 bytes
void WriteUInt32(QByteArray& out, quint32 value);

// Nesting of lists, collections and components in one thread, across nested
// reads: a stream may nest only this deep, so hostile input cannot exhaust
// the stack.
constexpr int kMaxStreamNesting = 100;
class StreamNesting
{
public:
    StreamNesting();
    ~StreamNesting();
    StreamNesting(const StreamNesting&) = delete;
    StreamNesting& operator=(const StreamNesting&) = delete;
};

// The 80-bit extended format: 64-bit mantissa with its leading bit, then sign
// and a 15-bit exponent biased by 16383.
QByteArray ExtendedBytes(long double value);
long double ExtendedFromBytes(const QByteArray& tenBytes);
