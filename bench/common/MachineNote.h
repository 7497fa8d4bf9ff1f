#pragma once
// The state of the machine beside a benchmark's figures: the 1-minute load average when the program
// started and when it printed its figures, and the cores it may run on (as taskset leaves them) of
// those the machine has. A figure measured on a loaded machine says less; this line tells how loaded.

#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace ostrel::bench {

// The 1-minute load average; negative when the system does not tell.
inline double loadAverage()
{
    double load[1] = { -1 };
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Read as the program starts, before any of its work.
inline const double startingLoad = loadAverage();

// The cores this process may run on; negative when the system does not tell.
inline int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

// One line after the figures.
inline void printMachine(std::FILE *out = stdout)
{
    std::fprintf(out, "machine: 1-minute load %.2f at the start, %.2f at the end; %d of %ld cores usable\n",
        startingLoad, loadAverage(), usableCores(), sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(out);
}

} // namespace ostrel::bench
