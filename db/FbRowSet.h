#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

namespace Firebird {
class IMessageMetadata;
class IResultSet;
class IAttachment;
class ITransaction;
} // namespace Firebird

// A query result held whole in memory, disconnected from the database: the
// rows are kept in the engine's own message layout, back to back, and turned
// into values only when read. Blobs are read while fetching and kept aside.
class FbRowSet
{
public:
    struct Column
    {
        QString name;      // the select list's alias, as the database gives it
        unsigned type = 0; // SQL_* without the nullable bit
        int subType = 0;
        int scale = 0;
        unsigned length = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };

    // Reads every row of an open cursor (attachment and transaction are needed
    // to read blobs).
    static FbRowSet fetchAll(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                             Firebird::IResultSet* cursor);

    int columnCount() const { return int(FColumns.size()); }
    const Column& column(int index) const { return FColumns[size_t(index)]; }
    int rowCount() const { return FRowCount; }

    bool isNull(int row, int column) const;
    // Null reads as the empty text; integers as decimal text, scaled numbers
    // with their scale, strings as stored (CHAR keeps its padding).
    QString text(int row, int column) const;
    // Null reads as a null QVariant.
    QVariant value(int row, int column) const;

private:
    const unsigned char* field(int row, int column) const;

    std::vector<Column> FColumns;
    unsigned FMessageLength = 0;
    int FRowCount = 0;
    std::vector<unsigned char> FData;
    std::vector<QByteArray> FBlobs;
};
