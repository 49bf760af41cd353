/*
 * Each read takes the owning dataset's row set at its current record number; with no row set a
 * field is null, reads as empty text, or reads as a null QVariant.
 */
#include "db/TField.h"

#include "db/TDataSet.h"

bool TField::IsNull() const
{
    const FbRowSet* rows = FDataSet->Rows();
    return !rows || rows->isNull(FDataSet->RecNo(), FIndex);
}

QString TField::AsString() const
{
    const FbRowSet* rows = FDataSet->Rows();
    return rows ? rows->text(FDataSet->RecNo(), FIndex) : QString();
}

QVariant TField::AsVariant() const
{
    const FbRowSet* rows = FDataSet->Rows();
    return rows ? rows->value(FDataSet->RecNo(), FIndex) : QVariant();
}

int TField::AsInteger() const
{
    // A null value reads as 0, as QVariant::toInt gives for a null QVariant.
    return AsVariant().toInt();
}
