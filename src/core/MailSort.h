#pragma once
// One sort comparator of a JMAP query (RFC 8620 section 5.5).

#include <QtCore/QString>
#include <optional>

namespace ostrel {

class JSON;

struct MailSort {
    QString property; // an Email property name such as "receivedAt"
    bool isAscending = true;
    std::optional<QString> collation;

    MailSort(QString property, bool ascending, std::optional<QString> collation = std::nullopt)
        : property(std::move(property))
        , isAscending(ascending)
        , collation(std::move(collation))
    {
    }

    // Received time, newest first: the one order of every message query of the JMAP back end.
    static MailSort newestFirst() { return MailSort(QStringLiteral("receivedAt"), false); }

    // "property" and "isAscending", plus "collation" only when one is set.
    JSON json() const;

    friend bool operator==(const MailSort &, const MailSort &) = default;
};

} // namespace ostrel
