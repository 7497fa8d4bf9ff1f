// The patch engine and the marks: how actions name their messages, how a keyword or mailbox change
// reaches the model's copy at once and each account's server in turn, and read, flag, colour and
// completion marks.
#include "model/MailModel.h"

#include "core/Keyword.h"
#include "core/MailBackend.h"
#include "core/MailError.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "model/MessagePatch.h"
#include "store/MailStore.h"

namespace ostrel {

std::optional<MessageItem> MailModel::message(const QString &id) const
{
    if (const MessageItem *found = messageItem(id))
        return *found;
    return std::nullopt;
}

const MessageItem *MailModel::messageItem(const QString &id) const
{
    if (m_openedMessage && m_openedMessage->id() == id)
        return &*m_openedMessage;
    if (const qsizetype row = m_messageRows.find(m_messages, id); row >= 0)
        return &m_messages.at(row);
    return nullptr;
}

const MessageItem *MailModel::heldMessage(const QString &id) const
{
    if (const qsizetype row = m_messageRows.find(m_messages, id); row >= 0)
        return &m_messages.at(row);
    if (m_openedMessage && m_openedMessage->id() == id)
        return &*m_openedMessage;
    return nullptr;
}

QStringList MailModel::selectionIds() const
{
    if (m_selectionIds)
        return *m_selectionIds;
    // Each selected key is looked up in the visible rows: the work follows the size of the selection,
    // not of the list.
    QList<std::pair<qsizetype, QString>> rows;
    rows.reserve(m_selectedMessageIds.size());
    for (const QString &key : m_selectedMessageIds)
        if (const qsizetype row = m_visibleRows.find(m_visibleMessages, key); row >= 0)
            rows.append({ row, key });
    std::sort(rows.begin(), rows.end());
    QStringList ids;
    ids.reserve(rows.size());
    for (const auto &[row, key] : std::as_const(rows))
        ids.append(key);
    m_selectionIds = ids;
    return ids;
}

QStringList MailModel::actionIds(const QString &anchoredAt) const
{
    if (m_selectedMessageIds.contains(anchoredAt))
        return selectionIds();
    return { anchoredAt };
}

QList<MailModel::AccountGroup> MailModel::grouped(const QStringList &ids) const
{
    QList<AccountGroup> groups;
    for (const QString &key : ids) {
        const MessageItem *item = heldMessage(key);
        if (!item)
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
            [item](const AccountGroup &candidate) { return candidate.accountId == item->accountId; });
        if (group == groups.end())
            groups.append(AccountGroup { item->accountId, { item->email.id } });
        else
            group->emailIds.append(item->email.id);
    }
    return groups;
}

void MailModel::applyLocalPatch(const QStringList &ids, const Patch &patch)
{
    const QSet<QString> keys(ids.cbegin(), ids.cend());
    // The rows the patch really changes, found through the list's index: a patch that changes
    // nothing stores nothing. Only the two maps a patch can change are copied and patched.
    struct Patched {
        qsizetype row;
        std::optional<JMAPSet> keywords, mailboxIds;
    };
    QList<Patched> patched;
    for (const QString &key : keys)
        m_messageRows.forEach(m_messages, key, [&](qsizetype row) {
            const Email &email = m_messages.at(row).email;
            Patched change { row, email.keywords, email.mailboxIds };
            MessagePatch::apply(change.keywords, change.mailboxIds, patch);
            if (change.keywords != email.keywords || change.mailboxIds != email.mailboxIds)
                patched.append(std::move(change));
        });
    // One change re-derives the visible list, its sections and counts once for the whole patch.
    if (!patched.isEmpty()) {
        editMessages(
            [&patched](QList<MessageItem> &rows) {
                for (Patched &change : patched) {
                    Email &email = rows[change.row].email;
                    email.keywords = std::move(change.keywords);
                    email.mailboxIds = std::move(change.mailboxIds);
                }
            },
            true);
    }
    if (m_openedMessage && keys.contains(m_openedMessage->id())) {
        MessageItem opened = *m_openedMessage;
        MessagePatch::apply(opened.email, patch);
        setOpenedMessage(opened);
    }
}

