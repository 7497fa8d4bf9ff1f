/*
 * Derives three values from a contact list and keeps no state between calls, so the functions can
 * be used in any order. Sorting compares names folded by foldedKey(), while the address lookup and
 * the address book only lower-case their keys, so an accent still tells two addresses apart.
 */
#include "model/ContactIndex.h"

#include <QtCore/QSet>
#include <algorithm>

namespace ostrel {

QString ContactIndex::foldedKey(const QString &text)
{
    // Decomposed, the diacritics are marks of their own and drop out; case folding (not lower-casing)
    // also matches ß with ss.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            bare.append(c);
    // Composing again rejoins what the decomposition split but the loop kept, such as Hangul
    // syllables.
    return bare.toCaseFolded().normalized(QString::NormalizationForm_C);
}

QList<MailContact> ContactIndex::sorted(const QList<MailContact> &contacts)
{
    // Each name is folded once here and not in every comparison; the index leads back to the
    // contact after the sort moved the keys.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(contacts.size());
    for (qsizetype i = 0; i < contacts.size(); ++i)
        keys.append({ foldedKey(contacts.at(i).displayName()), i });
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<MailContact> result;
    result.reserve(contacts.size());
    for (const auto &key : std::as_const(keys))
        result.append(contacts.at(key.second));
    return result;
}

QHash<QString, MailContact> ContactIndex::byAddress(const QList<MailContact> &contacts)
{
    QHash<QString, MailContact> map;
    map.reserve(contacts.size() * 2);
    // A contact with two addresses is stored under both, and one without addresses does not
    // appear.
    for (const MailContact &contact : contacts)
        for (const QString &address : contact.addresses())
            map.insert(address.toLower(), contact);
    return map;
}

QList<EmailAddress> ContactIndex::addressBook(
    const QList<MailContact> &contacts, const QList<EmailAddress> &correspondents)
{
    QList<EmailAddress> book;
    QSet<QString> seen;
    for (const MailContact &contact : contacts) {
        const QStringList addresses = contact.addresses();
        if (addresses.isEmpty())
            continue;
        const QString &address = addresses.first();
        // When the first address is already taken, the contact adds nothing: its further addresses
        // are not tried.
        if (seen.contains(address.toLower()))
            continue;
        seen.insert(address.toLower());
        const QString name = contact.fullName();
        book.append(EmailAddress { name.isEmpty() ? std::nullopt : std::optional<QString>(name), address });
    }
    // Correspondents come second, so for an address found in both lists the contact's entry, with
    // its name, is the one kept.
    for (const EmailAddress &correspondent : correspondents) {
        const QString key = correspondent.email.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        book.append(correspondent);
    }
    return book;
}

} // namespace ostrel
