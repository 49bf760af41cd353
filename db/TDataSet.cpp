/*
 * Holds the result, the current row index and one TField per result column, made anew by each
 * SetRows.
 */
#include "db/TDataSet.h"

#include "db/EDatabaseError.h"

void TDataSet::SetActive(bool value)
{
    if (value == FActive)
        return;
    if (value) {
        // FActive is set only after InternalOpen succeeds, so a throwing open leaves the dataset
        // inactive.
        InternalOpen();
        FActive = true;
        FRecord = 0;
    } else {
        FActive = false;
        InternalClose();
    }
}

void TDataSet::InternalClose()
{
    FRows.reset();
    FRecord = 0;
}

void TDataSet::SetRows(std::shared_ptr<const FbRowSet> rows)
{
    FRows = std::move(rows);
    FFields.clear();
    for (int i = 0; i < FRows->columnCount(); ++i) {
        // Two columns of one name: the second becomes NAME_1, and so on.
        QString name = FRows->column(i).name;
        // Matching ignores case: a second "ID" becomes "ID_1", or "ID_2" if "ID_1" is already
        // taken.
        for (int n = 1; FindField(name); ++n)
            name = FRows->column(i).name + QStringLiteral("_%1").arg(n);
        FFields.push_back(std::make_unique<TField>(this, i, name));
    }
}

void TDataSet::First()
{
    FRecord = 0;
}

void TDataSet::Next()
{
    // The record index stops at the row count, where Eof holds.
    if (!Eof())
        ++FRecord;
}

bool TDataSet::Eof() const
{
    // An inactive dataset reports Eof without touching FRows, which may be null then.
    return !FActive || FRecord >= FRows->rowCount();
}

int TDataSet::RecordCount() const
{
    return FActive ? FRows->rowCount() : 0;
}

TField* TDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("Index de champ hors limites : %1.").arg(index));
    return FFields[size_t(index)].get();
}

TField* TDataSet::FindField(const QString& name) const
{
    for (const auto& f : FFields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f)
        throw EDatabaseError(QStringLiteral("Champ « %1 » introuvable.").arg(name));
    return f;
}
