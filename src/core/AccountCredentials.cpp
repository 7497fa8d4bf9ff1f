/*
 * Turns a stored account into the connection settings of each server and converts it to and from
 * JSON. One field table drives both directions, so a key is written and read under the same name
 * and rules; senderName is handled beside it because its fallback depends on another field. The
 * password is in neither direction, so a decoded account has an empty one and isComplete() stays
 * false until the caller sets it. The configuration methods then copy the current fields, and
 * later changes to the account do not reach a configuration already returned.
 */
#include "core/AccountCredentials.h"

#include "core/JSONCoding.h"

namespace ostrel {

namespace {

// Reached only for text that is present but unknown; a missing or null key takes its default in
// the table instead.
[[noreturn]] void throwUnknownCase(const QString &text)
{
    throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("Unknown value \"%1\".").arg(text));
}

// Stores the enum as its raw text; `out` is assigned only after the text has been recognised.
struct SecurityCoder {
    JSON encode(TLSSecurity security) const { return JSON(rawValue(security)); }
    void decode(const JSON &json, TLSSecurity &out) const
    {
        const QString text = JSONCoder<QString>::decode(json);
        const auto security = tlsSecurityFromRaw(text);
        if (!security)
            throwUnknownCase(text);
        out = *security;
    }
};

struct ProtocolCoder {
    JSON encode(MailProtocol protocol) const { return JSON(protocol.rawValue()); }
    void decode(const JSON &json, MailProtocol &out) const
    {
        const QString text = JSONCoder<QString>::decode(json);
        const auto protocol = MailProtocol::fromRawValue(text);
        if (!protocol)
            throwUnknownCase(text);
        out = *protocol;
    }
};

// Every key but "id" reads its default when it is missing or null. "senderName" is not in the table:
// its default is the display name just read.
const auto &fieldTable()
{
    using A = AccountCredentials;
    // Built once, on the first call. The defaults repeat the member initialisers in the header,
    // such as 993 for imapPort; change both together, or an account read without the key differs
    // from one built in code.
    static const auto table = std::tuple(jsonField("id", &A::id), jsonField("serverURL", &A::serverURL).orDefault({}),
        jsonField("username", &A::username).orDefault({}), jsonField("displayName", &A::displayName).orDefault({}),
        jsonField("mailProtocol", &A::mailProtocol, ProtocolCoder {}).orDefault(MailProtocol::jmap),
        jsonField("imapHost", &A::imapHost).orDefault({}), jsonField("imapPort", &A::imapPort).orDefault(993),
        jsonField("imapSecurity", &A::imapSecurity, SecurityCoder {}).orDefault(TLSSecurity::tls),
        jsonField("smtpHost", &A::smtpHost).orDefault({}), jsonField("smtpPort", &A::smtpPort).orDefault(587),
        jsonField("smtpSecurity", &A::smtpSecurity, SecurityCoder {}).orDefault(TLSSecurity::startTLS),
        jsonField("smtpUsername", &A::smtpUsername).orDefault({}),
        jsonField("sieveHostOverride", &A::sieveHostOverride).orDefault({}),
        jsonField("sievePort", &A::sievePort).orDefault(4190),
        jsonField("sieveSecurity", &A::sieveSecurity, SecurityCoder {}).orDefault(TLSSecurity::startTLS),
        jsonField("manageRulesOnServer", &A::manageRulesOnServer).orDefault(true),
        jsonField("emailAddress", &A::emailAddress).orDefault({}));
    return table;
}

const QString senderNameKey = QStringLiteral("senderName");

} // namespace

// The protocol, hosts and ports keep their header defaults, so the result is a JMAP account until
// mailProtocol is set.
AccountCredentials::AccountCredentials(
    QUuid id, QString serverURL, QString username, QString password, QString displayName, QString senderName)
    : id(id)
    , serverURL(std::move(serverURL))
    , username(std::move(username))
    , displayName(std::move(displayName))
    , senderName(std::move(senderName))
    , password(std::move(password))
{
}

