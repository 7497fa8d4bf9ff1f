// The vCard reader on arbitrary bytes: read every card and build its contact.

#include "pim/VCard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ostrel::VCard::Read read = ostrel::VCard::read(bytes);
    for (const ostrel::VCard &card : read.cards)
        (void)card.contact(QStringLiteral("mac:x")).displayName();
    return 0;
}
