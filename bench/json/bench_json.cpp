// Reading JSON text into JSON values, against simdjson's own DOM parse of the same bytes in the same run.
//
// What each side does, per timed run:
// - simdjson: parses the text into its DOM with a parser reused from run to run, as a long-running
//   client keeps one. Its document lives inside the parser, which recycles it on the next parse, so
//   releasing it costs nothing in the run: the baseline is simdjson at its cheapest.
// - ours: JSON::fromJSONText (its reader, too, keeps its buffers from run to run), then the value is
//   freed inside the clock, as the product frees every document it reads. A read document's values
//   live in storage of its own that goes in one piece with the last value viewing it, so freeing it
//   is one release, not one per value; that release is on the clock all the same.
// Writing the value back to text is timed against the same baseline. Then the peak memory of reading
// a 50 MB document of small objects (e-mail addresses, the commonest object of a JMAP response), over
// the size of its text: everything the reader holds at once (its copy of the text, simdjson's index and
// tree, the values), with the values still held at the end.
#include "common/BenchTiming.h"
#include "common/JMAPFixture.h"
#include "common/MachineNote.h"
#include "common/SimdjsonBaseline.h"
#include "core/JSON.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
long statusKilobytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

QByteArray smallObjects(qsizetype size)
{
    Random random(0x0b1ec75ULL);
    QByteArray text;
    text.reserve(size + 256);
    text += "[";
    while (text.size() < size) {
        if (text.size() > 1)
            text += ",";
        text += fixture_detail::address(random, random.chance(80));
    }
    text += "]";
    return text;
}

// The most memory resident at once while the text is read (and the value held), beyond what was
// resident before, over the text's size; the text itself is not counted.
double peakMemoryRatio(const QByteArray &text)
{
    malloc_trim(0);
    const long before = statusKilobytes("VmRSS:");
    {
        std::ofstream reset("/proc/self/clear_refs"); // resets the peak to what is resident now
        reset << "5";
    }
    const JSON value = JSON::fromJSONText(text);
    const long peak = statusKilobytes("VmHWM:");
    if (value.toArray().isEmpty())
        std::abort();
    return double(peak - before) * 1024.0 / double(text.size());
}

} // namespace

int main()
{
    // Before the heap is set up to keep freed memory, which would count earlier runs' pages.
    double memory = 0;
    qsizetype memoryTextSize = 0;
    {
        const QByteArray text = smallObjects(50 * 1024 * 1024);
        memoryTextSize = text.size();
        memory = peakMemoryRatio(text);
    }

    const QByteArray text = bench::jmapEmailGetResponse(1500);
    SimdjsonBaseline simdjsonParse(text);
    const int runs = 100;

    keepFreedMemory();
    int sink = 0;
    const auto [baseline, reading] = medianMicroseconds(runs, simdjsonParse, [&] {
        const JSON value = JSON::fromJSONText(text);
        sink += int(value.type());
        return 0; // the value is freed before the clock stops
    });
    const JSON value = JSON::fromJSONText(text);
    const std::optional<JSON> list = value.pointer(u"/methodResponses/0/1/list");
    if (!list || list->toArray().size() != 1500) {
        std::fprintf(stderr, "fixture did not read back\n");
        return 1;
    }
    const double writing = medianMicroseconds(runs, simdjsonParse, [&] { return value.toJSONText(); }).second;

    std::printf("fixture: %lld bytes, %lld messages\n", qlonglong(text.size()), qlonglong(list->toArray().size()));
    std::printf("simdjson DOM parse (baseline):  %9.1f us\n", baseline);
    std::printf("read into JSON and free:        %9.1f us   ratio %.2f (limit 4)\n", reading, reading / baseline);
    std::printf("write JSON text:                %9.1f us   ratio %.2f\n", writing, writing / baseline);
    std::printf("peak memory reading %lld bytes of small objects: %.2f x the text (limit 4)\n",
        qlonglong(memoryTextSize), memory);
    std::printf("(%zu %d)\n", simdjsonParse.sink() % 10, sink % 10);
    bench::printMachine();
    return reading / baseline <= 4.0 && memory <= 4.0 ? 0 : 2;
}
