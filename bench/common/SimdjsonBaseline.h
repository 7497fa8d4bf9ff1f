#pragma once
// What the JSON benchmarks measure against: simdjson's own DOM parse of the same bytes.

#include <QtCore/QByteArray>
#include <cstdlib>
#include <malloc.h>
#include <simdjson.h>

namespace ostrel::bench {

// The heap stays as a running client's does: glibc would otherwise hand the pages of each freed result
// back to the kernel and fault them in again on the next run, which measures the machine's page-fault
// cost (very high on a loaded virtual machine) rather than the work.
inline void keepFreedMemory()
{
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

// One parse of a JMAP response per call, touching its method responses so none of it is skipped.
class SimdjsonBaseline {
public:
    explicit SimdjsonBaseline(const QByteArray &text)
        : m_padded(text.constData(), size_t(text.size()))
    {
    }
    int operator()()
    {
        simdjson::dom::element root;
        if (m_parser.parse(m_padded).get(root) != simdjson::SUCCESS)
            std::abort();
        m_sink += root["methodResponses"].get_array().size();
        return 0;
    }
    // Printed by the caller, so that the parses cannot be left out.
    size_t sink() const { return m_sink; }

private:
    simdjson::padded_string m_padded;
    simdjson::dom::parser m_parser;
    size_t m_sink = 0;
};

} // namespace ostrel::bench
