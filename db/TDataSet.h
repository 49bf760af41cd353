#pragma once

#include "db/FbRowSet.h"
#include "db/TField.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// What every dataset of the layer has: a result held in memory, a current row
// and the fields over it. Field objects live until the next open.
class TDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TDataSet(QObject* owner = nullptr) : QObject(owner) {}

    bool Active() const { return FActive; }
    virtual void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    void First();
    void Next();
    bool Eof() const;
    int RecNo() const { return FRecord; }
    int RecordCount() const;

    int FieldCount() const { return int(FFields.size()); }
    // Fields(i) throws for an index out of range; FindField gives null for an
    // unknown name and FieldByName throws. Names match without regard to case.
    TField* Fields(int index) const;
    TField* FindField(const QString& name) const;
    TField* FieldByName(const QString& name) const;

    // Read by the fields.
    const FbRowSet* Rows() const { return FActive ? FRows.get() : nullptr; }
    // The result itself, shared (a provider hands it to the client dataset
    // without a copy).
    std::shared_ptr<const FbRowSet> SharedRows() const { return FActive ? FRows : nullptr; }

protected:
    // Fills the result (SetRows) or throws.
    virtual void InternalOpen() = 0;
    virtual void InternalClose();
    void SetRows(FbRowSet rows) { SetRows(std::make_shared<const FbRowSet>(std::move(rows))); }
    void SetRows(std::shared_ptr<const FbRowSet> rows);

private:
    std::shared_ptr<const FbRowSet> FRows;
    std::vector<std::unique_ptr<TField>> FFields;
    int FRecord = 0;
    bool FActive = false;
};
