#pragma once

#include "platform/Strings.h"

#include <atomic>

// The job's error list in a run without windows: each line added is printed
// at once on stdout and counted (the progress reads the count from another
// thread).
class PrintedErrorLines : public TStringList
{
public:
    void Insert(int index, const QString& text) override;
    const std::atomic<int>& Added() const { return FAdded; }

private:
    std::atomic<int> FAdded{0};
};
