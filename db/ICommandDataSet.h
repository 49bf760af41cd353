#pragma once

#include <QString>
#include <QVariant>

class TClientDataSet;

// The command interface of TZorClientDataSet, in its slot order. Its life is
// the object's: nobody deletes through it.
class ICommandDataSet
{
public:
    virtual void ExecuteSQL(const QString& sql) = 0;
    virtual void OpenSQL(const QString& sql) = 0;
    virtual void SetText(const QString& value) = 0;
    virtual QString GetText() const = 0;
    virtual QVariant QueryValue(const QString& sql) = 0;
    virtual TClientDataSet* AsDataSet() = 0;
    virtual void ResetCommand() = 0;

protected:
    ~ICommandDataSet() = default;
};
