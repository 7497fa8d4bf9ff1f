// The patch engine and the marks: how actions name their messages, how a keyword or mailbox change
// reaches the model's copy at once and each account's server in turn, and read, flag, colour and
// completion marks.
#include "model/MailModel.h"

#include "core/Keyword.h"
#include "core/MailBackend.h"
#include "core/MailError.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/AsyncCondition.h"
#include "model/MessagePatch.h"
#include "model/PendingMarks.h"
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
    co_await sendPatch(std::move(ids), std::move(patch));
}

QCoro::Task<QStringList> MailModel::sendPatch(QStringList ids, Patch patch)
{
    QStringList taken;
    if (ids.isEmpty())
        co_return taken;
    const QPointer<MailModel> self(this);
    const bool moves = MessagePatch::movesMessages(patch);
    // What the model held before the change: the keywords a waiting mark compares the server's with,
    // the mailboxes a refused move gives back.
    QHash<QString, std::optional<JMAPSet>> before;
    for (const QString &key : std::as_const(ids))
        if (const MessageItem *item = heldMessage(key))
            before.insert(key, moves ? item->email.mailboxIds : item->email.keywords);
    applyLocalPatch(ids, patch);
    const QString keys = MessagePatch::keysText(patch);

    for (const AccountGroup &group : grouped(ids)) {
        const AccountPointer account = this->account(group.accountId);
        if (!account)
            continue;
        const QString prefix = uuidText(account->id()) + QLatin1Char(':');
        if (!moves) {
            // Marks go one after another, in the order made, whatever the server's answer to the one
            // before; one made before the account signed in during this run waits for it to.
            const quint64 number = m_pendingMarks->add(account->id(), group.emailIds, patch,
                [&before, &prefix](const QString &emailId) { return before.value(prefix + emailId); });
            if (!account->jmapAccountId()) {
                m_pendingMarks->delay(account->id());
                continue;
            }
            co_await sendMarks(account, number);
            if (!self)
                co_return taken;
            continue;
        }
        // The messages stay where the server keeps them, and show so.
        const auto giveBack = [&] {
            editMessages(
                [&](QList<MessageItem> &rows) {
                    for (MessageItem &row : rows)
                        if (row.accountId == account->id() && group.emailIds.contains(row.email.id))
                            row.email.mailboxIds = before.value(row.id());
                },
                true);
            if (m_openedMessage && m_openedMessage->accountId == account->id()
                && group.emailIds.contains(m_openedMessage->email.id)) {
                MessageItem opened = *m_openedMessage;
                opened.email.mailboxIds = before.value(opened.id());
                setOpenedMessage(opened);
            }
        };
        // An account that has not signed in during this run is not asked.
        if (!account->jmapAccountId()) {
            giveBack();
            continue;
        }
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
            co_return taken;
        if (failure) {
            m_log->write(QStringLiteral("patch"),
                account->label() + QStringLiteral(": refused — ") + ostrel::errorMessage(failure));
            report(failure);
            giveBack();
            continue;
        }
        for (const QString &emailId : group.emailIds)
            taken.append(prefix + emailId);
        // An IMAP message id names the mailbox that holds the message, so a moved message no longer
        // answers to its old id: its cached row goes. A JMAP message keeps its id and its row.
        if (!account->usesJMAP()) {
            if (const std::shared_ptr<MailStore> store = m_store) {
                try {
                    co_await store->deleteEmails(uuidText(account->id()), group.emailIds);
                } catch (...) {
                }
                if (!self)
                    co_return taken;
            }
        }
        co_await syncMailboxes(account, false);
        if (!self)
            co_return taken;
    }
    co_return taken;
}

