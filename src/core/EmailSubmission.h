/*
 * Plain data records for the shared JSON coder, tied together by nesting: a submission holds an
 * optional envelope, which holds one sender and a list of recipients, all of type Address. Each
 * struct hands the coder pairs of a JSON name and a member pointer through its jsonFields().
 */
#pragma once
// A JMAP EmailSubmission object (RFC 8621 section 7), with its SMTP envelope.

#include "core/JSONCoding.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct EmailSubmission {
    struct Address {
        QString email;
        std::optional<JSONObject> parameters; // SMTP parameters of the address
        Address() = default;
        // Explicit, so a bare QString never turns into an Address unnoticed; the parameters stay
        // unset.
        explicit Address(QString email)
            : email(std::move(email))
        {
        }
        static auto jsonFields()
        {
            return std::tuple(jsonField("email", &Address::email), jsonField("parameters", &Address::parameters));
        }
    };

    struct Envelope {
        Address mailFrom;
        QList<Address> rcptTo;
        static auto jsonFields()
        {
            return std::tuple(jsonField("mailFrom", &Envelope::mailFrom), jsonField("rcptTo", &Envelope::rcptTo));
        }
    };

    QString id;
    std::optional<QString> identityId;
    std::optional<QString> emailId;
    std::optional<QString> threadId;
    // Unset differs from an envelope whose rcptTo is empty.
    std::optional<Envelope> envelope;
    std::optional<QDateTime> sendAt;
    std::optional<QString> undoStatus;

    // A new member must be listed here too, or the coder does not learn of it.
    static auto jsonFields()
    {
        using S = EmailSubmission;
        return std::tuple(jsonField("id", &S::id), jsonField("identityId", &S::identityId),
            jsonField("emailId", &S::emailId), jsonField("threadId", &S::threadId), jsonField("envelope", &S::envelope),
            jsonField("sendAt", &S::sendAt), jsonField("undoStatus", &S::undoStatus));
    }
};

} // namespace ostrel
