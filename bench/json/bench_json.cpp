// Reading a 1,500-message "Email/get" response into JSON values, against simdjson's own DOM parse of
// the same bytes in the same run. Also writing the value back, against the same baseline.
#include "common/JMAPFixture.h"
#include "core/JSON.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <simdjson.h>
#include <time.h>
#include <utility>
#include <vector>

using namespace ostrel;

namespace {

// CPU time of this thread, so that other work on a busy machine does not count against either side.
qint64 threadNanoseconds()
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

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Medians of `runs` timings of the baseline and of the work, taken in turns so that both see the same
// machine: a burst of load elsewhere then slows both sides alike.
template <typename Baseline, typename Work>
std::pair<double, double> medianMicroseconds(int runs, Baseline baseline, Work work)
{
    std::vector<double> baseTimes, workTimes;
    for (int i = 0; i < runs; ++i) {
        baseTimes.push_back(microseconds(baseline));
        workTimes.push_back(microseconds(work));
    }
    return { median(baseTimes), median(workTimes) };
}

} // namespace

int main()
{
    const QByteArray text = bench::jmapEmailGetResponse(1500);
    const simdjson::padded_string padded(text.constData(), size_t(text.size()));
    simdjson::dom::parser parser;
    const int runs = 100;

    // The heap stays as a running client's does: glibc would otherwise hand the pages of each freed
    // result back to the kernel and fault them in again on the next run, which measures the machine's
    // page-fault cost (very high on a loaded virtual machine) rather than reading.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);

    size_t sink = 0;
    auto simdjsonParse = [&] {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS)
            std::abort();
        sink += root["methodResponses"].get_array().size();
        return 0;
    };
    const auto [baseline, reading] = medianMicroseconds(runs, simdjsonParse, [&] { return JSON::fromJSONText(text); });
    const JSON value = JSON::fromJSONText(text);
    const std::optional<JSON> list = value.pointer(u"/methodResponses/0/1/list");
    if (!list || list->toArray().size() != 1500) {
        std::fprintf(stderr, "fixture did not read back\n");
        return 1;
    }
    const double writing = medianMicroseconds(runs, simdjsonParse, [&] { return value.toJSONText(); }).second;

    std::printf("fixture: %lld bytes, %lld messages\n", qlonglong(text.size()), qlonglong(list->toArray().size()));
    std::printf("simdjson DOM parse (baseline): %9.1f us\n", baseline);
    std::printf("read into JSON:                %9.1f us   ratio %.2f (limit 4)\n", reading, reading / baseline);
    std::printf("write JSON text:               %9.1f us   ratio %.2f\n", writing, writing / baseline);
    std::printf("(%zu)\n", sink % 10);
    return reading / baseline <= 4.0 ? 0 : 2;
}
