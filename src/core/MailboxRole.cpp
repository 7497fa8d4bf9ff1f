/*
 * Answers questions about a role by using its enum value as the index into constant tables: one
 * holds the raw name, image name and display order, the other the well-known names. Neither lookup
 * checks the index, so a new enum value needs a row at the same position in both tables, and an
 * entry in allCases(). Going from text to a role is a linear search of the first table.
 */
#include "core/MailboxRole.h"

namespace ostrel {

namespace {

struct RoleInfo {
    const char *raw;
    const char *symbol;
    int displayOrder;
};

// Indexed by MailboxRole::Value.
constexpr RoleInfo roles[] = {
    { "inbox", "tray", 0 },
    { "archive", "archivebox", 6 },
    { "drafts", "doc.text", 1 },
    { "sent", "paperplane", 2 },
    { "trash", "trash", 5 },
    { "junk", "xmark.bin", 4 },
    { "all", "envelope", 7 },
    { "flagged", "flag", 3 },
    { "important", "exclamationmark.circle", 8 },
    { "subscribed", "star", 9 },
};

} // namespace

std::optional<MailboxRole> MailboxRole::fromRawValue(const QString &raw)
{
    // The row number is the enum value: "drafts" is found in row 2, and Value(2) is drafts.
    for (int i = 0; i < int(std::size(roles)); ++i) {
        if (raw == QLatin1String(roles[i].raw))
            return MailboxRole(Value(i));
    }
    return std::nullopt;
}

QString MailboxRole::rawValue() const
{
    return QLatin1String(roles[m_value].raw);
}

QString MailboxRole::symbol() const
{
    return QLatin1String(roles[m_value].symbol);
}

int MailboxRole::displayOrder() const
{
    return roles[m_value].displayOrder;
}

const QStringList &MailboxRole::wellKnownNames() const
{
    // Indexed by MailboxRole::Value.
    static const QStringList names[] = {
        { QStringLiteral("inbox") },
        { QStringLiteral("archive"), QStringLiteral("archives") },
        { QStringLiteral("draft"), QStringLiteral("drafts") },
        { QStringLiteral("sent"), QStringLiteral("sent items"), QStringLiteral("sent messages"),
            QStringLiteral("sent mail") },
        { QStringLiteral("trash"), QStringLiteral("bin"), QStringLiteral("deleted"), QStringLiteral("deleted items"),
            QStringLiteral("deleted messages") },
        { QStringLiteral("junk"), QStringLiteral("junk mail"), QStringLiteral("junk e-mail"), QStringLiteral("spam"),
            QStringLiteral("bulk mail") },
        {},
        {},
        {},
        {},
    };
    return names[m_value];
}

const QList<MailboxRole> &MailboxRole::allCases()
{
    // Follows the enum, not the sidebar: archive comes second here, while its display order of 6
    // puts it seventh there.
    static const QList<MailboxRole> cases { inbox, archive, drafts, sent, trash, junk, all, flagged, important,
        subscribed };
    return cases;
}

} // namespace ostrel
