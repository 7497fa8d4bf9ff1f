// Around the message list: the one way errors reach the user, which account and mailbox the sidebar
// names, the list's title and subtitle, and the server total after rows left the list.
#include "model/MailModel.h"

#include "core/Keyword.h"
#include "core/MailLog.h"
#include "imap/IMAPError.h"

namespace ostrel {

void MailModel::report(const std::exception &error)
{
    // Callers that can be cancelled drop cancellations first; one that slips through is still never
    // shown.
    if (wasCancelled(error))
        return;
    if (const auto *imap = dynamic_cast<const IMAPError *>(&error)) {
        switch (imap->errorCase()) {
        case IMAPError::Case::timedOut:
        case IMAPError::Case::transport:
        case IMAPError::Case::notConnected:
            // The connection is made again on the next use; nothing for the user to do.
            m_log->write(QStringLiteral("imap"), QStringLiteral("recovered from: ") + imap->logText());
            return;
        case IMAPError::Case::refused:
        case IMAPError::Case::unsupported:
            break;
        }
    }
    if (const auto *mail = dynamic_cast<const MailError *>(&error))
        setErrorMessage(mail->message());
    else
        setErrorMessage(QString::fromUtf8(error.what()));
}

void MailModel::report(const std::exception_ptr &error)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        report(e);
    } catch (...) {
        setErrorMessage(ostrel::errorMessage(error));
    }
}

MailModel::AccountPointer MailModel::selectedAccount() const
{
    if (!m_selection)
        return nullptr;
    const std::optional<MailboxRef> ref = m_selection->mailboxRef();
    return ref ? account(ref->accountId) : nullptr;
}

std::optional<Mailbox> MailModel::selectedMailbox() const
{
    if (!m_selection)
        return std::nullopt;
    const std::optional<MailboxRef> ref = m_selection->mailboxRef();
    return ref ? mailbox(*ref) : std::nullopt;
}

std::optional<Mailbox> MailModel::mailbox(const MailboxRef &ref) const
{
    const AccountPointer owner = account(ref.accountId);
    return owner ? owner->mailbox(ref.mailboxId) : std::nullopt;
}

QString MailModel::listTitle() const
{
    if (!m_selection)
        return QStringLiteral("Mail");
    if (m_selection->kind() == SidebarSelection::Kind::allMailboxes)
        return QStringLiteral("All Mailboxes");
    const AccountPointer owner = selectedAccount();
    const std::optional<Mailbox> shown = selectedMailbox();
    if (!owner || !shown)
        return QStringLiteral("Mail");
    if (m_accounts.size() >= 2)
        return shown->name + QStringLiteral(" — ") + owner->label();
    return shown->name;
}

QString MailModel::listSubtitle() const
{
    if (m_isLoadingList && m_messages.isEmpty())
        return QStringLiteral("Loading…");
    if (m_progressNote)
        return *m_progressNote;
    // The list holds only the pages loaded so far: while nothing narrows it, the unread count is the
    // mailbox's own, as the sidebar shows it. A quick filter or a category counts the rows it lets through.
    const bool narrowed = !m_filters.isEmpty() || (showsCategoryBar() && m_category != MailCategory::all);
    const std::optional<qint64> counted = narrowed ? std::nullopt : selectionUnread();
    const qint64 unread = counted ? *counted
                                  : std::count_if(m_visibleMessages.cbegin(), m_visibleMessages.cend(),
                                      [](const MessageItem &item) { return item.email.isUnread(); });
    if (unread > 0)
        return QString::number(unread) + QStringLiteral(" unread");
    const qint64 shown = std::max<qint64>(m_visibleMessages.size(), m_totalInMailbox.value_or(0));
    return shown == 1 ? QStringLiteral("1 message") : QString::number(shown) + QStringLiteral(" messages");
}

std::optional<qint64> MailModel::selectionUnread() const
{
    if (!m_selection)
        return std::nullopt;
    if (m_selection->kind() == SidebarSelection::Kind::allMailboxes) {
        // All inboxes together: the sum of the accounts' Inbox counts, as the sidebar's row.
        qint64 total = 0;
        bool known = false;
        for (const AccountPointer &account : m_accounts)
            if (const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox);
                inbox && inbox->unreadEmails) {
                total += *inbox->unreadEmails;
                known = true;
            }
        return known ? std::optional<qint64>(total) : std::nullopt;
    }
    const std::optional<Mailbox> shown = selectedMailbox();
    return shown ? shown->unreadEmails : std::nullopt;
}

void MailModel::reduceTotal(qint64 removed)
{
    if (removed < 1 || !m_totalInMailbox)
        return;
    setTotalInMailbox(std::max<qint64>(*m_totalInMailbox - removed, m_visibleMessages.size()));
}

} // namespace ostrel
