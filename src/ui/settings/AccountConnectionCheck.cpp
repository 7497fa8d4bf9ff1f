/*
 * Signs in to an account's servers with given credentials and reports how that went.
 * serverChecks() hands the setup form four entry points: a test and a save check for each of JMAP
 * and IMAP. The tests produce text to show on success too, while the save checks set an outcome
 * only when something stands in the way. The JMAP pair shares jmap(), told apart by a flag; the
 * IMAP pair is written separately because the save does much less. Errors from connecting and
 * signing in are caught and become part of the report.
 */
#include "ui/settings/AccountConnectionCheck.h"

#include "core/Identity.h"
#include "core/MailError.h"
#include "imap/IMAPConnection.h"
#include "imap/IMAPSession.h"
#include "imap/SMTPClient.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPSession.h"

#include <algorithm>

namespace ostrel {

namespace {

using Outcome = AccountSetupForm::Outcome;

Outcome failure(const QString &text)
{
    return Outcome { Outcome::Kind::failure, text };
}

QString sentence(const std::exception_ptr &error)
{
    return errorMessage(error);
}

// Whether one of the account's identities holds an address to send from. A server without
// identities (no submission) holds none.
QCoro::Task<bool> holdsSendingAddress(JMAPClient &client, QString accountId)
{
    QList<Identity> identities;
    try {
        identities = co_await client.identities(std::move(accountId));
    } catch (...) {
        co_return false;
    }
    co_return std::any_of(identities.cbegin(), identities.cend(),
        [](const Identity &identity) { return AccountCredentials::isAddress(identity.email.trimmed()); });
}

} // namespace

AccountSetupForm::Checks AccountSetupForm::serverChecks()
{
    return Checks { &AccountConnectionCheck::testJMAP, &AccountConnectionCheck::testIMAP,
        &AccountConnectionCheck::checkJMAP, &AccountConnectionCheck::checkIMAP };
}

// The server's primary account is used only if it is among the mail accounts. With mail accounts a
// and b, primary b gives b, while primary c or none gives a. No mail account at all gives no id.
std::optional<QString> AccountConnectionCheck::mailAccountId(const JMAPSession &session)
{
    const QStringList mail = session.mailAccountIds();
    if (mail.isEmpty())
        return std::nullopt;
    const std::optional<QString> primary = session.primaryMailAccountId();
    return primary && mail.contains(*primary) ? *primary : mail.first();
}

QString AccountConnectionCheck::successText(const JMAPSession &session, const QString &accountId)
{
    const auto account = session.accounts.constFind(accountId);
    // The id stands in when the session does not list the account or lists it without a name.
    const QString name = account != session.accounts.cend() && !account->name.isEmpty() ? account->name : accountId;
    return QStringLiteral("Connected as ") + session.username + QStringLiteral(". Mail account: ") + name
        + QStringLiteral(".");
}

// The parts stay separate so that testIMAP() can join them differently: 12 mailboxes with IDLE end
// as “IMAP: 12 mailboxes, push available”, followed by either the SMTP part or the sending error.
QStringList AccountConnectionCheck::imapFindings(qsizetype mailboxes, bool idle)
{
    return { QStringLiteral("IMAP: ") + QString::number(mailboxes) + QStringLiteral(" mailboxes"),
        idle ? QStringLiteral("push available") : QStringLiteral("no IDLE — new mail will be polled for") };
}

QCoro::Task<AccountConnectionCheck::Report> AccountConnectionCheck::testJMAP(AccountCredentials credentials)
{
    return jmap(std::move(credentials), false);
}

QCoro::Task<AccountConnectionCheck::Report> AccountConnectionCheck::checkJMAP(AccountCredentials credentials)
{
    return jmap(std::move(credentials), true);
}

QCoro::Task<AccountConnectionCheck::Report> AccountConnectionCheck::jmap(AccountCredentials credentials, bool saving)
{
    // The client lives only for this check: its links go with it.
    JMAPClient client(credentials.jmapConfiguration());
    Report report;
    std::optional<JMAPSession> session;
    std::exception_ptr error;
    try {
        session = co_await client.connect();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        report.outcome = failure(sentence(error));
        // The test shows a body that came back but could not be used; the save keeps what was shown.
        if (!saving)
            report.sessionDump = AccountSetupForm::prettyPrinted(client.rawSession());
        co_return report;
    }
    report.sessionDump = AccountSetupForm::prettyPrinted(client.rawSession());
    // A login whose session carries no mail account cannot read mail: that is never "Connected".
    const std::optional<QString> id = mailAccountId(*session);
    if (!id) {
        // The sign-in itself worked, so this is a warning and not a failure, but passed is left
        // unset. The form is also told to open the session text, where the lack of a mail account
        // can be seen.
        report.opensSessionDump = true;
        report.outcome = Outcome { Outcome::Kind::warning, session->diagnosticSummary() };
        co_return report;
    }
    // A sign-in name that is no address sends from the server's identity, when that holds one.
    if (credentials.needsEmailAddress()) {
        // The answer is recorded for both callers, but only a save is stopped by it. For the
        // sign-in name “mailuser” with no address of its own and no usable identity, the test
        // still succeeds and the save fails. When no address is needed the field stays empty.
        report.identityHasAddress = co_await holdsSendingAddress(client, *id);
        if (saving && !*report.identityHasAddress && !credentials.ownAddress()) {
            report.outcome = failure(AccountSetupForm::emailAddressNeeded);
            co_return report;
        }
    }
    report.passed = true;
    if (!saving)
        report.outcome = Outcome { Outcome::Kind::success, successText(*session, *id) };
    co_return report;
}

// Incoming mail is tried first, and SMTP only once that has worked. An incoming error is a
// failure; a sending error is just a warning that keeps the incoming findings, though passed stays
// unset in both cases.
QCoro::Task<AccountConnectionCheck::Report> AccountConnectionCheck::testIMAP(AccountCredentials credentials)
{
    Report report;
    // The same link the account will use, STARTTLS included.
    const auto connection = IMAPConnection::create(credentials.imapConfiguration());
    qsizetype mailboxes = 0;
    std::exception_ptr error;
    try {
        co_await connection->connect(30);
        co_await connection->login(credentials.username, credentials.password);
        IMAPSession session(connection);
        // Listing the mailboxes is part of the test: an account that can sign in but not list
        // fails here as well.
        mailboxes = (co_await session.mailboxes()).size();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The link is closed without a logout, since the error may have come before there was a
        // session to log out of.
        connection->close();
        report.outcome = failure(QStringLiteral("Incoming mail: ") + sentence(error));
        co_return report;
    }
    // The capability is read while the connection is still signed in, before the logout below.
    const QStringList findings = imapFindings(mailboxes, connection->has(QStringLiteral("IDLE")));
    co_await connection->logout();

    const auto smtp = SMTPClient::create(credentials.smtpConfiguration());
    try {
        co_await smtp->connect();
    } catch (...) {
        // The error is kept for later because C++ does not allow co_await inside a catch block,
        // and the disconnect below has to be awaited whether or not connecting succeeded.
        error = std::current_exception();
    }
    co_await smtp->disconnect();
    if (error) {
        report.outcome = Outcome { Outcome::Kind::warning,
            findings.join(QStringLiteral(", ")) + QStringLiteral(". Sending failed: ") + sentence(error) };
        co_return report;
    }
    report.passed = true;
    report.outcome = Outcome { Outcome::Kind::success,
        (findings + QStringList { QStringLiteral("SMTP: signed in") }).join(QStringLiteral(", "))
            + QStringLiteral(".") };
    co_return report;
}

// Passing means only that the incoming server accepted the sign-in; a problem with sending does
// not come to light here. A failure is worded as in testIMAP(), and a pass carries no text.
QCoro::Task<AccountConnectionCheck::Report> AccountConnectionCheck::checkIMAP(AccountCredentials credentials)
{
    Report report;
    const auto connection = IMAPConnection::create(credentials.imapConfiguration());
    std::exception_ptr error;
    try {
        co_await connection->connect(30);
        co_await connection->login(credentials.username, credentials.password);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        connection->close();
        report.outcome = failure(QStringLiteral("Incoming mail: ") + sentence(error));
        co_return report;
    }
    // The save lists nothing and leaves the SMTP server alone.
    co_await connection->logout();
    report.passed = true;
    co_return report;
}

} // namespace ostrel
