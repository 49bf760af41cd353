#pragma once

#include "db/FbRowSet.h"
#include "db/TCustomQuery.h"
#include "db/TField.h"

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

enum TProviderOption { poAllowCommandText = 0x1 };
Q_DECLARE_FLAGS(TProviderOptions, TProviderOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProviderOptions)

enum TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

// What a provider sends to its client dataset: the rows and the provider
// flags of each column.
struct TDataPacket
{
    std::shared_ptr<const FbRowSet> rows;
    std::vector<TProviderFlags> flags;
};

// Runs the client dataset's command text on its query: executes it, or opens
// it, takes every row and closes it again.
class TDataSetProvider : public QObject
{
    Q_OBJECT

public:
    explicit TDataSetProvider(QObject* owner = nullptr) : QObject(owner) {}

    TProviderOptions Options;
    TUpdateMode UpdateMode = upWhereAll;

    TCustomQuery* DataSet() const { return FDataSet; }
    void SetDataSet(TCustomQuery* dataSet) { FDataSet = dataSet; }

    void Execute(const QString& commandText);
    TDataPacket GetRecords(const QString& commandText);

private:
    TCustomQuery* Prepare(const QString& commandText) const;
    QPointer<TCustomQuery> FDataSet;
};
