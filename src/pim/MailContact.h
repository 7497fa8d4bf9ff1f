#pragma once
// The one shape of a contact, whatever its source (a JSContact card, the older JMAP contact object, a
// local vCard), with the names and addresses every consumer derives from it; and the JMAP address book
// as the server reports it.

#include "core/EmailAddress.h"
#include "core/JSONCoding.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

struct MailContact {
    // One e-mail address or telephone number with its label. The id is made fresh for every value so
    // that list editors can tell rows apart; it never travels to a server.
    struct Labelled {
        QUuid id = freshId();
        QString label;
        QString value;

        Labelled() = default;
        Labelled(QString label, QString value)
            : label(std::move(label))
            , value(std::move(value))
        {
        }
        friend bool operator==(const Labelled &, const Labelled &) = default;

        // A random (version 4) UUID. Row ids only tell rows apart, so they come from a generator
        // seeded once per thread rather than from the system's entropy source, which costs a
        // microsecond a call and would dominate reading a large address book.
        static QUuid freshId();
    };

    QString id; // empty until the contact is saved on a server
    QString prefix;
    QString firstName;
    QString middleName;
    QString lastName;
    QString suffix;
    QString nickname;
    QString organization;
    QString jobTitle;
    QList<Labelled> emails;
    QList<Labelled> phones;
    QString note;
    // The server address books the card belongs to; absent for local contacts, contacts read in the
    // older form and new contacts.
    std::optional<QMap<QString, bool>> addressBookIds;

    MailContact() = default;
    // A contact from a display name typed by the user and one address: the name is split at its first
    // space (after leading spaces) into first and last name.
    MailContact(QString id, const QString &name, const QString &email);

    // The non-empty name parts (prefix, first, middle, last, suffix) joined by one space.
    QString fullName() const;
    // The non-empty e-mail values, in order.
    QStringList addresses() const;
    std::optional<QString> primaryAddress() const;
    // The full name, else the organization, else the first address, else empty.
    QString displayName() const;
    // The first address with the full name (never the organization) as its name.
    std::optional<EmailAddress> emailAddress() const;
    // Whether the contact would show as a blank row: no display name and no address.
    bool isEmpty() const;

    // The two pieces of a name split at its first space after any leading spaces; the second piece is
    // everything after that space and is empty when nothing follows.
    static std::pair<QString, QString> splitName(const QString &name);

    friend bool operator==(const MailContact &, const MailContact &) = default;
};

size_t qHash(const MailContact::Labelled &value, size_t seed = 0);
size_t qHash(const MailContact &contact, size_t seed = 0);

// A JMAP address book; only read, to find the one a new card goes into.
struct AddressBook {
    QString id;
    std::optional<QString> name;
    std::optional<bool> isDefault;

    static auto jsonFields()
    {
        return std::tuple(jsonField("id", &AddressBook::id), jsonField("name", &AddressBook::name),
            jsonField("isDefault", &AddressBook::isDefault));
    }
    friend bool operator==(const AddressBook &, const AddressBook &) = default;
};

// Ordinary text order as the JSContact and JSCalendar rules use it: Unicode scalar values of the
// canonically composed (NFC) forms, case-sensitive, no locale rules.
bool scalarLess(const QString &a, const QString &b);

} // namespace ostrel
