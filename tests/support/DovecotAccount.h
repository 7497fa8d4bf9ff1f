#pragma once
// A user of the loopback Dovecot of dovecot.cmake as an account value, and mail put into its
// mailboxes the ways mail gets there: delivered over LMTP, through the user's active Sieve script as
// mail arriving from outside, or appended over IMAP as it stands; thousands at once are written into
// its Maildir. Test programs that include it link the IMAP back end and list ${OSTREL_TEST_SERVER_ENV}
// in their ENV.

#include "RunTask.h"
#include "core/AccountCredentials.h"
#include "core/Email.h"
#include "core/MailBackend.h"
#include "core/Mailbox.h"
#include "fixtures/TestServers.h"
#include "imap/IMAPBackend.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtNetwork/QTcpSocket>
#include <optional>
#include <unistd.h>

namespace ostrel::testservers {

// Whether the account keeps its rules on the server's ManageSieve. Off unless a test is about rules:
// a model that loads rules may adopt a script another test left on the user.
enum class DovecotRules { off, onServer };

// `user` (alice, bob, carol, dave, erin, frank, gina, grace, hank; the password is the name and "pw"), with a
// fresh account id: IMAP in plain text on loopback, submission with STARTTLS, ManageSieve with
// STARTTLS at "localhost", the name the test certificate carries.
inline AccountCredentials dovecotAccount(const QString &user, DovecotRules rules = DovecotRules::off)
{
    AccountCredentials account;
    account.id = QUuid::createUuid();
    account.mailProtocol = MailProtocol::imap;
    account.username = user;
    account.password = user + QStringLiteral("pw");
    account.imapHost = QStringLiteral("127.0.0.1");
    account.imapPort = imapPort;
    account.imapSecurity = TLSSecurity::plaintext;
    account.smtpHost = QStringLiteral("127.0.0.1");
    account.smtpPort = submissionPort;
    account.smtpSecurity = TLSSecurity::startTLS;
    account.manageRulesOnServer = rules == DovecotRules::onServer;
    account.sievePort = sievePort;
    account.sieveSecurity = TLSSecurity::startTLS;
    account.sieveHostOverride = QStringLiteral("localhost");
    return account;
}

// A plain text message to `user`@localhost with a Message-ID of its own.
inline QByteArray dovecotMessage(const QString &user, const QString &subject,
    const QByteArray &from = QByteArrayLiteral("Ann <ann@localhost>"),
    const QByteArray &date = QByteArrayLiteral("Mon, 12 Jan 2026 10:00:00 +0000"))
{
    return "From: " + from + "\r\nTo: " + user.toUtf8() + "@localhost\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: " + date + "\r\nMessage-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
        + "@localhost>\r\n\r\nHello.\r\n";
}

// Appends the messages to a mailbox of the account over a connection of its own, closed before it
// returns, so the model's own connections see them as another client's mail.
inline void appendToDovecot(const AccountCredentials &account, const QList<QByteArray> &messages,
    const QString &mailbox = QStringLiteral("INBOX"))
{
    IMAPBackend other(account);
    testing::run(other.openSession());
    for (const QByteArray &message : messages)
        testing::run(other.session().append(message, mailbox, {}));
    testing::run(other.close());
}

// Runs the fill script (tests/fixtures/imap-fill.py): `maildir` writes `count` messages into the
// user's Maildir folder as the mail user (thousands a second: one APPEND each would take a minute),
// `append` recreates the folder over IMAP (so it gets another UIDVALIDITY) and appends them. Message
// i is received at newest - i * spacing. Whether the script succeeded.
inline bool fillDovecot(const AccountCredentials &account, const QString &mode, const QString &folder, int count,
    qint64 newest, qint64 spacing)
{
    QStringList arguments {
        qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/imap-fill.py"), mode
    };
    const bool maildir = mode == QStringLiteral("maildir");
    if (maildir)
        arguments << qEnvironmentVariable("OSTREL_DOVECOT_DIR") + QStringLiteral("/mail/") + account.username
                + QStringLiteral("/Maildir");
    else
        arguments << account.imapHost << QString::number(account.imapPort) << account.username << account.password;
    arguments << folder << QString::number(count) << QString::number(newest) << QString::number(spacing);
    QString program = QStringLiteral("python3");
    if (maildir && geteuid() == 0) {
        arguments = QStringList { QStringLiteral("-u"), QStringLiteral("mailtest"), QStringLiteral("--"), program }
            + arguments;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Delivers a message from `sender` with `subject` to `user` in one LMTP transaction; Dovecot answers
// the data only once the message is stored, so it is in its mailbox when this returns true. False
// unless the last reply line of each step is positive.
inline bool deliverToDovecot(const QString &user, const QString &sender, const QString &subject)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), lmtpPort);
    if (!socket.waitForConnected(10000))
        return false;
    const auto reply = [&socket]() -> QByteArray {
        QByteArray line;
        for (;;) {
            while (!socket.canReadLine())
                if (!socket.waitForReadyRead(10000))
                    return {};
            line = socket.readLine();
            if (line.size() < 4 || line[3] != '-')
                return line;
        }
    };
    const auto step = [&](const QByteArray &command) {
        socket.write(command);
        const QByteArray answer = reply();
        return answer.startsWith('2') || answer.startsWith('3');
    };
    if (!reply().startsWith('2'))
        return false;
    const QByteArray message = "From: <" + sender.toUtf8() + ">\r\nTo: <" + user.toUtf8()
        + "@localhost>\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@localhost>\r\n\r\nHello.\r\n.\r\n";
    return step("LHLO localhost\r\n") && step("MAIL FROM:<" + sender.toUtf8() + ">\r\n")
        && step("RCPT TO:<" + user.toUtf8() + ">\r\n") && step("DATA\r\n") && step(message) && step("QUIT\r\n");
}

// Where a delivered message landed: the mailbox that holds the message of that subject, with its
// envelope; none when no mailbox of the account holds it.
struct Delivered {
    QString mailboxId;
    Email email;
};

inline std::optional<Delivered> findDelivered(MailBackend &backend, const QString &subject)
{
    for (const Mailbox &box : testing::run(backend.listMailboxes())) {
        const QStringList ids = testing::run(backend.allIds(box.id, 100000));
        if (ids.isEmpty())
            continue;
        for (const Email &email : testing::run(backend.envelopes(ids)))
            if (email.subject == std::optional<QString>(subject))
                return Delivered { box.id, email };
    }
    return std::nullopt;
}

} // namespace ostrel::testservers
