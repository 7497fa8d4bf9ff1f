#pragma once
// The JMAP session resource (RFC 8620, section 2): who is signed in, what the server offers, which
// accounts the login reaches and where the API, blobs and push stream live; and the capability URNs
// that requests declare.

#include "core/JSON.h"
#include "core/JSONCoding.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

namespace JMAPCapability {
inline const QString core = QStringLiteral("urn:ietf:params:jmap:core");
inline const QString mail = QStringLiteral("urn:ietf:params:jmap:mail");
inline const QString submission = QStringLiteral("urn:ietf:params:jmap:submission");
inline const QString vacation = QStringLiteral("urn:ietf:params:jmap:vacationresponse");
inline const QString contacts = QStringLiteral("urn:ietf:params:jmap:contacts");
inline const QString calendars = QStringLiteral("urn:ietf:params:jmap:calendars");
inline const QString sieve = QStringLiteral("urn:ietf:params:jmap:sieve");
// The names Cyrus (3.6 and older) gives its contacts and calendars, which predate the standard ones.
inline const QString cyrusContacts = QStringLiteral("https://cyrusimap.org/ns/jmap/contacts");
inline const QString cyrusCalendars = QStringLiteral("https://cyrusimap.org/ns/jmap/calendars");
} // namespace JMAPCapability

struct JMAPSession {
    struct Account {
        QString name;
        bool isPersonal = false;
        bool isReadOnly = false;
        QMap<QString, JSON> accountCapabilities;

        static auto jsonFields()
        {
            return std::tuple(jsonField("name", &Account::name), jsonField("isPersonal", &Account::isPersonal),
                jsonField("isReadOnly", &Account::isReadOnly),
                jsonField("accountCapabilities", &Account::accountCapabilities));
        }
    };

    // The object of the core capability: the server's limits.
    struct CoreCapability {
        std::optional<qint64> maxSizeUpload;
        std::optional<qint64> maxCallsInRequest;
        std::optional<qint64> maxObjectsInGet;
        std::optional<qint64> maxObjectsInSet;
        std::optional<qint64> maxSizeRequest;

        static auto jsonFields()
        {
            using C = CoreCapability;
            return std::tuple(jsonField("maxSizeUpload", &C::maxSizeUpload),
                jsonField("maxCallsInRequest", &C::maxCallsInRequest),
                jsonField("maxObjectsInGet", &C::maxObjectsInGet), jsonField("maxObjectsInSet", &C::maxObjectsInSet),
                jsonField("maxSizeRequest", &C::maxSizeRequest));
        }
    };

    QMap<QString, JSON> capabilities;
    QMap<QString, Account> accounts;
    QMap<QString, QString> primaryAccounts;
    QString username;
    QString apiUrl; // the only required key
    QString downloadUrl; // template: {accountId}, {blobId}, {name}, {type}
    QString uploadUrl; // template: {accountId}
    std::optional<QString> eventSourceUrl; // template: {types}, {closeafter}, {ping}
    std::optional<QString> state;

    // The core capability's limits; none when it is missing or does not decode.
    std::optional<CoreCapability> core() const;
    bool supportsSubmission() const { return capabilities.contains(JMAPCapability::submission); }
    // The name under which the server offers contacts or calendars (`standard` is
    // JMAPCapability::contacts or ::calendars) to the account: the standard URN when the session or the
    // account lists it, else the vendor name it lists instead; none when it offers neither.
    std::optional<QString> offered(const QString &standard, const QString &accountId) const;
    // Whether the server offers calendars under any name.
    bool offersCalendars() const;
    // The ids of the accounts that have the mail capability, sorted.
    QStringList mailAccountIds() const;
    // The account the system reads mail from: the primary mail account, else the first mail account,
    // else the first account of all; none without accounts.
    std::optional<QString> primaryMailAccountId() const;
    // Sentences explaining the login, shown when no mail account could be chosen.
    QString diagnosticSummary() const;

    static auto jsonFields()
    {
        using S = JMAPSession;
        return std::tuple(jsonField("capabilities", &S::capabilities).orDefault({}),
            jsonField("accounts", &S::accounts).orDefault({}),
            jsonField("primaryAccounts", &S::primaryAccounts).orDefault({}),
            jsonField("username", &S::username).orDefault(QString()), jsonField("apiUrl", &S::apiUrl),
            jsonField("downloadUrl", &S::downloadUrl).orDefault(QString()),
            jsonField("uploadUrl", &S::uploadUrl).orDefault(QString()), jsonField("eventSourceUrl", &S::eventSourceUrl),
            jsonField("state", &S::state));
    }
};

} // namespace ostrel
