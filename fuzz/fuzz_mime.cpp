// The message reader on arbitrary bytes: parse, then find every part of the tree again.

#include "imap/MIMEHeaders.h"
#include "imap/MIMEMessage.h"

#include <cstddef>
#include <cstdint>

namespace {

void walkAll(const ostrel::EmailBodyPart &part, QByteArrayView raw)
{
    if (part.partId)
        ostrel::MIMEMessage::decodedPart(*part.partId, raw);
    if (part.subParts) {
        for (const ostrel::EmailBodyPart &child : *part.subParts)
            walkAll(child, raw);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const ostrel::Email email = ostrel::MIMEMessage::parse(raw,
        QStringLiteral("INBOX\x01"
                       "1"));
    if (email.bodyStructure)
        walkAll(*email.bodyStructure, raw);
    // The header readers on the whole input as one value.
    const QString text = QString::fromLatin1(raw.first(std::min<qsizetype>(raw.size(), 4096)));
    ostrel::MIMEMessage::parseAddressList(text);
    ostrel::MIMEMessage::date(text);
    ostrel::MIMEHeaders::parameters(text);
    ostrel::MIMEHeaders::decodeWords(text);
    return 0;
}
