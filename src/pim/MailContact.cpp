/*
 * Builds contacts from typed text and derives what other code shows or sends from their fields.
 * The derived values are computed on each call and nothing is cached, so an edited field shows up
 * at once. fullName() and primaryAddress() are the base: displayName(), emailAddress() and
 * isEmpty() are put together from them. Hashing and text ordering stand beside this and change no
 * contact.
 */
#include "pim/MailContact.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QRandomGenerator>
#include <random>

namespace ostrel {

QUuid MailContact::Labelled::freshId()
{
    thread_local std::mt19937_64 generator(QRandomGenerator::system()->generate64());
    quint64 high = generator();
    quint64 low = generator();
    // The version is the top four bits of byte 6, which are bits 12 to 15 of the high half: a half
    // ending in 0xABCD ends in 0x4BCD afterwards.
    high = (high & ~quint64(0xF000)) | 0x4000; // version 4
    low = (low & ~(quint64(0xC0) << 56)) | (quint64(0x80) << 56); // RFC 4122 variant
    uchar bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = uchar(high >> (56 - 8 * i));
        bytes[8 + i] = uchar(low >> (56 - 8 * i));
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes), 16));
}

MailContact::MailContact(QString id, const QString &name, const QString &email)
    : id(std::move(id))
{
    auto [first, last] = splitName(name);
    firstName = std::move(first);
    lastName = std::move(last);
    if (!email.isEmpty())
        emails.append(Labelled(QString(), email));
}

// "  Ada Lovelace King" gives "Ada" and "Lovelace King"; a name of spaces alone gives two empty
// strings. Further spaces after the first separator stay at the front of the second piece.
std::pair<QString, QString> MailContact::splitName(const QString &name)
{
    qsizetype start = 0;
    while (start < name.size() && name.at(start) == QLatin1Char(' '))
        ++start;
    if (start == name.size())
        return {};
    const qsizetype space = name.indexOf(QLatin1Char(' '), start);
    if (space < 0)
        return { name.mid(start), QString() };
    return { name.mid(start, space - start), name.mid(space + 1) };
}

QString MailContact::fullName() const
{
    QStringList parts;
    for (const QString *part : { &prefix, &firstName, &middleName, &lastName, &suffix })
        if (!part->isEmpty())
            parts.append(*part);
    return parts.join(QLatin1Char(' '));
}

QStringList MailContact::addresses() const
{
    QStringList result;
    for (const Labelled &email : emails)
        if (!email.value.isEmpty())
            result.append(email.value);
    return result;
}

std::optional<QString> MailContact::primaryAddress() const
{
    for (const Labelled &email : emails)
        if (!email.value.isEmpty())
            return email.value;
    return std::nullopt;
}

QString MailContact::displayName() const
{
    if (QString full = fullName(); !full.isEmpty())
        return full;
    if (!organization.isEmpty())
        return organization;
    return primaryAddress().value_or(QString());
}

std::optional<EmailAddress> MailContact::emailAddress() const
{
    const std::optional<QString> address = primaryAddress();
    if (!address)
        return std::nullopt;
    const QString full = fullName();
    return EmailAddress { full.isEmpty() ? std::nullopt : std::optional<QString>(full), *address };
}

bool MailContact::isEmpty() const
{
    return displayName().isEmpty() && !primaryAddress();
}

size_t qHash(const MailContact::Labelled &value, size_t seed)
{
    return qHashMulti(seed, value.id, value.label, value.value);
}

size_t qHash(const MailContact &contact, size_t seed)
{
    seed = qHashMulti(seed, contact.id, contact.prefix, contact.firstName, contact.middleName, contact.lastName,
        contact.suffix, contact.nickname, contact.organization, contact.jobTitle);
    // Each row's hash includes its id, as equality does, so two contacts with the same texts but
    // separately made rows differ.
    seed = qHashRange(contact.emails.begin(), contact.emails.end(), seed);
    seed = qHashRange(contact.phones.begin(), contact.phones.end(), seed);
    // Hashing has_value() keeps an absent map apart from an empty one. QMap iterates in key order,
    // so equal maps feed the seed in the same order.
    seed = qHashMulti(seed, contact.note, contact.addressBookIds.has_value());
    if (contact.addressBookIds)
        for (auto it = contact.addressBookIds->cbegin(); it != contact.addressBookIds->cend(); ++it)
            seed = qHashMulti(seed, it.key(), it.value());
    return seed;
}

bool scalarLess(const QString &a, const QString &b)
{
    // UTF-16 units would order differently: U+1F600 starts with the surrogate 0xD83D and would
    // sort before U+FF21, while by scalar value it comes after.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace ostrel
