/*
 * Orders, describes and hashes mailboxes. sortKey() reduces a mailbox to three values, which
 * operator<=> compares in turn until one differs. Both sortKey() and symbol() go through
 * mailboxRole(), so an unknown role text behaves like a missing role.
 */
#include "core/Mailbox.h"
#include "core/ValueHash.h"

namespace ostrel {

std::strong_ordering operator<=>(const Mailbox::SortKey &a, const Mailbox::SortKey &b)
{
    if (auto c = a.roleOrder <=> b.roleOrder; c != 0)
        return c;
    if (auto c = a.sortOrder <=> b.sortOrder; c != 0)
        return c;
    // Code point order: UTF-16 unit order would put U+E000...U+FFFF after the supplementary planes.
    const QStringView x(a.name), y(b.name);
    // Separate indexes, because equal progress in characters is tracked per string in UTF-16
    // units.
    qsizetype i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        const char32_t cx = QChar::isHighSurrogate(x[i].unicode()) && i + 1 < x.size()
            ? QChar::surrogateToUcs4(x[i], x[i + 1])
            : x[i].unicode();
        const char32_t cy = QChar::isHighSurrogate(y[j].unicode()) && j + 1 < y.size()
            ? QChar::surrogateToUcs4(y[j], y[j + 1])
            : y[j].unicode();
        if (cx != cy)
            return cx < cy ? std::strong_ordering::less : std::strong_ordering::greater;
        // Steps over the units just read: a surrogate pair such as U+1F600 decodes above 0xFFFF
        // and takes two, a plain letter one.
        i += cx > 0xFFFF ? 2 : 1;
        j += cy > 0xFFFF ? 2 : 1;
    }
    // No difference was found, so at least one name is used up and the shorter sorts first: "in"
    // against "inbox" compares 0 with 3.
    return (x.size() - i) <=> (y.size() - j);
}

const QStringList &Mailbox::requestedProperties()
{
    // The names match the keys in jsonFields(); a field added there must be added here too, or it
    // is not requested.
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
    // A mailbox named "Work" with neither role nor sortOrder gets the key 100, 0, "work".
    const std::optional<MailboxRole> known = mailboxRole();
    // Canonically equivalent names (a precomposed é and e with a combining accent) sort as one.
    return SortKey { known ? known->displayOrder() : 100, sortOrder.value_or(0),
        name.toLower().normalized(QString::NormalizationForm_C) };
}

size_t qHash(const Mailbox::Rights &r, size_t seed)
{
    return hashFields(seed, r.mayReadItems, r.mayAddItems, r.mayRemoveItems, r.maySetSeen, r.maySetKeywords,
        r.mayCreateChild, r.mayRename, r.mayDelete, r.maySubmit);
}

// Takes in the same fields as operator==, so equal mailboxes hash alike.
size_t qHash(const Mailbox &m, size_t seed)
{
    return hashFields(seed, m.id, m.name, m.parentId, m.role, m.sortOrder, m.totalEmails, m.unreadEmails,
        m.totalThreads, m.unreadThreads, m.myRights, m.isSubscribed);
}

} // namespace ostrel
