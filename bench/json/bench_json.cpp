// Reading a 1,500-message "Email/get" response into JSON values, against simdjson's own DOM parse of
// the same bytes in the same run. Also writing the value back, against the same baseline.
#include "common/BenchTiming.h"
#include "common/JMAPFixture.h"
#include "common/SimdjsonBaseline.h"
#include "core/JSON.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <simdjson.h>
#include <time.h>
#include <utility>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;

int main()
{
    const QByteArray text = bench::jmapEmailGetResponse(1500);
    SimdjsonBaseline simdjsonParse(text);
    const int runs = 100;

    keepFreedMemory();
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
    std::printf("(%zu)\n", simdjsonParse.sink() % 10);
    return reading / baseline <= 4.0 ? 0 : 2;
}
