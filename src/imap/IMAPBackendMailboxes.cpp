// The mailbox operations of the IMAP back end: the listing with counts and roles, create, rename and
// delete. The three changes are not safe to send twice, so after a lost link their outcome is read
// back from the server before anything is sent again.

#include "core/Cancellation.h"
#include "imap/IMAPBackend.h"

namespace ostrel {

QCoro::Task<QList<Mailbox>> IMAPBackend::listMailboxes(std::stop_token token)
{
    MailboxListing listing = co_await listMailboxesFast(token);
    if (listing.countsToRead.isEmpty())
        co_return listing.mailboxes;
    const QHash<QString, MailboxCounts> counts = co_await mailboxCounts(listing.countsToRead, token);
    for (Mailbox &mailbox : listing.mailboxes) {
        const auto read = counts.constFind(mailbox.id);
        if (read == counts.cend())
            continue;
        mailbox.totalEmails = read->totalEmails;
        mailbox.unreadEmails = read->unreadEmails;
    }
    co_return listing.mailboxes;
}

QCoro::Task<MailBackend::MailboxListing> IMAPBackend::listMailboxesFast(std::stop_token token)
{
    throwIfCancelled(token);
    bool counted = false;
    std::function<QCoro::Task<QList<Mailbox>>()> step = [this, &counted]() -> QCoro::Task<QList<Mailbox>> {
        const AsyncLock::Guard turn = co_await m_session->lock();
        // Capabilities are those of the link the step runs on, which a reopen may have replaced.
        counted = m_connection->has(QStringLiteral("LIST-STATUS"));
        if (counted) {
            // The server may answer for the selected mailbox from this link's view of it, which lags
            // behind mail that came since (Dovecot does): a NOOP brings the view up to date first.
            if (m_session->currentSelection())
                co_await m_connection->noop();
            co_return co_await m_session->mailboxesWithCounts();
        }
        // Mail another client added to the selected mailbox shows in its view only once the server
        // is asked: its news mark it for a STATUS below.
        co_await m_session->pollSelected();
        co_return co_await m_session->mailboxes();
    };
    MailboxListing listing;
    listing.mailboxes = co_await retryOnce(std::move(step));

    m_mailboxesByRole.clear();
    for (const Mailbox &mailbox : std::as_const(listing.mailboxes))
        if (mailbox.role)
            m_mailboxesByRole.insert(*mailbox.role, mailbox.id);
    if (counted) {
        m_knownCounts.clear();
        co_return listing;
    }

    for (const QString &changed : m_session->takeChangedMailboxes())
        m_knownCounts.remove(changed);
    const QDateTime now = m_clock.now();
    QHash<QString, KnownCounts> kept;
    for (Mailbox &mailbox : listing.mailboxes) {
        const auto known = m_knownCounts.constFind(mailbox.id);
        const bool unwatchedInbox = mailbox.role == QLatin1String("inbox") && m_idlingOn != mailbox.id;
        if (known == m_knownCounts.cend() || known->readAt.secsTo(now) >= countsLifetime || unwatchedInbox) {
            listing.countsToRead.append(mailbox.id);
            continue;
        }
        mailbox.totalEmails = known->total;
        mailbox.unreadEmails = known->unread;
        kept.insert(mailbox.id, *known);
    }
    // Mailboxes gone from the list are forgotten: one made again under the same name is read afresh.
    m_knownCounts = std::move(kept);
    co_return listing;
}

QCoro::Task<QHash<QString, MailboxCounts>> IMAPBackend::mailboxCounts(
    QStringList ids, std::stop_token token)
{
    // Counts are a nicety: a mailbox whose STATUS fails is listed without them, and no reopen is tried.
    QHash<QString, MailboxCounts> result;
    for (const QString &id : std::as_const(ids)) {
        throwIfCancelled(token);
        try {
            // As in the listing: the selected mailbox's view is brought up to date first.
            if (m_session->currentSelection() && m_session->currentSelection()->name == id)
                co_await m_connection->noop();
            const auto [messages, unseen] = co_await m_session->status(id);
            result.insert(id, MailboxCounts { messages, unseen });
            m_knownCounts.insert(id, KnownCounts { messages, unseen, m_clock.now() });
        } catch (const IMAPError &) {
            result.insert(id, MailboxCounts {});
            m_knownCounts.remove(id);
        }
    }
    co_return result;
}

QCoro::Task<> IMAPBackend::createMailbox(QString name, std::optional<QString> parentId, std::stop_token token)
{
    throwIfCancelled(token);
    const QString full = parentId ? *parentId + m_session->separator() + name : name;
    std::function<QCoro::Task<>()> step = [this, full]() -> QCoro::Task<> { co_await m_session->createMailbox(full); };
    std::function<QCoro::Task<bool>(const IMAPError &)> created
        = [this, full](const IMAPError &) -> QCoro::Task<bool> { co_return co_await m_session->exists(full); };
    co_await retryOnce(std::move(step), std::move(created));
}

QCoro::Task<> IMAPBackend::renameMailbox(QString id, QString name, std::stop_token token)
{
    throwIfCancelled(token);
    const std::optional<QString> parent = IMAPSession::parent(id, m_session->separator());
    const QString target = parent ? *parent + m_session->separator() + name : name;
    std::function<QCoro::Task<>()> step = [this, id, target]() -> QCoro::Task<> {
        const AsyncLock::Guard turn = co_await m_session->lock();
        co_await m_session->renameMailbox(id, target);
        if (m_session->currentSelection() && m_session->currentSelection()->name == id)
            m_session->invalidateSelection();
    };
    std::function<QCoro::Task<bool>(const IMAPError &)> renamed
        = [this, id, target](const IMAPError &) -> QCoro::Task<bool> {
        const bool oldGone = !co_await m_session->exists(id);
        co_return oldGone &&co_await m_session->exists(target);
    };
    co_await retryOnce(std::move(step), std::move(renamed));
}

QCoro::Task<> IMAPBackend::deleteMailbox(QString id, bool, std::stop_token token)
{
    throwIfCancelled(token);
    std::function<QCoro::Task<>()> step = [this, id]() -> QCoro::Task<> {
        const AsyncLock::Guard turn = co_await m_session->lock();
        co_await m_session->deleteMailbox(id);
        if (m_session->currentSelection() && m_session->currentSelection()->name == id)
            m_session->invalidateSelection();
    };
    std::function<QCoro::Task<bool>(const IMAPError &)> deleted
        = [this, id](const IMAPError &) -> QCoro::Task<bool> { co_return !co_await m_session->exists(id); };
    co_await retryOnce(std::move(step), std::move(deleted));
}

} // namespace ostrel
