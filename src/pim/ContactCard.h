#pragma once
// A JSContact card (RFC 9553) as a JMAP contacts server sends it in "ContactCard/get", the members of it
// this program reads, and the card object it writes for a contact in "ContactCard/set".

#include "core/JSON.h"
#include "core/JSONCoding.h"
#include "pim/MailContact.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct ContactCard {
    struct Component {
        std::optional<QString> kind;
        std::optional<QString> value;
        static auto jsonFields()
        {
            return std::tuple(jsonField("kind", &Component::kind), jsonField("value", &Component::value));
        }
    };
    struct Name {
        std::optional<QString> full;
        std::optional<QList<Component>> components;
        static auto jsonFields()
        {
            return std::tuple(jsonField("full", &Name::full), jsonField("components", &Name::components));
        }
    };
    // Nicknames, organizations and titles all carry their text as "name".
    struct Named {
        std::optional<QString> name;
        static auto jsonFields() { return std::tuple(jsonField("name", &Named::name)); }
    };
    using Nickname = Named;
    using Organization = Named;
    using Title = Named;
    struct Email {
        std::optional<QString> address;
        std::optional<QMap<QString, bool>> contexts;
        static auto jsonFields()
        {
            return std::tuple(jsonField("address", &Email::address), jsonField("contexts", &Email::contexts));
        }
    };
    struct Phone {
        std::optional<QString> number;
        std::optional<QMap<QString, bool>> contexts;
        static auto jsonFields()
        {
            return std::tuple(jsonField("number", &Phone::number), jsonField("contexts", &Phone::contexts));
        }
    };
    struct Note {
        std::optional<QString> note;
        static auto jsonFields() { return std::tuple(jsonField("note", &Note::note)); }
    };

    QString id;
    std::optional<Name> name;
    std::optional<QMap<QString, Nickname>> nicknames;
    std::optional<QMap<QString, Organization>> organizations;
    std::optional<QMap<QString, Title>> titles;
    std::optional<QMap<QString, Email>> emails;
    std::optional<QMap<QString, Phone>> phones;
    std::optional<QMap<QString, Note>> notes;
    std::optional<QMap<QString, bool>> addressBookIds;

    static auto jsonFields()
    {
        using C = ContactCard;
        return std::tuple(jsonField("id", &C::id), jsonField("name", &C::name), jsonField("nicknames", &C::nicknames),
            jsonField("organizations", &C::organizations), jsonField("titles", &C::titles),
            jsonField("emails", &C::emails), jsonField("phones", &C::phones), jsonField("notes", &C::notes),
            jsonField("addressBookIds", &C::addressBookIds));
    }

    // The card as a contact. Map entries are taken in key order.
    MailContact contact() const;

    // The card object for a contact. For a new card, members with nothing to say are left out; for an
    // update, which the server applies as a patch (RFC 8620, section 5.3), they are sent as null so that
    // a field the user cleared is cleared on the server too. Address books are never cleared by it.
    static JSONObject payload(const MailContact &contact, bool isUpdate = false);

    // The label of an entry: the first of its true contexts in text order, else empty.
    static QString context(const std::optional<QMap<QString, bool>> &contexts);
};

} // namespace ostrel
