// The JSON reader on arbitrary bytes. Whatever reads must write back to text that reads as the same
// value; whatever does not read must fail with the decoding error.

#include "core/DecodingError.h"
#include "core/JSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<ostrel::JSON> value;
    try {
        value = ostrel::JSON::parse(text);
    } catch (const ostrel::DecodingError &) {
        if (!ostrel::JSON::fromJSONText(text).isNull())
            std::abort();
        return 0;
    }
    if (*value != ostrel::JSON::fromJSONText(text))
        std::abort();
    const std::optional<QByteArray> written = value->toJSONText();
    if (!written || ostrel::JSON::fromJSONText(*written) != *value)
        std::abort();
    return 0;
}