QCoro::Task<> MailModel::update(QStringList ids, Patch patch)
{
    if (ids.isEmpty())
        co_return;
    const QPointer<MailModel> self(this);
    applyLocalPatch(ids, patch);
    const QString keys = MessagePatch::keysText(patch);
    const bool moves = MessagePatch::movesMessages(patch);

    for (const AccountGroup &group : grouped(ids)) {
        const AccountPointer account = this->account(group.accountId);
        // An account that has not signed in during this run keeps the change locally only.
        if (!account || !account->jmapAccountId())
            continue;
        m_log->write(QStringLiteral("patch"),
            account->label() + QStringLiteral(": ") + keys + QStringLiteral(" on ")
                + QString::number(group.emailIds.size()) + QStringLiteral(" message(s)"));
        const std::shared_ptr<MailBackend> backend = account->backend();
        std::exception_ptr failure;
        try {
            co_await backend->setKeywords(group.emailIds, patch);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            m_log->write(QStringLiteral("patch"),
                account->label() + QStringLiteral(": refused — ") + ostrel::errorMessage(failure));
            report(failure);
            continue;
        }
        // An IMAP message id names the mailbox that holds the message, so a moved message no longer
        // answers to its old id: its cached row goes. A JMAP message keeps its id and its row.
        if (moves && !account->usesJMAP()) {
            if (const std::shared_ptr<MailStore> store = m_store) {
                try {
                    co_await store->deleteEmails(uuidText(account->id()), group.emailIds);
                } catch (...) {
                }
                if (!self)
                    co_return;
            }
        }
        co_await syncMailboxes(account, false);
        if (!self)
            co_return;
    }
}

// --- Marks -------------------------------------------------------------------------------------

QCoro::Task<> MailModel::markRead(QStringList ids, bool read)
{
    co_await update(std::move(ids), MessagePatch::read(read));
}

QCoro::Task<> MailModel::toggleUnread(QStringList ids)
{
    // A mixed selection becomes all read; only an all-read one becomes unread. Keys without a
    // message do not count.
    bool markAsRead = false;
    for (const QString &id : std::as_const(ids)) {
        const std::optional<MessageItem> found = message(id);
        if (found && found->email.isUnread()) {
            markAsRead = true;
            break;
        }
    }
    co_await markRead(std::move(ids), markAsRead);
}

QCoro::Task<> MailModel::toggleFlag(QStringList ids)
{
    // Unlike the read toggle, a key without a message counts as an unflagged message.
    bool flag = false;
    for (const QString &id : std::as_const(ids)) {
        const std::optional<MessageItem> found = message(id);
        if (!found || !found->email.hasFlagMark()) {
            flag = true;
            break;
        }
    }
    if (flag)
        co_await setFlag(std::move(ids), FlagColor::red);
    else
        co_await clearFlag(std::move(ids));
}

QCoro::Task<> MailModel::setFlag(QStringList ids, FlagColor color)
{
    co_await update(std::move(ids), color.keywordPatch());
}

QCoro::Task<> MailModel::clearFlag(QStringList ids)
{
    co_await update(std::move(ids), FlagColor::clearPatch());
}

QCoro::Task<> MailModel::markCompleted(QStringList ids, bool completed)
{
    co_await update(std::move(ids), MessagePatch::completed(completed));
}

QCoro::Task<> MailModel::markAllRead(MailboxRef in)
{
    const AccountPointer account = this->account(in.accountId);
    if (!account || !account->jmapAccountId())
        co_return;
    const QPointer<MailModel> self(this);
    const std::shared_ptr<MailBackend> backend = account->backend();
    // The list changes only by the reload after the server accepted, so nothing is shown as read
    // that is not.
    // Built outside the co_await: this compiler cannot keep an initializer list alive across one.
    const QList<MailFilter> unreadHere { MailFilter::inMailbox(in.mailboxId), MailFilter::notKeyword(Keyword::seen) };
    const MailFilter filter = MailFilter::and_(unreadHere);
    try {
        const MailBackend::QueryPage page = co_await backend->query(filter, 0, 500, false);
        if (!self || page.emails.isEmpty())
            co_return;
        QStringList emailIds;
        for (const Email &email : page.emails)
            emailIds.append(email.id);
        co_await backend->setKeywords(emailIds, MessagePatch::read(true));
    } catch (...) {
        if (self)
            report(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    co_await syncMailboxes(account, false);
    if (!self)
        co_return;
    reloadList();
}

} // namespace ostrel
