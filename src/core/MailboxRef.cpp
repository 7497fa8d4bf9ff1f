/*
 * Keeps the throw for odd-length pair arrays out of the decoder template that calls it.
 */
#include "core/MailboxRef.h"

namespace ostrel::json_detail {

void throwOddPairs()
{
    throw DecodingError(DecodingError::Kind::DataCorrupted,
        QStringLiteral("Expected collection of key-value pairs; encountered odd-length array instead."));
}

} // namespace ostrel::json_detail
