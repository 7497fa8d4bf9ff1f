/*
 * Feeds hashFields() the same fields that operator== compares, so equal identities hash alike.
 */
#include "core/Identity.h"
#include "core/ValueHash.h"

namespace ostrel {

size_t qHash(const Identity &i, size_t seed)
{
    return hashFields(seed, i.id, i.name, i.email, i.replyTo, i.bcc, i.textSignature, i.htmlSignature, i.mayDelete);
}

} // namespace ostrel
