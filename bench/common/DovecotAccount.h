#pragma once
// The account a benchmark signs in with to its own Dovecot (ServerDovecot.h).

#include "core/AccountCredentials.h"

#include <QtCore/QUuid>

namespace ostrel::bench {

// The fixture's user alice on the ports moved by `portOffset`: IMAP in plain text on loopback, and
// the submission service.
inline AccountCredentials dovecotAlice(int portOffset)
{
    AccountCredentials account(
        QUuid::createUuid(), QString(), QStringLiteral("alice"), QStringLiteral("alicepw"), QString(), QString());
    account.mailProtocol = MailProtocol::imap;
    account.imapHost = QStringLiteral("127.0.0.1");
    account.imapPort = quint16(10143 + portOffset);
    account.imapSecurity = TLSSecurity::plaintext;
    account.smtpHost = QStringLiteral("127.0.0.1");
    account.smtpPort = quint16(10587 + portOffset);
    account.displayName = QStringLiteral("alice");
    return account;
}

} // namespace ostrel::bench
