/*
 * Turns an account's state into display texts, keeping the account's id rather than a pointer to
 * it. Each getter looks the account up again and checks for null, so an account removed between
 * two calls gives fallback values. sections() gathers most of the figures and takes its message
 * total from totalMessages().
 */
#include "ui/main/AccountInfo.h"

#include "jmap/JMAPSession.h"
#include "model/MailModel.h"

#include <algorithm>

namespace ostrel {

namespace {
// Shown in place of a text value when there is no account to read it from.
const QString dash = QStringLiteral("—");
}

AccountInfo::AccountInfo(const MailModel &model, QUuid accountId)
    : m_model(model)
    , m_accountId(accountId)
{
}

QString AccountInfo::title() const
{
    const MailModel::AccountPointer account = m_model.account(m_accountId);
    return account ? account->label() : QStringLiteral("Account");
}

QString AccountInfo::username() const
{
    const MailModel::AccountPointer account = m_model.account(m_accountId);
    return account ? account->credentials().username : QString();
}

qint64 AccountInfo::totalMessages() const
{
    const MailModel::AccountPointer account = m_model.account(m_accountId);
    qint64 total = 0;
    // A mailbox whose total is unknown adds 0: totals of 10, unknown and 5 give 15.
    if (account)
        for (const Mailbox &mailbox : account->mailboxes())
            total += mailbox.totalEmails.value_or(0);
    return total;
}

QStringList AccountInfo::capabilities() const
{
    const MailModel::AccountPointer account = m_model.account(m_accountId);
    // An account can exist without a session, so both are checked before the capabilities are
    // read.
    if (!account || !account->session())
        return {};
    // keys() makes a new list, so sorting it leaves the session untouched.
    QStringList names = account->session()->capabilities.keys();
    // Code point order: upper case before lower case, no locale.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return names;
}

QList<AccountInfo::Section> AccountInfo::sections() const
{
    const MailModel::AccountPointer account = m_model.account(m_accountId);
    auto number = [](qint64 n) { return QString::number(n); };
    // In the Push row && binds tighter than ?:, so a missing account reads "Not connected" instead
    // of a dash. The account id has a dash in two cases: no account, or an account without such an
    // id.
    Section connection { QStringLiteral("Connection"),
        {
            { QStringLiteral("Server"), account ? account->credentials().serverURL : dash },
            { QStringLiteral("Status"), account ? account->status().label() : dash },
            { QStringLiteral("Push"),
                account && account->pushConnected() ? QStringLiteral("Connected") : QStringLiteral("Not connected") },
            { QStringLiteral("Account ID"), account && account->jmapAccountId() ? *account->jmapAccountId() : dash },
        } };
    // Stays 0 when the account, its inbox or the inbox's unread count is missing.
    qint64 inboxUnread = 0;
    if (account)
        if (const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox))
            inboxUnread = inbox->unreadEmails.value_or(0);
    Section mailboxes { QStringLiteral("Mailboxes"),
        {
            { QStringLiteral("Mailboxes"), number(account ? account->mailboxes().size() : 0) },
            { QStringLiteral("Inbox unread"), number(inboxUnread) },
            { QStringLiteral("Total messages"), number(totalMessages()) },
            { QStringLiteral("Identities"), number(account ? account->identities().size() : 0) },
        } };
    // The sheet shows the sections in this order.
    return { connection, mailboxes };
}

} // namespace ostrel
