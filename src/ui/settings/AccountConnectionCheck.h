#pragma once
// The account form's own short-lived links: the connection test (session and mail account for JMAP;
// IMAP sign-in, mailbox count, IDLE and the SMTP sign-in for IMAP) and the lighter check before a
// save. Each builds its clients from the credentials, closes every link it opened, also after a
// failure, and reports in the words the form's banner shows.

#include "ui/settings/AccountSetupForm.h"

namespace ostrel {

struct JMAPSession;

class AccountConnectionCheck {
public:
    using Report = AccountSetupForm::Report;

    static QCoro::Task<Report> testJMAP(AccountCredentials credentials);
    static QCoro::Task<Report> testIMAP(AccountCredentials credentials);
    static QCoro::Task<Report> checkJMAP(AccountCredentials credentials);
    static QCoro::Task<Report> checkIMAP(AccountCredentials credentials);

    // The session's mail account to name: the primary one when it carries mail, else the first that
    // does; none when no account of the session carries mail.
    static std::optional<QString> mailAccountId(const JMAPSession &session);
    static QString successText(const JMAPSession &session, const QString &accountId);
    // "IMAP: N mailboxes" and the push finding.
    static QStringList imapFindings(qsizetype mailboxes, bool idle);

private:
    static QCoro::Task<Report> jmap(AccountCredentials credentials, bool saving);
};

} // namespace ostrel
