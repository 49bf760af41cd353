/*
 * Runs a module's creation handler and passes any error to the installed application handler.
 */
#include "db/DataModule.h"

std::function<void()> ApplicationHandleException;

void TDataModule::DoCreate()
{
    try {
        DataModuleCreate(this);
    } catch (...) {
        if (!ApplicationHandleException)
            throw;
        ApplicationHandleException();
    }
}
