#include "model/MailboxSync.h"

#include "core/MailBackend.h"
#include "core/MailError.h"
#include "core/Uuid.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "model/MailAccount.h"
#include "store/MailStore.h"

#include <QtCore/QSet>

namespace ostrel {

namespace {

bool cannotCalculateChanges(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const JMAPError &e) {
        return e.errorCase() == JMAPError::Case::methodError && e.detail() == u"cannotCalculateChanges";
    } catch (...) {
        return false;
    }
}

bool cancelled(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<> MailboxSync::setStateQuietly(std::shared_ptr<MailStore> store, QString key, std::optional<QString> value)
{
    try {
        co_await store->setState(std::move(key), std::move(value));
    } catch (const std::exception &) {
    }
}

MailboxSync::MailboxSync(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

MailboxSync::~MailboxSync() = default;

QString MailboxSync::stateKey(const QUuid &accountId)
{
    return QStringLiteral("state.mailbox.") + uuidText(accountId);
}

QCoro::Task<bool> MailboxSync::run(std::shared_ptr<MailAccount> account, bool forcingFullList)
{
    std::shared_ptr<MailStore> store = m_hooks.store();
    if (!store)
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await pass(account, store, forcingFullList);
    } catch (...) {
        failure = std::current_exception();
    }
    // The saved state is too old for the server: read everything once more, now without a state.
    // That pass cannot meet this error again, so there is no second retry.
    if (failure && cannotCalculateChanges(failure) && !forcingFullList) {
        failure = nullptr;
        try {
            co_await pass(account, store, true);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (alive.expired() || account->isRemoved())
        co_return false;
    if (!failure) {
        m_hooks.didUpdate(account);
    } else if (!cancelled(failure)) {
        m_hooks.report(account, failure);
    }
    co_return !failure;
}

QCoro::Task<> MailboxSync::pass(
    std::shared_ptr<MailAccount> account, std::shared_ptr<MailStore> store, bool forcingFullList)
{
    const QString key = stateKey(account->id());
    const QString accountKey = uuidText(account->id());
    if (forcingFullList)
        co_await setStateQuietly(store, key, std::nullopt);

    // The back end owns the JMAP client: holding it keeps the client alive across the waits even when
    // the account's settings are replaced meanwhile.
    const std::shared_ptr<MailBackend> backend = account->backend();
    JMAPClient *client = backend ? backend->jmap() : nullptr;
    const std::optional<QString> jmapAccountId = account->jmapAccountId();
    const bool usesState = client && jmapAccountId;

    std::optional<QString> since;
    if (usesState) {
        try {
            since = co_await store->state(key);
        } catch (const std::exception &) {
            since.reset();
        }
    }

    if (usesState && since) {
        const JMAPClient::MailboxChanges reply = co_await client->mailboxChanges(*jmapAccountId, *since);
        if (account->isRemoved())
            co_return;
        co_await store->save(reply.mailboxes, accountKey);
        if (!reply.changes.destroyed.isEmpty())
            co_await store->deleteMailboxes(accountKey, reply.changes.destroyed);
        // With hasMoreChanges this is an intermediate state; the next pass goes on from it.
        co_await setStateQuietly(store, key, reply.changes.newState);
    } else {
        QList<Mailbox> list;
        std::optional<QString> state;
        if (usesState) {
            GetResponse<Mailbox> reply = co_await client->mailboxes(*jmapAccountId);
            list = std::move(reply.list);
            state = std::move(reply.state);
        } else {
            if (!backend)
                co_return;
            list = co_await backend->listMailboxes();
        }
        // An answer for an account removed meanwhile would put its mailboxes back after the purge.
        if (account->isRemoved())
            co_return;
        co_await store->save(list, accountKey);
        QSet<QString> listed;
        for (const Mailbox &mailbox : std::as_const(list))
            listed.insert(mailbox.id);
        QStringList gone;
        const QList<Mailbox> cached = co_await store->mailboxes(accountKey);
        for (const Mailbox &mailbox : cached)
            if (!listed.contains(mailbox.id))
                gone.append(mailbox.id);
        if (!gone.isEmpty())
            co_await store->deleteMailboxes(accountKey, gone);
        if (usesState)
            co_await setStateQuietly(store, key, state);
    }

    QList<Mailbox> mailboxes = co_await store->mailboxes(accountKey);
    MailAccount::sortMailboxes(mailboxes);
    account->setMailboxes(mailboxes);
}

} // namespace ostrel
