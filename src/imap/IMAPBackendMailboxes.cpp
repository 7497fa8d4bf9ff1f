// The mailbox operations of the IMAP back end: the listing with counts and roles, create, rename and
// delete. The three changes are not safe to send twice, so after a lost link their outcome is read
// back from the server before anything is sent again.

#include "core/Cancellation.h"
#include "imap/IMAPBackend.h"

namespace ostrel {

QCoro::Task<QList<Mailbox>> IMAPBackend::listMailboxes(std::stop_token token)
{
    throwIfCancelled(token);
    std::function<QCoro::Task<QList<Mailbox>>()> step = [this]() -> QCoro::Task<QList<Mailbox>> {
        const AsyncLock::Guard turn = co_await m_session->lock();
        co_return co_await m_session->mailboxes();
    };
    QList<Mailbox> mailboxes = co_await retryOnce(std::move(step));

    m_mailboxesByRole.clear();
    for (const Mailbox &mailbox : std::as_const(mailboxes))
        if (mailbox.role)
            m_mailboxesByRole.insert(*mailbox.role, mailbox.id);

    // Counts are a nicety: a mailbox whose STATUS fails is listed without them, and no reopen is tried.
    for (Mailbox &mailbox : mailboxes) {
        throwIfCancelled(token);
        try {
            const auto [messages, unseen] = co_await m_session->status(mailbox.id);
            mailbox.totalEmails = messages;
            mailbox.unreadEmails = unseen;
        } catch (const IMAPError &) {
        }
    }
    co_return mailboxes;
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
