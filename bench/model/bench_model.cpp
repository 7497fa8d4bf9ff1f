// Decoding the messages of a 1,500-message "Email/get" response, from its text to Email records, against
// simdjson's own DOM parse of the same bytes in the same run.
#include "common/BenchTiming.h"
#include "common/JMAPFixture.h"
#include "common/MachineNote.h"
#include "common/SimdjsonBaseline.h"
#include "core/Email.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <simdjson.h>
#include <time.h>
#include <utility>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// What a JMAP client does with the response: read the text, take the list, decode every record.
QList<Email> decodeList(const QByteArray &text)
{
    const JSON response = JSON::parse(text);
    const JSON *list = response.member(u"methodResponses");
    list = list ? list->element(0) : nullptr;
    list = list ? list->element(1) : nullptr;
    list = list ? list->member(u"list") : nullptr;
    if (!list)
        throw DecodingError(DecodingError::Kind::KeyNotFound, QStringLiteral("no list"));
    return fromJSON<QList<Email>>(*list);
}

} // namespace

int main()
{
    const QByteArray text = bench::jmapEmailGetResponse(1500);
    SimdjsonBaseline simdjsonParse(text);
    const int runs = 40;

    keepFreedMemory();

    const QList<Email> emails = decodeList(text);
    if (emails.size() != 1500) {
        std::fprintf(stderr, "fixture did not decode into 1,500 messages\n");
        return 1;
    }
    const auto [baseline, decoding] = medianMicroseconds(runs, simdjsonParse, [&] { return decodeList(text); });

    std::printf("fixture: %lld bytes, %lld messages\n", qlonglong(text.size()), qlonglong(emails.size()));
    std::printf("simdjson DOM parse (baseline): %9.1f us\n", baseline);
    std::printf("text to Email records:         %9.1f us   ratio %.2f (limit 10)\n", decoding, decoding / baseline);
    std::printf("(%zu)\n", simdjsonParse.sink() % 10);
    bench::printMachine();
    return decoding / baseline <= 10.0 ? 0 : 2;
}
