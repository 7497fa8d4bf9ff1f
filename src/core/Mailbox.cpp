#include "core/Mailbox.h"
#include "core/ValueHash.h"

namespace ostrel {

std::strong_ordering operator<=>(const Mailbox::SortKey &a, const Mailbox::SortKey &b)
{
    if (auto c = a.roleOrder <=> b.roleOrder; c != 0)
        return c;
    if (auto c = a.sortOrder <=> b.sortOrder; c != 0)
        return c;
    const int c = a.name.compare(b.name);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

const QStringList &Mailbox::requestedProperties()
{
    static const QStringList properties {
        QStringLiteral("id"),
        QStringLiteral("name"),
        QStringLiteral("parentId"),
        QStringLiteral("role"),
        QStringLiteral("sortOrder"),
        QStringLiteral("totalEmails"),
        QStringLiteral("unreadEmails"),
        QStringLiteral("totalThreads"),
        QStringLiteral("unreadThreads"),
        QStringLiteral("myRights"),
        QStringLiteral("isSubscribed"),
    };
    return properties;
}

std::optional<MailboxRole> Mailbox::mailboxRole() const
{
    return role ? MailboxRole::fromRawValue(*role) : std::nullopt;
}

QString Mailbox::symbol() const
{
    const std::optional<MailboxRole> known = mailboxRole();
    return known ? known->symbol() : QStringLiteral("folder");
}

Mailbox::SortKey Mailbox::sortKey() const
{
    const std::optional<MailboxRole> known = mailboxRole();
    return SortKey { known ? known->displayOrder() : 100, sortOrder.value_or(0), name.toLower() };
}

size_t qHash(const Mailbox::Rights &r, size_t seed)
{
    return hashFields(seed, r.mayReadItems, r.mayAddItems, r.mayRemoveItems, r.maySetSeen, r.maySetKeywords,
        r.mayCreateChild, r.mayRename, r.mayDelete, r.maySubmit);
}

size_t qHash(const Mailbox &m, size_t seed)
{
    return hashFields(seed, m.id, m.name, m.parentId, m.role, m.sortOrder, m.totalEmails, m.unreadEmails,
        m.totalThreads, m.unreadThreads, m.myRights, m.isSubscribed);
}

} // namespace ostrel
