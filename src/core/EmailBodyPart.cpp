#include "core/EmailBodyPart.h"
#include "core/EmailBodyValue.h"
#include "core/ValueHash.h"

namespace ostrel {

size_t qHash(const EmailHeader &header, size_t seed)
{
    return hashFields(seed, header.name, header.value);
}

size_t qHash(const EmailBodyValue &value, size_t seed)
{
    return hashFields(seed, value.value, value.isEncodingProblem, value.isTruncated);
}

bool EmailBodyPart::isInline() const
{
    return disposition == QLatin1String("inline") || cid.has_value();
}

size_t qHash(const EmailBodyPart &p, size_t seed)
{
    return hashFields(seed, p.partId, p.blobId, p.size, p.headers, p.name, p.type, p.charset, p.disposition, p.cid,
        p.language, p.location, p.subParts);
}

} // namespace ostrel
