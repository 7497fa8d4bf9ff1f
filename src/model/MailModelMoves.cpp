// Moving messages: the chosen destination, a destination by role (archive, junk, not junk), the offer
// to create a missing Archive mailbox, discarding, and keeping the list and the selection in step.
#include "model/MailModel.h"

#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "model/MessagePatch.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

#include <map>
#include <vector>

namespace ostrel {

namespace {

QStringList heldMailboxes(const MessageItem *item)
{
    QStringList ids;
    if (item && item->email.mailboxIds)
        for (auto it = item->email.mailboxIds->cbegin(); it != item->email.mailboxIds->cend(); ++it)
            if (it.value())
                ids.append(it.key());
    ids.sort();
    return ids;
}

} // namespace

QCoro::Task<> MailModel::move(QStringList ids, MailboxRef to)
{
    QStringList kept;
    for (const QString &id : std::as_const(ids)) {
        const MessageItem *found = heldMessage(id);
        if (found && found->accountId == to.accountId)
            kept.append(id);
    }
    if (kept.isEmpty()) {
        setErrorMessage(QStringLiteral("Messages can only be moved between mailboxes in the same account."));
        co_return;
    }
    const QPointer<MailModel> self(this);
    const QStringList moved = co_await moveOut(kept, to.mailboxId);
    if (self)
        removeFromList(moved);
}

QCoro::Task<QStringList> MailModel::moveOut(QStringList ids, QString to)
{
    // Every source is worked out before the first wait, so a change of the selection meanwhile does
    // not change them.
    const std::optional<Mailbox> shown = selectedMailbox();
    const AccountPointer shownAccount = selectedAccount();
    const bool allInboxes = m_selection && m_selection->kind() == SidebarSelection::Kind::allMailboxes;
    std::map<QStringList, QStringList> groups;
    QList<QStringList> order;
    // Each account's Inbox, looked up once however many of its messages move.
    QHash<QUuid, std::optional<Mailbox>> inboxes;
    for (const QString &id : std::as_const(ids)) {
        QStringList sources;
        // The list's row first: the opened message may come from a body cached before the message
        // last moved, and its stale map would name a mailbox it has left instead of the one it is in.
        const MessageItem *found = heldMessage(id);
        const QStringList held = heldMailboxes(found);
        // The shown mailbox is the source of its own rows. A message of another account (an opened
        // one), or one known to sit elsewhere, leaves the mailboxes it is in instead: the shown id
        // means nothing to its server.
        const bool fromShown = shown
            && (!found
                || (shownAccount && found->accountId == shownAccount->id()
                    && (held.isEmpty() || held.contains(shown->id))));
        if (fromShown) {
            sources = { shown->id };
        } else {
            for (const QString &mailbox : held)
                if (mailbox != to)
                    sources.append(mailbox);
            std::optional<Mailbox> inbox;
            if (found) {
                auto known = inboxes.constFind(found->accountId);
                if (known == inboxes.cend()) {
                    const AccountPointer owner = account(found->accountId);
                    known = inboxes.insert(found->accountId, owner ? owner->mailbox(MailboxRole::inbox) : std::nullopt);
                }
                inbox = *known;
            }
            // The all-inboxes view shows Inbox rows whose mailbox map may be stale.
            if (allInboxes && inbox && inbox->id != to && !sources.contains(inbox->id)) {
                sources.append(inbox->id);
                sources.sort();
            }
            m_log->write(QStringLiteral("move"),
                id + QStringLiteral(" believes it is in ") + held.join(QStringLiteral(", "))
                    + QStringLiteral(" — leaving ") + sources.join(QStringLiteral(", ")));
            if (sources.isEmpty() && inbox && inbox->id != to)
                sources = { inbox->id };
        }
        if (!groups.count(sources))
            order.append(sources);
        groups[sources].append(id);
    }

    const QPointer<MailModel> self(this);
    QStringList moved;
    for (const QStringList &sources : std::as_const(order)) {
        const QStringList &keys = groups[sources];
        m_log->write(QStringLiteral("move"),
            QString::number(keys.size()) + QStringLiteral(" message(s) to ") + to
                + (sources.isEmpty() ? QStringLiteral(" (no source known)")
                                     : QStringLiteral(" out of ") + sources.join(QStringLiteral(", "))));
        moved.append(co_await sendPatch(keys, MessagePatch::move(to, sources)));
        if (!self)
            co_return moved;
    }
    co_return moved;
}

QCoro::Task<> MailModel::moveToRole(QStringList ids, QList<MailboxRole> roles, QString missing, bool offeringToCreate)
{
    const QPointer<MailModel> self(this);
    QStringList moved;
    QList<std::pair<QUuid, QStringList>> pending;
    for (const AccountGroup &group : grouped(ids)) {
        const AccountPointer owner = account(group.accountId);
        if (!owner)
            continue;
        QStringList keys;
        for (const QString &id : std::as_const(ids)) {
            const MessageItem *found = heldMessage(id);
            if (found && found->accountId == owner->id())
                keys.append(id);
        }
        std::optional<Mailbox> target;
        for (const MailboxRole role : std::as_const(roles)) {
            target = owner->mailbox(role);
            if (target)
                break;
        }
        if (target) {
            moved.append(co_await moveOut(keys, target->id));
            if (!self)
                co_return;
        } else if (offeringToCreate) {
            pending.append({ owner->id(), keys });
        } else {
            setErrorMessage(owner->label() + QStringLiteral(" has no ") + missing + QStringLiteral(" mailbox."));
        }
    }
    removeFromList(moved);
    if (pending.isEmpty())
        co_return;
    MissingArchive offer;
    for (const auto &[accountId, keys] : std::as_const(pending))
        if (const AccountPointer owner = account(accountId))
            offer.accounts.append(MissingArchive::Waiting(accountId, owner->label(), keys));
    setMissingArchive(offer);
}

void MailModel::removeFromList(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    const QSet<QString> removed(ids.cbegin(), ids.cend());
    const std::optional<QString> neighbour = neighbourId(removed);
    // Remembered for the pages already asked for (see withoutRemovedSince); a long session forgets
    // them in bulk, long after any such page came back.
    if (m_removedFromList.size() > 20000)
        m_removedFromList.clear();
    ++m_listRemovals;
    for (const QString &id : removed)
        m_removedFromList.insert(id, m_listRemovals);
    // The leaving rows are found through the list's index: the rows that stay are only copied.
    std::vector<bool> leaving(m_messages.size(), false);
    qint64 gone = 0;
    for (const QString &key : removed)
        m_messageRows.forEach(m_messages, key, [&leaving, &gone](qsizetype row) {
            leaving[row] = true;
            ++gone;
        });
    if (gone > 0) {
        editMessages(
            [&leaving](QList<MessageItem> &rows) {
                qsizetype kept = 0;
                for (qsizetype row = 0; row < rows.size(); ++row) {
                    if (leaving[row])
                        continue;
                    if (kept != row)
                        rows[kept] = std::move(rows[row]);
                    ++kept;
                }
                rows.resize(kept);
            },
            false);
    }
    reduceTotal(gone);

    if (!m_selectedMessageIds.intersects(removed))
        return;
    QSet<QString> selection = m_selectedMessageIds;
    selection.subtract(removed);
    if (selection.isEmpty() && m_preferences->autoAdvanceAfterDiscard() && neighbour)
        selection = { *neighbour };
    setSelectedMessageIds(selection);
    openSelectedMessage();
}

std::optional<QString> MailModel::neighbourId(const QSet<QString> &removed) const
{
    const QStringList selected = selectionIds();
    if (selected.isEmpty())
        return std::nullopt;
    const QString anchor = selected.last();
    if (!removed.contains(anchor))
        return std::nullopt;
    const qsizetype position = m_messageRows.find(m_messages, anchor);
    if (position < 0)
        return std::nullopt;
    for (qsizetype i = position + 1; i < m_messages.size(); ++i) {
        const QString key = m_messages.at(i).id();
        if (!removed.contains(key))
            return key;
    }
    for (qsizetype i = position - 1; i >= 0; --i) {
        const QString key = m_messages.at(i).id();
        if (!removed.contains(key))
            return key;
    }
    return std::nullopt;
}

// --- Archive -------------------------------------------------------------------------------------

QCoro::Task<> MailModel::archive(QStringList ids)
{
    // Roles held in a variable: this compiler cannot keep an initializer list alive across a co_await.
    const QList<MailboxRole> roles { MailboxRole::archive, MailboxRole::all };
    co_await moveToRole(std::move(ids), roles, QStringLiteral("Archive"), true);
}

QCoro::Task<> MailModel::createArchiveAndMove(MissingArchive offer)
{
    setMissingArchive(std::nullopt);
    const QPointer<MailModel> self(this);
    const QString area = QStringLiteral("archive");
    QStringList moved;
    for (const MissingArchive::Waiting &waiting : std::as_const(offer.accounts)) {
        const AccountPointer owner = account(waiting.accountId);
        if (!owner) {
            m_log->write(area, QStringLiteral("could not create Archive for ") + waiting.label);
            continue;
        }
        const std::shared_ptr<MailBackend> backend = owner->backend();
        std::exception_ptr failure;
        try {
            co_await backend->createMailbox(QStringLiteral("Archive"), std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            report(failure);
            m_log->write(area, QStringLiteral("could not create Archive for ") + waiting.label);
            continue;
        }
        co_await syncMailboxes(owner, false);
        if (!self)
            co_return;
        const AccountPointer current = account(waiting.accountId);
        if (!current)
            continue;
        // A server may give the new mailbox no role; its name finds it then.
        std::optional<Mailbox> archive = current->mailbox(MailboxRole::archive);
        if (!archive) {
            co_await syncMailboxes(current, true);
            if (!self)
                co_return;
            archive = current->mailbox(MailboxRole::archive);
        }
        if (!archive) {
            m_log->write(area,
                QStringLiteral("created Archive for ") + waiting.label + QStringLiteral(" but cannot find it back"));
            setErrorMessage(QStringLiteral(
                "Created the Archive mailbox, but could not move the messages. Try archiving them again."));
            continue;
        }
        moved.append(co_await moveOut(waiting.messageIds, archive->id));
        if (!self)
            co_return;
    }
    removeFromList(moved);
}

// --- Junk and delete -----------------------------------------------------------------------------

QCoro::Task<> MailModel::markJunk(QStringList ids)
{
    co_await markJunk(std::move(ids), true);
}

QCoro::Task<> MailModel::markNotJunk(QStringList ids)
{
    co_await markJunk(std::move(ids), false);
}

// The keyword patch first; the move follows whatever the servers answered to it.
QCoro::Task<> MailModel::markJunk(QStringList ids, bool junk)
{
    const QPointer<MailModel> self(this);
    co_await update(ids, MessagePatch::junk(junk));
    if (!self)
        co_return;
    const QList<MailboxRole> roles { junk ? MailboxRole::junk : MailboxRole::inbox };
    co_await moveToRole(std::move(ids), roles, junk ? QStringLiteral("Junk") : QStringLiteral("Inbox"), false);
}

QCoro::Task<> MailModel::deleteMessages(QStringList ids)
{
    const QPointer<MailModel> self(this);
    QStringList removed;
    for (const AccountGroup &group : grouped(ids)) {
        const AccountPointer owner = account(group.accountId);
        if (!owner || !owner->jmapAccountId())
            continue;
        // Read anew for each account: the user may change either while the one before is handled.
        const DiscardDestination destination = m_preferences->discardDestination();
        const MailboxRole role = destination.role();
        const std::optional<Mailbox> discardMailbox = owner->mailbox(role);
        const std::optional<Mailbox> shown = selectedMailbox();
        const AccountPointer shownAccount = selectedAccount();
        // Only the account's own discard mailbox, shown in the sidebar, destroys: the Trash of another
        // account (or an equal-looking mailbox value of another account) never does.
        const bool showsOwnDiscard = shown && shownAccount && shownAccount->id() == owner->id()
            && (shown->role == role.rawValue() || (discardMailbox && *shown == *discardMailbox));

        QStringList destroyKeys;
        QStringList destroyIds;
        QStringList moveKeys;
        for (const QString &id : std::as_const(ids)) {
            const MessageItem *found = messageItem(id);
            if (!found || found->accountId != owner->id())
                continue;
            // A message known to sit elsewhere (an opened message revealed from another mailbox) is
            // moved, not destroyed.
            const auto &held = found->email.mailboxIds;
            const bool inShown = showsOwnDiscard && (!held || held->isEmpty() || held->value(shown->id, false));
            if (inShown) {
                destroyKeys.append(id);
                destroyIds.append(found->email.id);
            } else {
                moveKeys.append(id);
            }
        }

        if (!destroyKeys.isEmpty()) {
            const std::shared_ptr<MailBackend> backend = owner->backend();
            std::exception_ptr failure;
            try {
                co_await backend->destroy(destroyIds);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            if (failure) {
                report(failure);
            } else {
                if (const std::shared_ptr<MailStore> store = m_store) {
                    try {
                        co_await store->deleteEmails(uuidText(owner->id()), destroyIds);
                    } catch (...) {
                    }
                    if (!self)
                        co_return;
                }
                removed.append(destroyKeys);
            }
        }
        if (moveKeys.isEmpty())
            continue;
        if (!discardMailbox) {
            // Without a discard mailbox the messages stay: destroying them instead cannot be undone.
            setErrorMessage(owner->label() + QStringLiteral(" has no ")
                + (destination == DiscardDestination::trash ? QStringLiteral("Trash") : QStringLiteral("Archive"))
                + QStringLiteral(" mailbox."));
            continue;
        }
        removed.append(co_await moveOut(moveKeys, discardMailbox->id));
        if (!self)
            co_return;
    }
    removeFromList(removed);
}

} // namespace ostrel