QCoro::Task<> MailModel::sendMarks(AccountPointer account, std::optional<quint64> awaited)
{
    const QPointer<MailModel> self(this);
    const QUuid id = account->id();
    // One send of an account's marks at a time keeps them in order: a mark made while another is on its
    // way waits for it. The server reached again while a send is on its way is that send's to act on:
    // one that then stops for a failure met before the return tries once more.
    while (m_sendingMarks.contains(id)) {
        if (!awaited) {
            m_marksAskedAgain.insert(id);
            co_return;
        }
        if (!m_pendingMarks->holds(id, *awaited))
            co_return;
        co_await m_marksSent->wait();
        if (!self)
            co_return;
    }
    if (awaited && (!m_pendingMarks->holds(id, *awaited) || m_pendingMarks->isDelayed(id, *awaited)))
        co_return;
    m_sendingMarks.insert(id);
    m_marksAskedAgain.remove(id);
    while (accountLives(account) && account->jmapAccountId() && !m_pendingMarks->isEmpty(id)) {
        if (!m_pendingMarks->delayedIds(id).isEmpty()) {
            const bool settled = co_await settleDelayedMarks(account);
            if (!self)
                co_return;
            if (!settled && !m_marksAskedAgain.remove(id))
                break;
            continue;
        }
        const PendingMarks::Mark mark = *m_pendingMarks->first(id);
        m_log->write(QStringLiteral("patch"),
            account->label() + QStringLiteral(": ") + MessagePatch::keysText(mark.patch) + QStringLiteral(" on ")
                + QString::number(mark.emailIds.size()) + QStringLiteral(" message(s)"));
        std::exception_ptr failure;
        try {
            co_await account->backend()->setKeywords(mark.emailIds, mark.patch);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            m_log->write(QStringLiteral("patch"),
                account->label() + QStringLiteral(": refused — ") + ostrel::errorMessage(failure));
            // Out of reach: this mark and those behind it wait for the server's return, which the
            // account's status now waits for too. A refusal is shown; the local change stays.
            if (serverUnreachable(account, failure)) {
                m_pendingMarks->delay(id);
                if (m_marksAskedAgain.remove(id))
                    continue;
                break;
            }
            report(failure);
            m_pendingMarks->remove(id, mark.number);
            m_marksSent->notifyAll();
            continue;
        }
        m_pendingMarks->remove(id, mark.number);
        m_marksSent->notifyAll();
        co_await syncMailboxes(account, false);
        if (!self)
            co_return;
    }
    m_sendingMarks.remove(id);
    m_marksAskedAgain.remove(id);
    m_marksSent->notifyAll();
}

QCoro::Task<bool> MailModel::settleDelayedMarks(AccountPointer account)
{
    const QPointer<MailModel> self(this);
    const QUuid id = account->id();
    const QStringList ids = m_pendingMarks->delayedIds(id);
    QList<Email> found;
    std::exception_ptr failure;
    try {
        found = co_await account->backend()->envelopes(ids);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure && serverUnreachable(account, failure))
        co_return false;
    if (failure) {
        // The server answered without telling: the marks go as made, and its answer to them decides.
        m_log->write(QStringLiteral("patch"),
            account->label() + QStringLiteral(": could not compare waiting marks — ") + ostrel::errorMessage(failure));
        m_pendingMarks->delay(id, false);
        co_return true;
    }
    QHash<QString, JMAPSet> server;
    for (const Email &email : std::as_const(found))
        server.insert(email.id, email.keywords.value_or(JMAPSet()));
    const QHash<QString, std::optional<JMAPSet>> lost = m_pendingMarks->settle(id, ids, server);
    if (lost.isEmpty())
        co_return true;
    m_log->write(QStringLiteral("patch"),
        account->label() + QStringLiteral(": ") + QString::number(lost.size())
            + QStringLiteral(" message(s) changed on the server while away; their marks yield"));
    // The server's state stands: the rows show it, and the cache keeps it for the next listing.
    QList<Email> current;
    for (const Email &email : std::as_const(found))
        if (lost.contains(email.id))
            current.append(email);
    const auto serverKeywords = [&](MessageItem &row) {
        if (row.accountId != id)
            return false;
        const auto kept = lost.constFind(row.email.id);
        if (kept == lost.cend() || !*kept)
            return false;
        row.email.keywords = **kept;
        return true;
    };
    editMessages(
        [&](QList<MessageItem> &rows) {
            for (MessageItem &row : rows)
                serverKeywords(row);
        },
        true);
    if (m_openedMessage) {
        MessageItem opened = *m_openedMessage;
        if (serverKeywords(opened))
            setOpenedMessage(opened);
    }
    if (const std::shared_ptr<MailStore> store = storeFor(account); store && !current.isEmpty()) {
        try {
            co_await store->save(current, uuidText(id));
        } catch (...) {
        }
    }
    co_return true;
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
