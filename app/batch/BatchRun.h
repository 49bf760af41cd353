#pragma once

#include "app/batch/BatchOptions.h"

// Exit codes of the headless program.
enum BatchExitCode {
    BatchAllInserted = 0,
    BatchSomeFailed = 1,
    BatchCouldNotRun = 2,
};

// One run without windows on the QApplication the caller made: start-up's
// connection module (with the configuration store), the job or the listing,
// then the module's destruction, which writes the configuration back.
int RunBatch(const BatchOptions& options);
