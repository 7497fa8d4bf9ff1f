#pragma once
// What the machine was doing while a benchmark ran, printed beside its figures: the load average over
// the last minute, read when the benchmark starts and again when it ends, and the cores the benchmark
// may run on (taskset narrows them) among those the machine has.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <sched.h>
#include <unistd.h>

namespace ostrel::bench {

// The 1-minute load average; -1 when /proc/loadavg cannot be read.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double load = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1;
}

class MachineLoad {
public:
    MachineLoad()
        : m_start(loadAverage())
    {
    }
    // "load average 0.42 at the start, 0.57 at the end (1 minute); 2 of 8 cores"
    QString line() const
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
        return QStringLiteral("load average %1 at the start, %2 at the end (1 minute); %3 of %4 cores")
            .arg(m_start, 0, 'f', 2)
            .arg(loadAverage(), 0, 'f', 2)
            .arg(usable)
            .arg(sysconf(_SC_NPROCESSORS_ONLN));
    }

private:
    double m_start;
};

} // namespace ostrel::bench
