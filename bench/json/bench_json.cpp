// Reading a 1,500-message "Email/get" response into JSON values, against simdjson's own DOM parse of
// the same bytes in the same run. Also writing the value back, against the same baseline.
#include "common/JMAPFixture.h"
#include "core/JSON.h"

#include <algorithm>
#include <cstdio>
#include <simdjson.h>
#include <time.h>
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

// The median of `runs` timings of `work`, in microseconds. What `work` returns is dropped after the
// clock stops: freeing a result is not part of making it.
template <typename Work> double medianMicroseconds(int runs, Work work)
{
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const qint64 start = threadNanoseconds();
        [[maybe_unused]] auto result = work();
        times.push_back(double(threadNanoseconds() - start) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    const QByteArray text = bench::jmapEmailGetResponse(1500);
    const simdjson::padded_string padded(text.constData(), size_t(text.size()));
    simdjson::dom::parser parser;
    const int runs = 100;

    size_t sink = 0;
    const double baseline = medianMicroseconds(runs, [&] {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS)
            std::abort();
        sink += root["methodResponses"].get_array().size();
        return 0;
    });
    const double reading = medianMicroseconds(runs, [&] { return JSON::fromJSONText(text); });
    const JSON value = JSON::fromJSONText(text);
    const std::optional<JSON> list = value.pointer(u"/methodResponses/0/1/list");
    if (!list || list->toArray().size() != 1500) {
        std::fprintf(stderr, "fixture did not read back\n");
        return 1;
    }
    const double writing = medianMicroseconds(runs, [&] { return value.toJSONText(); });

    std::printf("fixture: %lld bytes, %lld messages\n", qlonglong(text.size()), qlonglong(list->toArray().size()));
    std::printf("simdjson DOM parse (baseline): %9.1f us\n", baseline);
    std::printf("read into JSON:                %9.1f us   ratio %.2f (limit 4)\n", reading, reading / baseline);
    std::printf("write JSON text:               %9.1f us   ratio %.2f\n", writing, writing / baseline);
    std::printf("(%zu)\n", sink % 10);
    return reading / baseline <= 4.0 ? 0 : 2;
}
