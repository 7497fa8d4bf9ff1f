/*
 * Converts between the flat contact object and MailContact, one function for each direction.
 * Reading turns absent members into empty text and lists; writing starts from MailContact alone
 * and gives every member it knows.
 */
#include "pim/LegacyContact.h"

namespace ostrel {

namespace {

// An entry without a value is dropped; one without a type is kept with an empty label, which
// entries() later writes as "other". So an untyped address comes back typed after a save.
QList<MailContact::Labelled> labelled(const std::optional<QList<LegacyContact::Entry>> &entries)
{
    QList<MailContact::Labelled> result;
    if (entries)
        for (const LegacyContact::Entry &entry : *entries)
            if (entry.value)
                result.append(MailContact::Labelled(entry.type.value_or(QString()), *entry.value));
    return result;
}

// Rows whose value is empty are left out. When none remain the result is an empty array, not an
// absent member, so payload() still sends it and the stored list is emptied.
JSON entries(const QList<MailContact::Labelled> &values)
{
    JSONArray list;
    for (const MailContact::Labelled &value : values)
        if (!value.value.isEmpty())
            list.append(
                JSONObject { { QStringLiteral("type"), value.label.isEmpty() ? QStringLiteral("other") : value.label },
                    { QStringLiteral("value"), value.value } });
    return list;
}

} // namespace

MailContact LegacyContact::contact() const
{
    MailContact contact;
    contact.id = id;
    contact.prefix = prefix.value_or(QString());
    contact.firstName = firstName.value_or(QString());
    contact.lastName = lastName.value_or(QString());
    contact.suffix = suffix.value_or(QString());
    contact.nickname = nickname.value_or(QString());
    contact.organization = company.value_or(QString());
    contact.jobTitle = jobTitle.value_or(QString());
    contact.note = notes.value_or(QString());
    contact.emails = labelled(emails);
    contact.phones = labelled(phones);
    return contact;
}

// The id is not among the members, so the caller has to name the contact apart from this object.
JSONObject LegacyContact::payload(const MailContact &contact)
{
    return JSONObject { { QStringLiteral("prefix"), contact.prefix },
        { QStringLiteral("firstName"), contact.firstName }, { QStringLiteral("lastName"), contact.lastName },
        { QStringLiteral("suffix"), contact.suffix }, { QStringLiteral("nickname"), contact.nickname },
        { QStringLiteral("company"), contact.organization }, { QStringLiteral("jobTitle"), contact.jobTitle },
        { QStringLiteral("notes"), contact.note }, { QStringLiteral("emails"), entries(contact.emails) },
        { QStringLiteral("phones"), entries(contact.phones) } };
}

} // namespace ostrel
