#pragma once
// The round picture of a contact's address: initials on the address's palette colour (sender logos are
// never looked up here).

#include "core/EmailAddress.h"

#include <QtCore/QRectF>
#include <optional>

class QPainter;

namespace ostrel {

class ContactAvatar {
public:
    // Up to two initials of the name (else of the address), "?" without either.
    static QString initials(const std::optional<EmailAddress> &address);
    static void paint(QPainter &painter, const QRectF &rect, const std::optional<EmailAddress> &address);
};

} // namespace ostrel
