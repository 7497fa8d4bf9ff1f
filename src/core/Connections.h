#pragma once
// Connection settings that the account record hands to the protocol clients. They live here, below
// the clients, so that the account record can build them; each client names its own alias
// (TLSStream::Security, IMAPConnection::Configuration, SMTPClient::Configuration,
// ManageSieveClient::Configuration, JMAPClient::Configuration).

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <optional>

namespace ostrel {

// The security of an IMAP, SMTP or ManageSieve link; stored as its raw text.
enum class TLSSecurity {
    tls,      // "tls": TLS from the first byte ("SSL/TLS")
    startTLS, // "startTLS": plain connection upgraded by STARTTLS ("STARTTLS")
    plaintext // "plaintext": no encryption ("None")
};

QString rawValue(TLSSecurity security);
// None for any text that is not one of the three raw values.
std::optional<TLSSecurity> tlsSecurityFromRaw(const QString &raw);
QString label(TLSSecurity security);

// Where and how to reach an IMAP server. STARTTLS is a real upgrade on the IMAP link too.
struct IMAPConfiguration {
    QString host;
    quint16 port = 0;
    TLSSecurity security = TLSSecurity::tls;
    friend bool operator==(const IMAPConfiguration &, const IMAPConfiguration &) = default;
};

// Where and how to reach an SMTP submission or ManageSieve server, with the login.
struct ServerConfiguration {
    QString host;
    quint16 port = 0;
    TLSSecurity security = TLSSecurity::startTLS;
    QString username;
    QString password;
    friend bool operator==(const ServerConfiguration &, const ServerConfiguration &) = default;
};

// Where and as whom to reach a JMAP server; the address text as the user entered it.
struct JMAPConfiguration {
    QString serverURL;
    QString username;
    QString password;
    friend bool operator==(const JMAPConfiguration &, const JMAPConfiguration &) = default;
};

} // namespace ostrel
