/*
 * Hashes an attachment over the same six fields that equality compares.
 */
#include "compose/ComposeAttachment.h"

#include "core/ValueHash.h"

namespace ostrel {

size_t qHash(const ComposeAttachment &a, size_t seed)
{
    return hashFields(seed, a.id, a.name, a.type, a.size, a.blobId, a.localURL);
}

} // namespace ostrel
