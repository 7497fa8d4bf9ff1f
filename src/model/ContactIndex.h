#pragma once
// The structures the model derives from the contacts: the contact list in name order, the lookup from
// an address to its contact, and the address book offered when addressing a message. Pure functions
// over values, rebuilt whole whenever the contacts change.

#include "core/EmailAddress.h"
#include "pim/MailContact.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

namespace ostrel {

class ContactIndex {
public:
    // The text with letter case and diacritics folded away (Émile and emile give one key), in
    // canonical composed form, so that keys compare as plain text.
    static QString foldedKey(const QString &text);
    // The contacts ordered by their folded display names as plain text; equal keys keep their order.
    static QList<MailContact> sorted(const QList<MailContact> &contacts);
    // Every address of every contact, lower-cased, to its contact; the last contact of the list wins an
    // address that several share.
    static QHash<QString, MailContact> byAddress(const QList<MailContact> &contacts);
    // One entry per address ignoring case: each contact's first address with its full name (no name
    // when it has none), then the correspondents as they are.
    static QList<EmailAddress> addressBook(
        const QList<MailContact> &contacts, const QList<EmailAddress> &correspondents);
};

} // namespace ostrel
