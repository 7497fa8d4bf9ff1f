#include "model/MailboxSync.h"

#include "core/MailBackend.h"
#include "core/MailError.h"
#include "core/Uuid.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "model/MailAccount.h"
#include "store/MailStore.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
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

QCoro::Task<> MailboxSync::show(std::shared_ptr<MailAccount> account, QList<Mailbox> mailboxes)
{
    // Sorting tens of thousands of names would hold the window up: a long list is sorted on the
    // thread pool. The future is made before the wait (see LocalDirectory).
    if (mailboxes.size() >= 1000) {
        QFuture<QList<Mailbox>> sorting = QtConcurrent::run(
            [](QList<Mailbox> list) {
                MailAccount::sortMailboxes(list);
                return list;
            },
            std::move(mailboxes));
        mailboxes = co_await sorting;
    } else {
        MailAccount::sortMailboxes(mailboxes);
    }
    if (!account->isRemoved())
        account->setMailboxes(mailboxes);
}

QCoro::Task<> MailboxSync::pass(
    std::shared_ptr<MailAccount> account, std::shared_ptr<MailStore> store, bool forcingFullList)
{
    const std::weak_ptr<int> alive = m_alive;
    const QString key = stateKey(account->id());
    const QString accountKey = uuidText(account->id());
    // Passes of one account overlap (polling, push, a change made here): once a pass that started
    // later has stored what its server said, an earlier one's answer is neither stored nor shown, so
    // the list never goes back to it.
    const NewestLoad::Ticket ticket = m_passes.start();
    const auto overtaken = [&] { return alive.expired() || !m_passes.accept(ticket, accountKey); };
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
        if (account->isRemoved() || overtaken())
            co_return;
        co_await store->save(reply.mailboxes, accountKey);
        if (!reply.changes.destroyed.isEmpty())
            co_await store->deleteMailboxes(accountKey, reply.changes.destroyed);
        // With hasMoreChanges this is an intermediate state; the next pass goes on from it.
        co_await setStateQuietly(store, key, reply.changes.newState);
        QList<Mailbox> stored = co_await store->mailboxes(accountKey);
        if (!overtaken())
            co_await show(account, std::move(stored));
        co_return;
    }

    MailBackend::MailboxListing listing;
    std::optional<QString> state;
    if (usesState) {
        GetResponse<Mailbox> reply = co_await client->mailboxes(*jmapAccountId);
        listing.mailboxes = std::move(reply.list);
        state = std::move(reply.state);
    } else {
        if (!backend)
            co_return;
        listing = co_await backend->listMailboxesFast();
    }
    // An answer for an account removed meanwhile would put its mailboxes back after the purge.
    if (account->isRemoved() || overtaken())
        co_return;
    const QSet<QString> countsToRead(listing.countsToRead.cbegin(), listing.countsToRead.cend());
    // Held in a variable: a task awaited as a temporary whose arguments were moved does not leave them
    // intact with this compiler.
    QCoro::Task<QList<Mailbox>> storing = store->replaceMailboxes(listing.mailboxes, accountKey, countsToRead);
    QList<Mailbox> stored = co_await std::move(storing);
    if (overtaken())
        co_return;
    co_await show(account, std::move(stored));
    if (usesState)
        co_await setStateQuietly(store, key, state);
    // The sync may have gone with its model while the list was stored: nothing of it is touched then.
    if (account->isRemoved() || overtaken())
        co_return;
    if (m_hooks.listed)
        m_hooks.listed(account);
    if (listing.countsToRead.isEmpty())
        co_return;

    const QHash<QString, MailboxCounts> counts = co_await backend->mailboxCounts(listing.countsToRead);
    if (account->isRemoved() || overtaken())
        co_return;
    const QList<Mailbox> changed = co_await store->setMailboxCounts(accountKey, counts);
    if (changed.isEmpty() || account->isRemoved() || overtaken())
        co_return;
    // The counts go onto the list the account has now, which another pass may have changed meanwhile;
    // they leave its order as it is.
    QHash<QString, const Mailbox *> byId;
    for (const Mailbox &mailbox : changed)
        byId.insert(mailbox.id, &mailbox);
    QList<Mailbox> mailboxes = account->mailboxes();
    for (Mailbox &mailbox : mailboxes)
        if (const Mailbox *counted = byId.value(mailbox.id)) {
            mailbox.totalEmails = counted->totalEmails;
            mailbox.unreadEmails = counted->unreadEmails;
        }
    account->setMailboxes(mailboxes);
}

} // namespace ostrel
