#pragma once
// Timing shared by the benchmarks: thread CPU time, medians, and a work/baseline pair timed in turns.

#include <QtCore/QtGlobal>
#include <algorithm>
#include <time.h>
#include <utility>
#include <vector>

namespace ostrel::bench {

// CPU time of this thread, so that other work on a busy machine does not count against either side.
inline qint64 threadNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One timing of `work`, in microseconds. What `work` returns is dropped after the clock stops: freeing
// a result is not part of making it.
template <typename Work> double microseconds(Work &work)
{
    const qint64 start = threadNanoseconds();
    [[maybe_unused]] auto result = work();
    return double(threadNanoseconds() - start) / 1000.0;
}

inline double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Medians of `runs` timings of the baseline and of the work, taken in turns so that both see the same
// machine: a burst of load elsewhere then slows both sides alike.
template <typename Baseline, typename Work>
std::pair<double, double> medianMicroseconds(int runs, Baseline &&baseline, Work &&work)
{
    std::vector<double> baseTimes, workTimes;
    for (int i = 0; i < runs; ++i) {
        baseTimes.push_back(microseconds(baseline));
        workTimes.push_back(microseconds(work));
    }
    return { median(baseTimes), median(workTimes) };
}

} // namespace ostrel::bench
