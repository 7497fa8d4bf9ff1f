// The offline download of recent mail: the model's entry points over its OfflineSync, the summary of
// the cache the settings show, and what the tidy removes from the loaded rows. The validity of a
// mailbox's ids, which a mailbox made anew on an IMAP server loses along with what the cache holds of it.
#include "model/MailModel.h"

#include "core/MailLog.h"
#include "core/Uuid.h"
#include "model/PendingMarks.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

namespace ostrel {

namespace {

QCoro::Task<> runOffline(QPointer<MailModel> model, std::stop_token token)
{
    if (!model)
        co_return;
    // The window is read once: a change while the run goes on restarts it.
    const OfflineRetention retention = model->preferences().offlineRetention();
    const std::optional<QDateTime> cutoff = retention.cutoff(model->clock());
    co_await model->offlineSync().run(model->accounts(), retention.rawValue(), cutoff, std::move(token));
}

} // namespace

void MailModel::syncOfflineCache()
{
    if (m_offlineTask)
        m_offlineTask->cancel();
    if (!m_preferences->offlineCacheEnabled()) {
        setOfflineProgress(std::nullopt);
        return;
    }
    runOffline(QPointer<MailModel>(this), renew(m_offlineTask));
}

void MailModel::cancelOfflineSync()
{
    m_offlineTask.reset();
    setOfflineProgress(std::nullopt);
}

QCoro::Task<std::optional<OfflineCacheSummary>> MailModel::offlineCacheSummary()
{
    const std::shared_ptr<MailStore> store = m_store;
    if (!store)
        co_return std::nullopt;
    const QPointer<MailModel> self(this);
    OfflineCacheSummary summary;
    const QList<AccountPointer> accounts = m_accounts;
    for (const AccountPointer &account : accounts) {
        try {
            const MailStore::CacheCounts counts = co_await store->cacheCounts(uuidText(account->id()));
            summary.messages += counts.messages;
            summary.withBodies += counts.withBodies;
        } catch (const std::exception &) {
            // An account whose counts cannot be read adds nothing.
        }
        if (!self)
            co_return std::nullopt;
    }
    summary.bytes = MailStore::diskSize();
    co_return summary;
}

void MailModel::forgetGoneMessages(const QUuid &accountId, const QSet<QString> &gone)
{
    QList<MessageItem> kept = m_messages;
    kept.removeIf([&](const MessageItem &item) { return item.accountId == accountId && gone.contains(item.email.id); });
    if (kept.size() != m_messages.size())
        setMessages(kept);
    // The reader closes whatever account the open message belongs to: its id is gone from the cache.
    if (m_openedMessage && gone.contains(m_openedMessage->email.id)) {
        setOpenedMessage(std::nullopt);
        setSelectedMessageIds({});
    }
}

QString MailModel::validityKey(const QUuid &accountId, const QString &mailboxId)
{
    return QStringLiteral("state.validity.") + uuidText(accountId) + QLatin1Char('.') + mailboxId;
}

QCoro::Task<> MailModel::keepValidity(
    AccountPointer account, QString mailboxId, QString value, std::function<bool(const QString &)> names)
{
    const std::shared_ptr<MailStore> store = storeFor(account);
    if (!store)
        co_return;
    const QPointer<MailModel> self(this);
    const QString key = validityKey(account->id(), mailboxId);
    const std::optional<QString> known = co_await store->state(key);
    if (known == value)
        co_return;
    // Nothing remembered (a mailbox met for the first time, or a cache from before validities were
    // kept): what the cache holds is taken to be of this validity.
    if (known) {
        // The mailbox was made anew: its ids name other messages now. What the cache holds of them
        // goes before anything of the new mailbox is stored, so that no body or preview of an old
        // message stays with a new one, and the offline listing of the mailbox starts again.
        const QString accountKey = uuidText(account->id());
        const QSet<QString> cached = co_await store->cachedIds(accountKey);
        QSet<QString> gone;
        for (const QString &id : cached)
            if (names(id))
                gone.insert(id);
        // Not a deletion a listing under way should heed: the ids name the new mailbox's messages now,
        // and the listing that met the new validity stores them.
        co_await store->dropRenamedEmails(accountKey, QStringList(gone.cbegin(), gone.cend()), names);
        co_await store->setState(OfflineSync::cursorKey(account->id(), mailboxId), std::nullopt);
        co_await store->setState(OfflineSync::doneKey(account->id(), mailboxId), std::nullopt);
        if (self) {
            m_log->write(QStringLiteral("sync"),
                account->label() + QStringLiteral(": ") + mailboxId + QStringLiteral(" was made anew (validity ")
                    + *known + QStringLiteral(", now ") + value + QStringLiteral("), ") + QString::number(gone.size())
                    + QStringLiteral(" cached message(s) dropped"));
            for (const MessageItem &row : std::as_const(m_messages))
                if (row.accountId == account->id() && names(row.email.id))
                    gone.insert(row.email.id);
            m_unavailableBodies.removeIf([&](const QString &id) { return names(id); });
            // A mark waiting for the server would land on the new message of the same id.
            m_pendingMarks->forget(account->id(), names);
            m_inlineImages.remove(account->id());
            forgetGoneMessages(account->id(), gone);
        }
    }
    co_await store->setState(key, value);
}

} // namespace ostrel
