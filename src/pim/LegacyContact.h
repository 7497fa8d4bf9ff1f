#pragma once
// The older flat JMAP contact object of "Contact/get" and "Contact/set", for servers without JSContact
// cards. It has no middle name and no address books.

#include "core/JSON.h"
#include "core/JSONCoding.h"
#include "pim/MailContact.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct LegacyContact {
    struct Entry {
        std::optional<QString> type;
        std::optional<QString> value;
        static auto jsonFields()
        {
            return std::tuple(jsonField("type", &Entry::type), jsonField("value", &Entry::value));
        }
    };

    QString id;
    std::optional<QString> prefix;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> suffix;
    std::optional<QString> nickname;
    std::optional<QString> company;
    std::optional<QString> jobTitle;
    std::optional<QList<Entry>> emails;
    std::optional<QList<Entry>> phones;
    std::optional<QString> notes;

    static auto jsonFields()
    {
        using L = LegacyContact;
        return std::tuple(jsonField("id", &L::id), jsonField("prefix", &L::prefix),
            jsonField("firstName", &L::firstName), jsonField("lastName", &L::lastName), jsonField("suffix", &L::suffix),
            jsonField("nickname", &L::nickname), jsonField("company", &L::company), jsonField("jobTitle", &L::jobTitle),
            jsonField("emails", &L::emails), jsonField("phones", &L::phones), jsonField("notes", &L::notes));
    }

    MailContact contact() const;
    // Every text member is always written, empty ones included, so an update clears what was cleared.
    static JSONObject payload(const MailContact &contact);
};

} // namespace ostrel
