#pragma once
// A JMAP Mailbox object (RFC 8621 section 2), for both protocol families; the cache stores it in
// this JSON form. Absent optionals stay absent: nothing is filled in on decoding.

#include "core/JSONCoding.h"
#include "core/MailboxRole.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <compare>
#include <optional>

namespace ostrel {

struct Mailbox {
    // The user's rights; an absent right means the server said nothing about it.
    struct Rights {
        std::optional<bool> mayReadItems;
        std::optional<bool> mayAddItems;
        std::optional<bool> mayRemoveItems;
        std::optional<bool> maySetSeen;
        std::optional<bool> maySetKeywords;
        std::optional<bool> mayCreateChild;
        std::optional<bool> mayRename;
        std::optional<bool> mayDelete;
        std::optional<bool> maySubmit;
        static auto jsonFields()
        {
            return std::tuple(jsonField("mayReadItems", &Rights::mayReadItems),
                jsonField("mayAddItems", &Rights::mayAddItems), jsonField("mayRemoveItems", &Rights::mayRemoveItems),
                jsonField("maySetSeen", &Rights::maySetSeen), jsonField("maySetKeywords", &Rights::maySetKeywords),
                jsonField("mayCreateChild", &Rights::mayCreateChild), jsonField("mayRename", &Rights::mayRename),
                jsonField("mayDelete", &Rights::mayDelete), jsonField("maySubmit", &Rights::maySubmit));
        }
        friend bool operator==(const Rights &, const Rights &) = default;
    };

    // The order of an account's mailboxes: role order (100 without a known role), then sortOrder
    // (0 when absent), then the lower-cased name.
    struct SortKey {
        int roleOrder = 100;
        qint64 sortOrder = 0;
        QString name;
        friend bool operator==(const SortKey &, const SortKey &) = default;
        friend std::strong_ordering operator<=>(const SortKey &a, const SortKey &b);
    };

    QString id;
    QString name;
    std::optional<QString> parentId;
    std::optional<QString> role; // as the server sent it; see mailboxRole()
    std::optional<qint64> sortOrder;
    std::optional<qint64> totalEmails;
    std::optional<qint64> unreadEmails;
    std::optional<qint64> totalThreads;
    std::optional<qint64> unreadThreads;
    std::optional<Rights> myRights;
    std::optional<bool> isSubscribed;

    // The "properties" of every Mailbox/get: the eleven keys in field order.
    static const QStringList &requestedProperties();

    // The role text read as a MailboxRole (exact match); none for a missing or unknown role.
    std::optional<MailboxRole> mailboxRole() const;
    // The role's image name, "folder" without a known role.
    QString symbol() const;
    SortKey sortKey() const;

    static auto jsonFields()
    {
        return std::tuple(jsonField("id", &Mailbox::id), jsonField("name", &Mailbox::name),
            jsonField("parentId", &Mailbox::parentId), jsonField("role", &Mailbox::role),
            jsonField("sortOrder", &Mailbox::sortOrder), jsonField("totalEmails", &Mailbox::totalEmails),
            jsonField("unreadEmails", &Mailbox::unreadEmails), jsonField("totalThreads", &Mailbox::totalThreads),
            jsonField("unreadThreads", &Mailbox::unreadThreads), jsonField("myRights", &Mailbox::myRights),
            jsonField("isSubscribed", &Mailbox::isSubscribed));
    }
    friend bool operator==(const Mailbox &, const Mailbox &) = default;
};

// The two counts of a mailbox, read apart from its list entry; both absent when the server would
// not give them.
struct MailboxCounts {
    std::optional<qint64> totalEmails;
    std::optional<qint64> unreadEmails;
    friend bool operator==(const MailboxCounts &, const MailboxCounts &) = default;
};

size_t qHash(const Mailbox::Rights &rights, size_t seed = 0);
size_t qHash(const Mailbox &mailbox, size_t seed = 0);

} // namespace ostrel
