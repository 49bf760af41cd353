#pragma once

#include <QObject>
#include <functional>

// The framework's non-visual module. Its creation handler runs once the module
// is built; an error it raises is handed to the application's handler (the
// default error box) when the program installed one, and creation goes on. With
// no handler installed the error reaches the creator.
class TDataModule : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule(QObject* owner) : QObject(owner) {}

protected:
    // Called by the most derived constructor, once every component exists.
    void DoCreate();
    virtual void DataModuleCreate(QObject* sender) = 0;
};

// Installed by the application object; called inside the catch block of an
// error the framework caught itself.
extern std::function<void()> ApplicationHandleException;
