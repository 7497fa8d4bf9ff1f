// The draft text tools on arbitrary text: the address parser, quoting and plain text. Besides
// crashes and undefined behaviour it aborts when one of their promises breaks (compose/DraftTextChecks.h).

#include "compose/DraftTextChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!checks::holdsFor(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size))))
        std::abort();
    return 0;
}
