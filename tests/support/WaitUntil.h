#pragma once

#include <QDeadlineTimer>
#include <QTest>

// Processes events until the condition holds; false if it never did within the
// (generous) limit. Tests assert on the result, never on how long it took.
template <class Condition> bool WaitUntil(Condition condition, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}
