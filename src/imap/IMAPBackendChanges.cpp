// The write operations on messages: flag changes and moves from a patch, moves, and deletion for good.
// Each runs mailbox by mailbox, selecting read-write and holding the session's turn for the group.

#include "core/Cancellation.h"
#include "imap/IMAPBackend.h"

namespace ostrel {

IMAPBackend::PatchPlan IMAPBackend::plan(const Patch &patch)
{
    static const QString mailboxPrefix = QStringLiteral("mailboxIds/");
    static const QString keywordPrefix = QStringLiteral("keywords/");
    PatchPlan plan;
    for (const auto &member : patch.members()) {
        const QString &key = member.first;
        const bool set = member.second.boolValue().value_or(false);
        if (key.startsWith(mailboxPrefix)) {
            if (set)
                plan.target = key.mid(mailboxPrefix.size());
            continue;
        }
        const QString keyword = key.startsWith(keywordPrefix) ? key.mid(keywordPrefix.size()) : key;
        const std::optional<QString> flag = IMAPSession::flag(keyword);
        if (!flag)
            continue;
        (set ? plan.add : plan.remove).append(*flag);
    }
    return plan;
}

QCoro::Task<> IMAPBackend::setKeywords(QStringList ids, Patch patch, std::stop_token token)
{
    throwIfCancelled(token);
    const PatchPlan changes = plan(patch);
    if (!changes.add.isEmpty() || !changes.remove.isEmpty()) {
        for (const auto &[mailbox, uids] : grouped(ids)) {
            throwIfCancelled(token);
            std::function<QCoro::Task<>()> step = [this, mailbox = mailbox, uids = uids, changes]() -> QCoro::Task<> {
                const AsyncLock::Guard turn = co_await m_session->lock();
                co_await selectMailbox(mailbox, false);
                co_await m_session->store(uids, changes.add, changes.remove);
            };
            co_await retryOnce(std::move(step));
        }
    }
    // Flags first, then the move: the messages arrive in the target with their new flags.
    if (changes.target)
        co_await move(std::move(ids), *changes.target, token);
}

QCoro::Task<> IMAPBackend::move(QStringList ids, QString to, std::stop_token token)
{
    throwIfCancelled(token);
    for (const auto &[mailbox, uids] : grouped(ids)) {
        if (mailbox == to)
            continue;
        throwIfCancelled(token);
        auto progress = std::make_shared<IMAPSession::MoveProgress>();
        std::function<QCoro::Task<>()> step = [this, mailbox = mailbox, uids = uids, to, progress]() -> QCoro::Task<> {
            const AsyncLock::Guard turn = co_await m_session->lock();
            co_await selectMailbox(mailbox, false);
            co_await m_session->move(uids, to, progress.get());
        };
        // UID MOVE, STORE and EXPUNGE may run twice; a COPY whose answer was lost may have copied
        // already, and copying again would leave the messages twice in the target.
        std::function<QCoro::Task<bool>(const IMAPError &)> check
            = [progress](const IMAPError &failure) -> QCoro::Task<bool> {
            if (progress->copying)
                throw failure;
            co_return false;
        };
        co_await retryOnce(std::move(step), std::move(check));
    }
}

QCoro::Task<> IMAPBackend::destroy(QStringList ids, std::stop_token token)
{
    throwIfCancelled(token);
    for (const auto &[mailbox, uids] : grouped(ids)) {
        throwIfCancelled(token);
        std::function<QCoro::Task<>()> step = [this, mailbox = mailbox, uids = uids]() -> QCoro::Task<> {
            const AsyncLock::Guard turn = co_await m_session->lock();
            co_await selectMailbox(mailbox, false);
            const QStringList deleted { QStringLiteral("\\Deleted") };
            co_await m_session->store(uids, deleted, {});
            // With UIDPLUS only these messages go; without it EXPUNGE is the only way to remove
            // them, and it also removes whatever else in this mailbox is marked \Deleted.
            co_await m_session->expunge(uids);
        };
        co_await retryOnce(std::move(step));
    }
}

} // namespace ostrel
