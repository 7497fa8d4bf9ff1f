// The offline download of recent mail: the model's entry points over its OfflineSync, the summary of
// the cache the settings show, and what the tidy removes from the loaded rows.
#include "model/MailModel.h"

#include "core/Uuid.h"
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

} // namespace ostrel
