#pragma once
// What the tests of the whole program share.

#include <QtCore/QDeadlineTimer>
#include <QtTest/QTest>
#include <functional>

namespace ostrel::programtest {

// Lets the program run (deferred deletions included) until the condition holds or the time is up;
// whether it came to hold.
inline bool eventually(const std::function<bool()> &condition, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace ostrel::programtest
