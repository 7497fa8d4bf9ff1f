// Changing an account's mailbox tree: create, rename, delete, and erase every message of a mailbox.
#include "model/MailModel.h"

#include "core/MailBackend.h"
#include "core/Uuid.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

namespace ostrel {

namespace {

// Ids listed per pass of an erasure, and destroyed per call.
constexpr qint64 eraseListCap = 10000;
constexpr qsizetype eraseChunk = 500;

} // namespace

// Returns true once the backend has accepted the new mailbox; how the sync after it ends does not
// change the result. The arguments are taken by value because the coroutine still uses them after
// it may have been suspended, when a caller's reference could dangle.
QCoro::Task<bool> MailModel::createMailbox(QString name, std::optional<MailboxRef> in, QUuid accountId)
{
    const AccountPointer owner = account(accountId);
    if (!owner)
        co_return false;
    // Becomes null if the model is destroyed while the coroutine is suspended, so it is tested
    // after a co_await before any member is touched.
    const QPointer<MailModel> self(this);
    const std::shared_ptr<MailBackend> backend = owner->backend();
    std::optional<QString> parentId;
    // Only the parent's mailbox id is passed on; the account comes from accountId, so both must
    // name the same account.
    if (in)
        parentId = in->mailboxId;
    try {
        co_await backend->createMailbox(std::move(name), std::move(parentId));
    } catch (...) {
        if (self)
            report(std::current_exception());
        co_return false;
    }
    if (!self)
        co_return false;
    co_await syncMailboxes(owner, false);
    co_return true;
}

QCoro::Task<> MailModel::renameMailbox(MailboxRef mailbox, QString to)
{
    const AccountPointer owner = account(mailbox.accountId);
    // Without a jmapAccountId the rename ends here silently: no request and no error message.
    if (!owner || !owner->jmapAccountId())
        co_return;
    const QPointer<MailModel> self(this);
    const std::shared_ptr<MailBackend> backend = owner->backend();
    try {
        co_await backend->renameMailbox(mailbox.mailboxId, std::move(to));
    } catch (...) {
        if (self)
            report(std::current_exception());
        co_return;
    }
    if (self)
        co_await syncMailboxes(owner, false);
}

QCoro::Task<> MailModel::deleteMailbox(MailboxRef mailbox)
{
    const AccountPointer owner = account(mailbox.accountId);
    if (!owner || !owner->jmapAccountId())
        co_return;
    const QPointer<MailModel> self(this);
    const std::shared_ptr<MailBackend> backend = owner->backend();
    try {
        co_await backend->deleteMailbox(mailbox.mailboxId, true);
    } catch (...) {
        if (self)
            report(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    // Done only after the backend call has succeeded, so a failed deletion keeps the favorite and
    // the selection.
    m_preferences->removeFavorite(mailbox);
    if (m_selection && m_selection->pointsAt(mailbox)) {
        setSelection(std::nullopt);
        restoreSelection();
    }
    co_await syncMailboxes(owner, false);
    if (self)
        reloadList();
}

void MailModel::endWithFailure(const std::exception_ptr &failure)
{
    // Cleared separately because report() shows nothing for cancellations and some connection
    // errors, and the note would otherwise stay in the subtitle.
    setProgressNote(std::nullopt);
    report(failure);
}

QCoro::Task<> MailModel::eraseContents(MailboxRef of)
{
    const AccountPointer owner = account(of.accountId);
    if (!owner || !owner->jmapAccountId())
        co_return;
    const QPointer<MailModel> self(this);
    const std::shared_ptr<MailBackend> backend = owner->backend();
    const QString accountKey = uuidText(owner->id());
    setProgressNote(QStringLiteral("Erasing…"));

    // The mailbox is listed again after each pass until nothing is left, so a mailbox larger than
    // one listing is emptied all the same. A message that survives its own destruction stops the
    // walk, and the user learns how many remain instead of being told the mailbox is empty.
    QSet<QString> destroyed;
    qint64 remaining = 0;
    for (;;) {
        QStringList ids;
        try {
            ids = co_await backend->allIds(of.mailboxId, eraseListCap);
        } catch (...) {
            if (self)
                endWithFailure(std::current_exception());
            co_return;
        }
        if (!self)
            co_return;
        if (ids.size() > eraseListCap)
            ids.resize(eraseListCap);
        if (ids.isEmpty())
            break;
        // An id already destroyed has come back, so another pass could repeat without end. The
        // whole listing counts as remaining, since its other ids are still in the mailbox too.
        if (std::any_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return destroyed.contains(id); })) {
            remaining = ids.size();
            break;
        }
        // With 12,000 messages, the first pass lists 10,000 and destroys them in 20 calls, the
        // second takes the other 2,000 in 4, and the third finds nothing and ends the loop.
        for (qsizetype start = 0; start < ids.size(); start += eraseChunk) {
            const QStringList chunk = ids.mid(start, eraseChunk);
            try {
                co_await backend->destroy(chunk);
            } catch (...) {
                if (self)
                    endWithFailure(std::current_exception());
                co_return;
            }
            if (!self)
                co_return;
            // The local pointer keeps the store alive during the co_await, even if m_store
            // changes. A failure here does not stop the erasure, as the backend has already
            // destroyed the chunk.
            if (const std::shared_ptr<MailStore> store = m_store) {
                try {
                    co_await store->deleteEmails(accountKey, chunk);
                } catch (...) {
                }
                if (!self)
                    co_return;
            }
            // Recorded only after destroy() returned without throwing, so finding one of these ids
            // in a later listing means that the message survived.
            for (const QString &id : chunk)
                destroyed.insert(id);
        }
    }

    // The first listing was empty: nothing changed, so neither a sync nor a reload is needed.
    if (destroyed.isEmpty() && remaining == 0) {
        setProgressNote(std::nullopt);
        co_return;
    }
    co_await syncMailboxes(owner, false);
    if (!self)
        co_return;
    reloadList();
    setProgressNote(std::nullopt);
    if (remaining > 0) {
        // Looked up after the sync, which may have dropped the mailbox; the generic wording covers
        // that case.
        const std::optional<Mailbox> erased = owner->mailbox(of.mailboxId);
        setErrorMessage(QStringLiteral("Could not erase every message: %1 %2 still in %3.")
                            .arg(remaining)
                            .arg(remaining == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                            .arg(erased ? erased->name : QStringLiteral("the mailbox")));
    }
}

} // namespace ostrel
