// The text engines on arbitrary text: list previews from HTML and plain text, highlighting, the search
// language and image inlining. The rules they must keep are in tests/search/TextEngineChecks.h, which
// the unit tests also replay over the findings.

#include "search/TextEngineChecks.h" // tests/search

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ostrel::checks::checkInput(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
