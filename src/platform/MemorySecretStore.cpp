/*
 * Holds secrets in a list that each operation scans from the front. A failure set beforehand is
 * thrown before the list is touched, so a failed call changes nothing.
 */
#include "platform/MemorySecretStore.h"

namespace ostrel {

namespace {

// Not symmetric: only the query's missing group acts as a wildcard. A query for group A does not
// find an item stored without a group.
bool matches(const SecretItemName &query, const SecretItemName &item)
{
    if (query.service != item.service || query.account != item.account)
        return false;
    return !query.accessGroup || query.accessGroup == item.accessGroup;
}

} // namespace

void MemorySecretStore::failIfAsked() const
{
    if (m_failure)
        throw SecretStoreError(*m_failure);
}

std::optional<QByteArray> MemorySecretStore::read(const SecretItemName &name)
{
    failIfAsked();
    for (const Item &item : std::as_const(m_items)) {
        if (matches(name, item.name))
            return item.secret;
    }
    return std::nullopt;
}

void MemorySecretStore::write(const SecretItemName &name, const QByteArray &secret)
{
    failIfAsked();
    // The group is compared exactly here, unlike in matches(): writing without a group must not
    // overwrite an item that has one.
    for (Item &item : m_items) {
        if (item.name.service == name.service && item.name.account == name.account
            && item.name.accessGroup == name.accessGroup) {
            item.secret = secret;
            return;
        }
    }
    m_items.append({ name, secret });
}

bool MemorySecretStore::remove(const SecretItemName &name)
{
    failIfAsked();
    return m_items.removeIf([&name](const Item &item) { return matches(name, item.name); }) > 0;
}

} // namespace ostrel
