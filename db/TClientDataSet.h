#pragma once

#include "db/TDataSet.h"

#include <QList>
#include <QPointer>
#include <QString>

class TDataSetProvider;

struct TIndexDef
{
    QString Name;
    QString Fields;
};

// The in-memory dataset: its command text goes to a provider, which executes
// it or sends back every row at once. Filter and index settings are kept as
// settings; nothing here filters or sorts.
class TClientDataSet : public TDataSet
{
    Q_OBJECT

public:
    explicit TClientDataSet(QObject* owner = nullptr) : TDataSet(owner) {}

    QString CommandText;
    QString Filter;
    bool Filtered = false;
    QList<TIndexDef> IndexDefs;
    QString IndexName;

    // The attachment to a provider (made through the local application
    // server on the original platform).
    void SetProvider(TDataSetProvider* provider) { FProvider = provider; }
    TDataSetProvider* Provider() const { return FProvider; }

    virtual void Execute();

protected:
    void InternalOpen() override;

private:
    TDataSetProvider* CheckProvider() const;
    QPointer<TDataSetProvider> FProvider;
};
