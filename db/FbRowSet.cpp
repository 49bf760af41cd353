/*
 * Turns an open cursor into an in-memory FbRowSet and reads its fields back as text or QVariant.
 * fetchAll copies each column's type, scale and offsets, then appends each fetched message as-is
 * to one byte vector. Each non-null blob is read whole into FBlobs, and its position there is
 * written over the blob id in the message. field and isNull locate a value at row times message
 * length plus the column's offset; text and value decode those bytes by column type, and value
 * falls back to text for the types it does not map itself.
 */
#include "db/FbRowSet.h"

#include "base/Cp1252.h"
#include "db/FbApi.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>
#include <ibase.h>

using namespace Firebird;

namespace {

// memcpy reads the value from a byte position in the message that need not be aligned for T.
template <typename T> T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A positive scale appends zeros: 12 at scale 2 gives "1200", while 0 stays "0". A negative scale
// places a decimal point: 12345 at scale -2 gives "123.45".
QString scaledText(qint64 value, int scale)
{
    if (scale >= 0) {
        QString s = QString::number(value);
        if (value != 0)
            s += QString(scale, u'0');
        return s;
    }
    const bool negative = value < 0;
    // quint64 keeps the magnitude of the smallest int64 exact
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    const int decimals = -scale;
    // A value with no more digits than decimals is left-padded to one digit more: 5 at scale -3
    // becomes "0005", then "0.005".
    if (digits.size() <= decimals)
        digits = QString(decimals - digits.size() + 1, u'0') + digits;
    digits.insert(digits.size() - decimals, u'.');
    return negative ? u'-' + digits : digits;
}

QDate dateOf(ISC_DATE d)
{
    unsigned y = 0, m = 0, day = 0;
    Fb::util()->decodeDate(d, &y, &m, &day);
    return QDate(int(y), int(m), int(day));
}

QTime timeOf(ISC_TIME t)
{
    unsigned h = 0, mi = 0, s = 0, frac = 0;
    Fb::util()->decodeTime(t, &h, &mi, &s, &frac);
    // The engine's fraction is in ten-thousandths of a second; dividing by 10 gives milliseconds
    // and drops the last digit.
    return QTime(int(h), int(mi), int(s), int(frac / 10));
}

QString timeText(const QTime& t)
{
    // Milliseconds are shown only when non-zero, as in "12:30:00" against "12:30:00.250".
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

} // namespace

FbRowSet FbRowSet::fetchAll(IAttachment* attachment, ITransaction* transaction, IResultSet* cursor)
{
    Fb::Status st;
    FbRowSet rows;
    Fb::Ref<IMessageMetadata> meta(cursor->getMetadata(&st));
    const unsigned count = meta->getCount(&st);
    rows.FMessageLength = meta->getMessageLength(&st);
    rows.FColumns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        Column c;
        c.name = Cp1252::decode(QByteArray(meta->getAlias(&st, i)));
        // Clearing the low bit removes the nullable flag, so the type compares equal to the plain
        // SQL_* constants.
        c.type = meta->getType(&st, i) & ~1u;
        c.subType = meta->getSubType(&st, i);
        c.scale = meta->getScale(&st, i);
        c.length = meta->getLength(&st, i);
        c.offset = meta->getOffset(&st, i);
        c.nullOffset = meta->getNullOffset(&st, i);
        rows.FColumns.push_back(c);
    }

    // One buffer is reused for each fetch; its bytes are copied into FData only after any blob ids
    // in it are replaced.
    std::vector<unsigned char> message(rows.FMessageLength);
    while (cursor->fetchNext(&st, message.data()) == IStatus::RESULT_OK) {
        for (const Column& c : rows.FColumns) {
            // Only blob columns whose null indicator is zero are read here.
            if (c.type != SQL_BLOB || load<short>(&message[c.nullOffset]))
                continue;
            ISC_QUAD id = load<ISC_QUAD>(&message[c.offset]);
            Fb::Ref<IBlob> blob(attachment->openBlob(&st, transaction, &id, 0, nullptr));
            QByteArray content;
            char chunk[16384];
            for (;;) {
                unsigned got = 0;
                // RESULT_SEGMENT means the chunk was filled and the segment goes on; any other
                // result than it or RESULT_OK ends the read.
                const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
                if (rc != IStatus::RESULT_OK && rc != IStatus::RESULT_SEGMENT)
                    break;
                content.append(chunk, qsizetype(got));
            }
            blob->close(&st);
            blob.forget();
            // The row keeps the index of the blob's bytes instead of its id.
            const quint64 index = rows.FBlobs.size();
            rows.FBlobs.push_back(std::move(content));
            // The 8-byte blob id slot now holds a quint64 index, which text and value read back
            // with load<quint64>.
            std::memcpy(&message[c.offset], &index, sizeof index);
        }
        rows.FData.insert(rows.FData.end(), message.begin(), message.end());
        ++rows.FRowCount;
    }
    rows.FData.shrink_to_fit();
    return rows;
}

