// The IMAP response reader on arbitrary bytes: cut into responses as they would arrive (in two pieces,
// cut where the first byte says), then every reader of each response. Only the error that ends the
// link may come out.

#include "imap/IMAPError.h"
#include "imap/IMAPScanner.h"

#include <cstddef>
#include <cstdint>

namespace {

void readAll(const ostrel::IMAPResponse &response)
{
    response.tag();
    response.status();
    response.message();
    response.values();
    response.listedMailbox();
    response.fetched();
    response.searchResults();
    response.number(QStringLiteral("EXISTS"));
    response.number(QStringLiteral("UIDNEXT"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView wire(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = std::min<qsizetype>(data[0], wire.size());
    // Small limits, so that the fuzzer reaches them.
    ostrel::IMAPScanner scanner({ 64 * 1024, 4096 });
    try {
        scanner.feed(wire.first(cut));
        while (const auto response = scanner.next())
            readAll(*response);
        scanner.feed(wire.sliced(cut));
        while (const auto response = scanner.next())
            readAll(*response);
    } catch (const ostrel::IMAPError &) {
    }
    return 0;
}
