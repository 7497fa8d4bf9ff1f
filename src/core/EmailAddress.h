#pragma once
// One mailbox address of a message header or an identity: an optional display name and the address.

#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct EmailAddress {
    std::optional<QString> name;
    QString email;

    // The name when present and not empty, else the address's local part (the whole address
    // when it has no "@"). For lists and avatars.
    QString shortName() const;
    // Up to two user-perceived characters from the first words of shortName(), upper-cased;
    // "?" when there are none.
    QString initials() const;
    // The name when it holds anything but white space (returned untrimmed), else the address.
    QString displayName() const;
    // The address as written in a message header: the bare address without a name, else the
    // name in double quotes (inner quotes and backslashes escaped) followed by the address in angle
    // brackets.
    QString headerForm() const;

    static auto jsonFields()
    {
        return std::tuple(jsonField("name", &EmailAddress::name), jsonField("email", &EmailAddress::email));
    }
    friend bool operator==(const EmailAddress &, const EmailAddress &) = default;
};

size_t qHash(const EmailAddress &address, size_t seed = 0);

} // namespace ostrel
