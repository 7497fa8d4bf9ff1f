#pragma once
// How long the main thread went without turning its event loop, and the loop turned until a condition
// holds, for the benchmarks that time a window's stalls.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace ostrel::bench {

// The longest gap between two turns of a 1 ms timer on the main thread since it was made or reset.
// BENCH_TRACE=1 prints every gap above 20 ms as it ends.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            if (m_trace && now - m_last > 20000000)
                std::printf(
                    "  stall of %.1f ms ending %.0f ms after the start\n", (now - m_last) / 1e6, (now - m_start) / 1e6);
            m_last = now;
        });
        m_clock.start();
        reset();
        m_timer.start();
    }
    void reset()
    {
        m_start = m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longest() const { return std::max(m_longest, m_clock.nsecsElapsed() - m_last) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_start = 0;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    bool m_trace = qEnvironmentVariableIntValue("BENCH_TRACE") > 0;
};

// Turns the event loop until `condition` holds; false when it did not within `limitMs`.
inline bool spin(const std::function<bool()> &condition, int limitMs = 300000)
{
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        if (limit.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace ostrel::bench
