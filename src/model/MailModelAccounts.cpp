// Adding, changing and removing accounts after start-up. An account lives in three places: the saved
// list (settings and keyring), the model's accounts and the cache rows under its id. Adding writes the
// saved list first, so an account whose first connection fails is still kept and shows why; removing
// goes the other way round. Changing or removing an account first silences it: its push stream, its
// IDLE watcher and its back end end before anything else, so the old settings and password stop being
// used at once.
#include "model/MailModel.h"

#include "core/AccountList.h"
#include "core/MailBackend.h"
#include "core/Uuid.h"
#include "imap/IMAPPush.h"
#include "jmap/PushConnection.h"
#include "model/PendingMarks.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

namespace ostrel {

QCoro::Task<> MailModel::stopAccount(AccountPointer account)
{
    if (const std::shared_ptr<PushConnection> &push = account->push())
        push->stop();
    if (const std::shared_ptr<IMAPPush> watcher = account->imapPush()) {
        watcher->stop();
        account->setIMAPPush(nullptr);
    }
    if (const std::shared_ptr<MailBackend> backend = account->backend())
        co_await backend->close();
}

void MailModel::reportKeychain(const std::exception &error)
{
    // The list itself was saved; only the password did not reach the keyring.
    report(error);
}

QCoro::Task<> MailModel::addAccount(AccountCredentials credentials)
{
    const QPointer<MailModel> self(this);
    QList<AccountCredentials> saved = AccountList::load(*m_accountDefaults);
    saved.append(credentials);
    try {
        AccountList::save(saved, *m_accountDefaults);
    } catch (const KeychainError &error) {
        reportKeychain(error);
    }

    const auto account = std::make_shared<MailAccount>(credentials, m_services.makeBackend,
        m_services.makePush ? m_services.makePush() : PushConnection::create(*m_clock, m_log));
    QList<AccountPointer> accounts = m_accounts;
    accounts.append(account);
    setAccounts(accounts);

    co_await connect(account);
    if (!self)
        co_return;
    if (!m_selection || m_accounts.size() == 1)
        restoreSelection();
    reloadList();
    // A start-up that found no account left polling and the rest undone: the first account starts them.
    if (m_servicesWaitForAccount && !account->isRemoved())
        startBackgroundWork();
}

QCoro::Task<> MailModel::updateAccount(AccountPointer account, AccountCredentials credentials)
{
    const QPointer<MailModel> self(this);
    co_await stopAccount(account);
    if (!self)
        co_return;

    QList<AccountCredentials> saved = AccountList::load(*m_accountDefaults);
    bool replaced = false;
    for (AccountCredentials &entry : saved) {
        if (entry.id == credentials.id) {
            entry = credentials;
            replaced = true;
        }
    }
    if (!replaced)
        saved.append(credentials);
    try {
        AccountList::save(saved, *m_accountDefaults);
    } catch (const KeychainError &error) {
        reportKeychain(error);
    }

    account->replaceClient(credentials);
    co_await connect(account);
    if (!self)
        co_return;
    reloadList();
}

QCoro::Task<> MailModel::removeAccount(AccountPointer account)
{
    const QPointer<MailModel> self(this);
    const QUuid id = account->id();
    // Its connection or a pass still under way drops what it brings back from now on.
    account->markRemoved();
    m_pendingMarks->forget(id);
    // An offline run still walking this account would store its rows again after the purge.
    const bool offlineWasRunning = isOfflineSyncRunning();
    if (m_offlineTask)
        m_offlineTask->cancel();
    co_await stopAccount(account);
    if (!self)
        co_return;

    try {
        AccountList::remove(account->credentials(), *m_accountDefaults);
    } catch (const KeychainError &error) {
        reportKeychain(error);
    }
    m_preferences->forgetFavorites(id);

    if (const std::shared_ptr<MailStore> store = m_store) {
        try {
            co_await store->deleteAccount(uuidText(id));
        } catch (const std::exception &) {
            // The rows stay until a later purge; the account goes all the same.
        }
        if (!self)
            co_return;
    }

    QList<AccountPointer> accounts = m_accounts;
    accounts.removeIf([&id](const AccountPointer &each) { return each->id() == id; });
    setAccounts(accounts);

    if (m_selection) {
        const std::optional<MailboxRef> ref = m_selection->mailboxRef();
        if (ref && ref->accountId == id)
            setSelection(std::nullopt);
    }
    restoreSelection();
    reloadList();
    if (offlineWasRunning)
        syncOfflineCache();
}

} // namespace ostrel
