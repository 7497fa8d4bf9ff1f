#include "core/MessageItem.h"
#include "core/Uuid.h"
#include "core/ValueHash.h"

namespace ostrel {

QString MessageItem::id() const
{
    return uuidText(accountId) + QLatin1Char(':') + email.id;
}

size_t qHash(const MessageItem &item, size_t seed)
{
    return hashFields(seed, item.accountId, item.email, item.category, item.isTimeSensitive);
}

} // namespace ostrel
