#pragma once
// A JMAP Identity: one address the user may send from, with its defaults and signatures. The IMAP back
// end builds its own from the account settings.

#include "core/EmailAddress.h"
#include "core/JSONCoding.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct Identity {
    QString id;
    std::optional<QString> name;
    QString email;
    std::optional<QList<EmailAddress>> replyTo;
    std::optional<QList<EmailAddress>> bcc;
    std::optional<QString> textSignature;
    std::optional<QString> htmlSignature;
    std::optional<bool> mayDelete;

    // The name and address to send from, as one address.
    EmailAddress address() const { return { name, email }; }

    static auto jsonFields()
    {
        return std::tuple(jsonField("id", &Identity::id), jsonField("name", &Identity::name),
            jsonField("email", &Identity::email), jsonField("replyTo", &Identity::replyTo),
            jsonField("bcc", &Identity::bcc), jsonField("textSignature", &Identity::textSignature),
            jsonField("htmlSignature", &Identity::htmlSignature), jsonField("mayDelete", &Identity::mayDelete));
    }
    friend bool operator==(const Identity &, const Identity &) = default;
};

size_t qHash(const Identity &identity, size_t seed = 0);

} // namespace ostrel
