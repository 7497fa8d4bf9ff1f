#pragma once
// What the model derives from the contacts of the current source: the index from address to contact
// and the address book offered when addressing a message.

#include "core/EmailAddress.h"
#include "pim/MailContact.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <optional>

namespace ostrel {

class ContactIndex {
public:
    // Cached addresses taken from each account's mail for the address book.
    static constexpr int cachedAddressesPerAccount = 500;

    ContactIndex() = default;
    // Every address of every contact, lower-cased; of contacts sharing an address the later one wins.
    explicit ContactIndex(const QList<MailContact> &contacts);

    // The contact that holds `address`, whatever its case; no trimming.
    std::optional<MailContact> contact(const QString &address) const;
    qsizetype size() const { return m_byAddress.size(); }

    // Each contact's address (its full name as name, or none), then up to 500 cached addresses of
    // each account in turn; every address once, compared in lower case, the first one kept.
    static QList<EmailAddress> addressBook(
        const QList<MailContact> &contacts, const QList<QList<EmailAddress>> &cachedByAccount);

    // The contacts in display order: by display name with case and diacritics folded in the current
    // locale, the folded keys compared as plain text; equal keys keep their order.
    static QList<MailContact> sortedByName(const QList<MailContact> &contacts);

private:
    QHash<QString, MailContact> m_byAddress;
};

} // namespace ostrel
