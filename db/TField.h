#pragma once

#include <QFlags>
#include <QString>
#include <QVariant>

class TDataSet;

enum TProviderFlag { pfInUpdate = 0x1, pfInWhere = 0x2, pfInKey = 0x4, pfHidden = 0x8 };
Q_DECLARE_FLAGS(TProviderFlags, TProviderFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProviderFlags)

// One column of a dataset, read at the dataset's current row. A field read
// while its dataset is closed or past its last row reads as null.
class TField
{
public:
    TField(const TDataSet* dataSet, int index, QString name)
        : FDataSet(dataSet), FIndex(index), FName(std::move(name))
    {
    }

    const QString& FieldName() const { return FName; }
    int Index() const { return FIndex; }
    bool IsNull() const;
    QString AsString() const;   // null reads as ""
    QVariant AsVariant() const; // null reads as a null QVariant
    int AsInteger() const;

    TProviderFlags ProviderFlags = {pfInUpdate, pfInWhere};

private:
    const TDataSet* FDataSet;
    int FIndex;
    QString FName;
};
