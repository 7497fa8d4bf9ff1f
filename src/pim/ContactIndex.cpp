#include "pim/ContactIndex.h"

#include "pim/AddressMatch.h"

#include <QtCore/QSet>

namespace ostrel {

ContactIndex::ContactIndex(const QList<MailContact> &contacts)
{
    for (const MailContact &contact : contacts)
        for (const QString &address : contact.addresses())
            m_byAddress.insert(AddressMatch::lowerCased(address), contact);
}

std::optional<MailContact> ContactIndex::contact(const QString &address) const
{
    const auto it = m_byAddress.constFind(AddressMatch::lowerCased(address));
    if (it == m_byAddress.cend())
        return std::nullopt;
    return *it;
}

QList<EmailAddress> ContactIndex::addressBook(
    const QList<MailContact> &contacts, const QList<QList<EmailAddress>> &cachedByAccount)
{
    QList<EmailAddress> book;
    QSet<QString> seen;
    const auto add = [&](const EmailAddress &address) {
        const QString key = AddressMatch::lowerCased(address.email);
        if (!seen.contains(key)) {
            seen.insert(key);
            book.append(address);
        }
    };
    for (const MailContact &contact : contacts)
        if (const auto address = contact.emailAddress())
            add(*address);
    for (const QList<EmailAddress> &cached : cachedByAccount)
        for (qsizetype i = 0; i < std::min<qsizetype>(cached.size(), cachedAddressesPerAccount); ++i)
            add(cached[i]);
    return book;
}

} // namespace ostrel
