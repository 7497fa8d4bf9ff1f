#pragma once
// One account: its protocol family, where its servers are, how to reach them and who the user is.
// Stored as JSON in the account list without the password, which lives in the keyring (Keychain).

#include "core/Connections.h"
#include "core/MailProtocol.h"

#include <QtCore/QString>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

class JSON;
template <typename T, typename Enable> struct JSONCoder;

struct AccountCredentials {
    QUuid id;
    QString serverURL;
    QString username;
    QString displayName;
    QString senderName;
    MailProtocol mailProtocol = MailProtocol::jmap;
    QString imapHost;
    quint16 imapPort = 993;
    TLSSecurity imapSecurity = TLSSecurity::tls;
    QString smtpHost;
    quint16 smtpPort = 587;
    TLSSecurity smtpSecurity = TLSSecurity::startTLS;
    QString smtpUsername; // empty: the account's username
    QString sieveHostOverride; // empty: the IMAP host
    quint16 sievePort = 4190;
    TLSSecurity sieveSecurity = TLSSecurity::startTLS;
    bool manageRulesOnServer = true;
    QString password; // never written to JSON
    // The address mail is sent from when `username` is no e-mail address (a server that signs users
    // in by a bare name); empty otherwise.
    QString emailAddress;

    AccountCredentials() = default;
    AccountCredentials(
        QUuid id, QString serverURL, QString username, QString password, QString displayName, QString senderName);

    // displayName, else username.
    QString label() const;
    // A user name and a password, and the servers the protocol needs.
    bool isComplete() const;
    // The account's own address: the user name when it is an e-mail address, else the address given
    // for sending; none when neither is one.
    std::optional<QString> ownAddress() const;
    // Whether the user name is no e-mail address, so the account needs `emailAddress` to send.
    bool needsEmailAddress() const;
    // Whether a text can stand as an e-mail address: something on either side of its last "@".
    static bool isAddress(const QString &text);
    // The name of the account's keyring item: username "@" the IMAP host (IMAP) or the server address
    // text (JMAP).
    QString keychainAccount() const;

    JMAPConfiguration jmapConfiguration() const;
    // The IMAP link as configured: TLS from the first byte, a STARTTLS upgrade, or no encryption.
    IMAPConfiguration imapConfiguration() const;
    // smtpUsername when set, else username.
    ServerConfiguration smtpConfiguration() const;
    // Empty when the rules are not kept on the server; else sieveHostOverride when set, else imapHost.
    QString sieveHost() const;
    ServerConfiguration sieveConfiguration() const;

    friend bool operator==(const AccountCredentials &, const AccountCredentials &) = default;
};

// The JSON object of the account list: all eighteen keys but the password, always present. On
// reading, "id" is required; any other key may be missing or null (its default is used, and
// "senderName" falls back to the "displayName" just read); a value of the wrong type, a port outside
// 0...65535 or an unknown protocol or security text fails the object. Defined in AccountCredentials.cpp;
// use it through core/JSONCoding.h.
template <> struct JSONCoder<AccountCredentials, void> {
    static JSON encode(const AccountCredentials &account);
    static AccountCredentials decode(const JSON &json);
};

} // namespace ostrel