QString AccountCredentials::label() const
{
    return displayName.isEmpty() ? username : displayName;
}

bool AccountCredentials::isComplete() const
{
    if (username.isEmpty() || password.isEmpty())
        return false;
    if (mailProtocol == MailProtocol::jmap)
        return !serverURL.isEmpty();
    // Any protocol but JMAP needs one host for reading and one for sending; ports and rule
    // settings are not examined.
    return !imapHost.isEmpty() && !smtpHost.isEmpty();
}

std::optional<QString> AccountCredentials::ownAddress() const
{
    // The login wins over emailAddress when both are addresses; each is trimmed before the test
    // and returned trimmed.
    const QString login = username.trimmed();
    if (isAddress(login))
        return login;
    const QString given = emailAddress.trimmed();
    if (isAddress(given))
        return given;
    return std::nullopt;
}

bool AccountCredentials::needsEmailAddress() const
{
    return !isAddress(username.trimmed());
}

// For "a@b" the last "@" is at 1, above 0 and below 2, so it passes; "@b" (at 0) and "a@" (at 1,
// not below 1) fail. A text without "@" gives -1 and fails too.
bool AccountCredentials::isAddress(const QString &text)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    return at > 0 && at < text.size() - 1;
}

// The name is derived from current fields, so changing the username, protocol or relevant host
// leads to a different keyring item.
QString AccountCredentials::keychainAccount() const
{
    return username + QLatin1Char('@') + (mailProtocol == MailProtocol::imap ? imapHost : serverURL);
}

JMAPConfiguration AccountCredentials::jmapConfiguration() const
{
    return { serverURL, username, password };
}

IMAPConfiguration AccountCredentials::imapConfiguration() const
{
    return { imapHost, imapPort, imapSecurity };
}

ServerConfiguration AccountCredentials::smtpConfiguration() const
{
    // The password is the account's own even when smtpUsername differs from username.
    return { smtpHost, smtpPort, smtpSecurity, smtpUsername.isEmpty() ? username : smtpUsername, password };
}

QString AccountCredentials::sieveHost() const
{
    if (!manageRulesOnServer)
        return {};
    return sieveHostOverride.isEmpty() ? imapHost : sieveHostOverride;
}

ServerConfiguration AccountCredentials::sieveConfiguration() const
{
    // The host is empty when manageRulesOnServer is off, while the other fields are still filled
    // in.
    return { sieveHost(), sievePort, sieveSecurity, username, password };
}

JSON JSONCoder<AccountCredentials, void>::encode(const AccountCredentials &account)
{
    QList<JSONObject::Member> members;
    // The fold visits the fields in table order, so senderName comes last in the member list.
    std::apply([&](const auto &...field) { (field.encodeInto(account, members), ...); }, fieldTable());
    members.emplaceBack(senderNameKey, JSON(account.senderName));
    return JSON(JSONObject::fromMembers(std::move(members)));
}

AccountCredentials JSONCoder<AccountCredentials, void>::decode(const JSON &json)
{
    if (json.type() != JSON::Type::Object)
        throw DecodingError::typeMismatch(QStringLiteral("an object"), json);
    const JSONObject &object = json.toObject();
    AccountCredentials account;
    // This must run before the senderName step, which may copy the displayName read here.
    std::apply([&](const auto &...field) { (field.decodeFrom(object, account), ...); }, fieldTable());
    const JSON *senderName = object.find(senderNameKey);
    // Only a missing or null key falls back; an empty string is kept as an empty sender name.
    if (!senderName || senderName->isNull()) {
        account.senderName = account.displayName;
    } else {
        try {
            account.senderName = JSONCoder<QString>::decode(*senderName);
        } catch (const DecodingError &e) {
            // This field bypasses the table, so its key is attached to the error here.
            throw e.prefixed(senderNameKey);
        }
    }
    return account;
}

} // namespace ostrel
