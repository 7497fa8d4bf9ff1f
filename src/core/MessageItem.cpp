#include "core/MessageItem.h"
#include "core/Uuid.h"
#include "core/ValueHash.h"

#include <algorithm>

namespace ostrel {

QString MessageItem::id() const
{
    // Made for every row in passes over long lists: one allocation, the account id written in place.
    QString key(36 + 1 + email.id.size(), Qt::Uninitialized);
    QChar *out = key.data();
    writeUuidText(accountId, out);
    out[36] = u':';
    std::copy(email.id.cbegin(), email.id.cend(), out + 37);
    return key;
}

size_t qHash(const MessageItem &item, size_t seed)
{
    return hashFields(seed, item.accountId, item.email, item.category, item.isTimeSensitive);
}

} // namespace ostrel