const unsigned char* FbRowSet::field(int row, int column) const
{
    // No bounds check here; text and value call isNull first, which rejects rows and columns out
    // of range. With a message length of 40 and an offset of 8, row 2 starts at byte 88.
    return FData.data() + size_t(row) * FMessageLength + FColumns[size_t(column)].offset;
}

bool FbRowSet::isNull(int row, int column) const
{
    // A row or column out of range reads as null, so text gives an empty string and value a null
    // QVariant.
    if (row < 0 || row >= FRowCount || column < 0 || column >= columnCount())
        return true;
    const Column& c = FColumns[size_t(column)];
    return c.type == SQL_NULL || load<short>(FData.data() + size_t(row) * FMessageLength + c.nullOffset) != 0;
}

QString FbRowSet::text(int row, int column) const
{
    if (isNull(row, column))
        return QString();
    const Column& c = FColumns[size_t(column)];
    const unsigned char* p = field(row, column);
    switch (c.type) {
    case SQL_TEXT:
        // CHAR is read at its full declared length, padding included.
        return Cp1252::decode(QByteArray(reinterpret_cast<const char*>(p), qsizetype(c.length)));
    case SQL_VARYING:
        // VARCHAR starts with a two-byte length, followed by that many bytes.
        return Cp1252::decode(QByteArray(reinterpret_cast<const char*>(p) + 2, load<unsigned short>(p)));
    case SQL_SHORT:
        return scaledText(load<short>(p), c.scale);
    case SQL_LONG:
        return scaledText(load<ISC_LONG>(p), c.scale);
    case SQL_INT64:
        return scaledText(load<ISC_INT64>(p), c.scale);
    case SQL_FLOAT:
        return QString::number(double(load<float>(p)), 'g', 7);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QString::number(load<double>(p), 'g', 15);
    case SQL_BOOLEAN:
        return *p ? QStringLiteral("True") : QStringLiteral("False");
    case SQL_TYPE_DATE:
        return dateOf(load<ISC_DATE>(p)).toString(Qt::ISODate);
    case SQL_TYPE_TIME:
        return timeText(timeOf(load<ISC_TIME>(p)));
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
        return dateOf(ts.timestamp_date).toString(Qt::ISODate) + u' ' + timeText(timeOf(ts.timestamp_time));
    }
    case SQL_BLOB:
        // Every blob is decoded as Windows-1252 text, whatever its subtype.
        return Cp1252::decode(FBlobs[size_t(load<quint64>(p))]);
    default:
        // An unhandled type reads as "(ARRAY)" or as its type number in parentheses.
        return QStringLiteral("(%1)").arg(c.type == SQL_ARRAY ? QStringLiteral("ARRAY")
                                                              : QString::number(c.type));
    }
}

QVariant FbRowSet::value(int row, int column) const
{
    if (isNull(row, column))
        return QVariant();
    const Column& c = FColumns[size_t(column)];
    const unsigned char* p = field(row, column);
    // At a scale of zero or more, the value is multiplied by 10 once per step: 12 at scale 2 gives
    // 1200. INT64 stays 64-bit, while SHORT and LONG become int. A negative scale goes through the
    // decimal text to a double: 12345 at scale -2 becomes 123.45.
    const auto integer = [&](qint64 v) -> QVariant {
        if (c.scale >= 0) {
            for (int i = 0; i < c.scale; ++i)
                v *= 10;
            return c.type == SQL_INT64 ? QVariant(v) : QVariant(int(v));
        }
        return scaledText(v, c.scale).toDouble();
    };
    switch (c.type) {
    case SQL_SHORT:
        return integer(load<short>(p));
    case SQL_LONG:
        return integer(load<ISC_LONG>(p));
    case SQL_INT64:
        return integer(load<ISC_INT64>(p));
    case SQL_FLOAT:
        return double(load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return load<double>(p);
    case SQL_BOOLEAN:
        return bool(*p);
    case SQL_TYPE_DATE:
        return dateOf(load<ISC_DATE>(p));
    case SQL_TYPE_TIME:
        return timeOf(load<ISC_TIME>(p));
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
        return QDateTime(dateOf(ts.timestamp_date), timeOf(ts.timestamp_time));
    }
    case SQL_BLOB:
        // Subtype 1 is read as text; any other subtype comes back as its raw bytes.
        if (c.subType != 1)
            return FBlobs[size_t(load<quint64>(p))];
        return text(row, column);
    default:
        // Strings and every type not handled above come back as their text form.
        return text(row, column);
    }
}
