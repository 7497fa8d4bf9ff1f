/*
 * Builds lookups and lists from contacts: a map from address to contact, an address book without
 * duplicates and a list sorted by name. Addresses are keyed by AddressMatch::lowerCased() on both
 * insertion and lookup, and the two must stay the same or contacts are no longer found. The map is
 * filled once, in the constructor, and does not follow later changes to the list.
 */
#include "pim/ContactIndex.h"

#include "pim/AddressMatch.h"

#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <algorithm>

namespace ostrel {

ContactIndex::ContactIndex(const QList<MailContact> &contacts)
{
    m_byAddress.reserve(contacts.size() * 2); // most contacts have one or two addresses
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
    // The first entry with an address stays, and contacts are added before cached addresses, so a
    // contact's name wins over a cached one.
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
    // The limit counts entries looked at, not entries added: of 600 cached addresses the last 100
    // are not tried, even if earlier ones were duplicates.
    for (const QList<EmailAddress> &cached : cachedByAccount)
        for (qsizetype i = 0; i < std::min<qsizetype>(cached.size(), cachedAddressesPerAccount); ++i)
            add(cached[i]);
    return book;
}

QList<MailContact> ContactIndex::sortedByName(const QList<MailContact> &contacts)
{
    const QLocale locale;
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(contacts.size());
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        // Decomposed, the diacritics are marks of their own that can be dropped.
        const QString decomposed = locale.toLower(contacts[i].displayName()).normalized(QString::NormalizationForm_D);
        QString key;
        key.reserve(decomposed.size());
        // "Émile" becomes "emile": lowered, split into "e" and U+0301, and the mark dropped.
        for (const QChar c : decomposed)
            if (c.category() != QChar::Mark_NonSpacing)
                key.append(c);
        keys.append({ key, i });
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<MailContact> sorted;
    sorted.reserve(contacts.size());
    for (const auto &key : std::as_const(keys))
        sorted.append(contacts[key.second]);
    return sorted;
}

} // namespace ostrel
