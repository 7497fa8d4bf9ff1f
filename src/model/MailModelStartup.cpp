// Start-up and account connection: from an empty model to running accounts.
#include "model/MailModel.h"

#include "core/AccountList.h"
#include "core/Clock.h"
#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/AsyncCondition.h"
#include "imap/IMAPError.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "jmap/PushConnection.h"
#include "model/AppActivity.h"
#include "model/MailboxSync.h"
#include "pim/LocalDirectory.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

#include <QtCore/QScopeGuard>
#include <algorithm>
#include <vector>

namespace ostrel {

namespace {

// The validity hook's work, its arguments held by the task: the hook may be replaced while it waits.
QCoro::Task<> keepValidityOf(
    QPointer<MailModel> model, std::weak_ptr<MailAccount> account, MailBackend::MailboxValidity validity)
{
    const MailModel::AccountPointer owner = account.lock();
    if (model && owner)
        co_await model->keepValidity(
            owner, std::move(validity.mailboxId), std::move(validity.value), std::move(validity.names));
}

// What kept a step from reaching the server (refused, unreachable, timed out, the link lost), or none
// when the server answered or the failure is of another kind.
std::optional<QString> unreachableCause(const std::exception &error)
{
    if (const auto *imap = dynamic_cast<const IMAPError *>(&error)) {
        if (!imap->isTransient())
            return std::nullopt;
        return imap->errorCase() == IMAPError::Case::notConnected ? QStringLiteral("the connection was lost")
                                                                  : imap->message();
    }
    if (const auto *jmap = dynamic_cast<const JMAPError *>(&error);
        jmap && jmap->errorCase() == JMAPError::Case::transport)
        return jmap->message();
    return std::nullopt;
}

QString jmapCaseName(JMAPError::Case errorCase)
{
    switch (errorCase) {
    case JMAPError::Case::badURL:
        return QStringLiteral("badURL");
    case JMAPError::Case::http:
        return QStringLiteral("http");
    case JMAPError::Case::transport:
        return QStringLiteral("transport");
    case JMAPError::Case::methodError:
        return QStringLiteral("methodError");
    case JMAPError::Case::malformedResponse:
        return QStringLiteral("malformedResponse");
    case JMAPError::Case::noMailAccount:
        return QStringLiteral("noMailAccount");
    case JMAPError::Case::notSupported:
        return QStringLiteral("notSupported");
    case JMAPError::Case::notAuthorized:
        return QStringLiteral("notAuthorized");
    case JMAPError::Case::unauthenticatedSession:
        return QStringLiteral("unauthenticatedSession");
    case JMAPError::Case::notConnected:
        return QStringLiteral("notConnected");
    case JMAPError::Case::insecureConnection:
        return QStringLiteral("insecureConnection");
    }
    return {};
}

// The error as a log line names it: its case with its values.
QString plainForm(const std::exception &error)
{
    if (const auto *jmap = dynamic_cast<const JMAPError *>(&error)) {
        QStringList values;
        if (jmap->errorCase() == JMAPError::Case::http)
            values << QString::number(jmap->status());
        if (!jmap->label().isEmpty())
            values << jmap->label();
        if (!jmap->detail().isEmpty())
            values << jmap->detail();
        return jmapCaseName(jmap->errorCase())
            + (values.isEmpty() ? QString() : QLatin1Char('(') + values.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    if (const auto *imap = dynamic_cast<const IMAPError *>(&error))
        return imap->logText();
    return QString::fromUtf8(error.what());
}

QString sentence(const std::exception &error)
{
    if (const auto *mail = dynamic_cast<const MailError *>(&error))
        return mail->message();
    return QString::fromUtf8(error.what());
}

} // namespace

QCoro::Task<> MailModel::start(std::stop_token token)
{
    // Reopening the main window must not build and connect the accounts a second time.
    if (m_started)
        co_return;
    m_started = true;
    const QPointer<MailModel> self(this);

    try {
        // Held in a variable: a task awaited as a temporary of a conditional expression does not live
        // to its own completion with this compiler.
        QCoro::Task<std::unique_ptr<MailStore>> opening
            = m_services.openStore ? m_services.openStore() : MailStore::open();
        std::unique_ptr<MailStore> opened = co_await std::move(opening);
        if (!self)
            co_return;
        m_store = std::move(opened);
    } catch (...) {
        if (!self)
            co_return;
        setErrorMessage(ostrel::errorMessage(std::current_exception()));
    }

    const QList<AccountCredentials> saved = AccountList::load(*m_accountDefaults);
    if (saved.isEmpty()) {
        // The badge, polling and the rest wait for the first account the user adds.
        m_servicesWaitForAccount = true;
        co_return;
    }

    QList<AccountPointer> built;
    for (const AccountCredentials &credentials : saved)
        built.append(std::make_shared<MailAccount>(credentials, m_services.makeBackend,
            m_services.makePush ? m_services.makePush() : PushConnection::create(*m_clock, m_log)));
    setAccounts(built);

    // What the cache knows shows at once, one account after the other.
    if (const std::shared_ptr<MailStore> store = m_store) {
        for (const AccountPointer &account : built) {
            QList<Mailbox> cached;
            try {
                cached = co_await store->mailboxes(uuidText(account->id()));
            } catch (const std::exception &) {
                cached.clear();
            }
            if (!self)
                co_return;
            if (!cached.isEmpty()) {
                co_await MailboxSync::show(account, std::move(cached));
                if (!self)
                    co_return;
            }
        }
    }
    restoreSelection();
    reloadList();

    co_await connectAll(token);
    if (!self)
        co_return;

    // The mailbox lists are now the servers'. When no account could connect nothing new came: the
    // list stays as the user has it.
    if (!m_selection)
        restoreSelection();
    if (std::any_of(m_accounts.cbegin(), m_accounts.cend(),
            [](const AccountPointer &account) { return account->jmapAccountId().has_value(); }))
        reloadList();
    startBackgroundWork();
}

void MailModel::startBackgroundWork()
{
    m_servicesWaitForAccount = false;
    updateBadge();
    restartPolling();
    if (!m_accounts.isEmpty())
        m_activity->begin();
    else
        m_activity->end();
    if (m_preferences->eventReminders())
        primeCalendar();
}

QCoro::Task<> MailModel::connectAll(std::stop_token token)
{
    // Each connection runs up to its first wait as it is made, so all of them proceed at once; awaiting
    // them in turn then waits for the last. One account's failure stays inside its own connect().
    std::vector<QCoro::Task<>> connections;
    for (const AccountPointer &account : std::as_const(m_accounts))
        connections.push_back(connect(account, token));
    for (QCoro::Task<> &connection : connections)
        co_await std::move(connection);
}

QCoro::Task<> MailModel::connect(AccountPointer account, std::stop_token token)
{
    if (!account->credentials().isComplete() || account->isRemoved())
        co_return;
    const QPointer<MailModel> self(this);
    // A removed account's late results are dropped: nothing of it may be stored after its removal.
    const auto gone = [&self, &account] { return !self || account->isRemoved(); };
    const std::shared_ptr<MailBackend> backend = account->backend();
    // One attempt per account at a time: a second session would log the first one out. A caller that
    // comes while one runs (Get New Mail during the first connection) waits for it instead.
    if (!account->beginConnecting(backend)) {
        m_log->write(
            QStringLiteral("connect"), account->label() + QStringLiteral(": waiting for the connection under way"));
        while (account->isConnectingOn(backend))
            co_await account->connectingEnded().wait();
        co_return;
    }
    const auto ended = qScopeGuard([account, backend] { account->endConnecting(backend); });
    // Before the session, so that no id the back end hands out escapes the check. The hook holds the
    // model and the account weakly: the account holds the back end.
    backend->setValidityHook([self, weak = std::weak_ptr<MailAccount>(account)](MailBackend::MailboxValidity validity) {
        return keepValidityOf(self, weak, std::move(validity));
    });
    // Only the first of a run of failures raises an alert; the retries show in the account's status.
    const bool retrying = account->nextSessionAttempt().has_value();
    account->setStatus(MailAccount::Status::connecting());

    // The steps run in this order because each needs the one before: the session gives the account
    // id every call names, the mailboxes give push its Inbox, and the catch-up compares with the
    // mailboxes just stored.
    BackendIdentity identity;
    std::exception_ptr failure;
    try {
        identity = co_await backend->openSession(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone())
        co_return;
    if (failure) {
        if (wasCancelled(failure))
            co_return;
        account->sessionAttemptFailed(m_clock->now());
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            m_log->write(QStringLiteral("connect"),
                QStringLiteral("failed for ") + account->label() + QStringLiteral(": ") + sentence(error));
            account->setStatus(MailAccount::Status::offline(friendly(error, *account, !retrying)));
        } catch (...) {
        }
        co_return;
    }

    account->sessionOpened();
    const JMAPClient *jmap = backend->jmap();
    account->setSession(jmap && jmap->session() ? std::make_shared<const JMAPSession>(*jmap->session()) : nullptr);
    account->setJmapAccountId(identity.accountId);
    account->setStatus(MailAccount::Status::online());
    // Marks made before the account signed in, or while its server was away, reach it now.
    sendMarks(account);
    // A message opened before its account connected (right after start) could not ask the server for
    // a body the cache lacks: it can now.
    if (m_openedMessage && m_openedMessage->accountId == account->id() && !m_openedMessage->email.bodyValues
        && !m_isLoadingMessage)
        openMessage(m_openedMessage->id());
    QStringList capabilities(identity.capabilities.cbegin(), identity.capabilities.cend());
    std::sort(capabilities.begin(), capabilities.end());
    m_log->write(QStringLiteral("connect"),
        (account->usesJMAP() ? QStringLiteral("JMAP") : QStringLiteral("IMAP")) + QStringLiteral(" session for ")
            + account->label() + QStringLiteral(": account ") + identity.accountId + QStringLiteral(", push ")
            + (identity.supportsPush ? QStringLiteral("available") : QStringLiteral("none"))
            + QStringLiteral(", capabilities ") + capabilities.join(QLatin1Char(' ')));

    co_await syncMailboxes(account, false);
    if (gone())
        co_return;
    co_await startPush(account);
    if (gone())
        co_return;

    QList<Identity> identities;
    try {
        identities = co_await backend->identities(token);
    } catch (...) {
        identities.clear();
    }
    if (gone())
        co_return;
    // A server may name an identity without an address (one whose user name is no address does): it
    // sends as the account's own address.
    if (const std::optional<QString> own = account->credentials().ownAddress())
        for (Identity &each : identities)
            if (!AccountCredentials::isAddress(each.email.trimmed()))
                each.email = *own;
    account->setIdentities(identities);

    co_await loadContacts(account, identity.accountId);
    if (gone())
        co_return;
    rebuildContactIndex();
    co_await refreshAddressBook(account);
    if (gone())
        co_return;
    seedFavoritesIfNeeded(account);

    co_await catchUpChanges(account);
    if (gone())
        co_return;
    if (m_preferences->offlineCacheEnabled())
        syncOfflineCache();
}

QCoro::Task<> MailModel::loadContacts(AccountPointer account, QString jmapAccountId)
{
    if (m_preferences->contactsSource() == PersonalDataSource::mac) {
        if (m_macContacts.isEmpty())
            co_await readMacContacts();
        co_return;
    }
    co_await readServerContacts(std::move(account), std::move(jmapAccountId), false);
}

void MailModel::restoreSelection()
{
    if (m_selection)
        return;
    if (m_accounts.size() > 1) {
        setSelection(SidebarSelection::allMailboxes());
        return;
    }
    if (m_accounts.isEmpty())
        return;
    const AccountPointer &account = m_accounts.first();
    if (const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox))
        setSelection(SidebarSelection::mailbox(account->ref(inbox->id)));
    else if (!account->mailboxes().isEmpty())
        setSelection(SidebarSelection::mailbox(account->ref(account->mailboxes().first().id)));
}

QString MailModel::friendly(const std::exception &error, const MailAccount &account, bool alerting)
{
    // A server out of reach is said once: an account already shown offline keeps its text when another
    // step (a list or a message loaded meanwhile) cannot reach the server either.
    if (account.status().kind() == MailAccount::Status::Case::offline && unreachableCause(error))
        return account.status().reason();
    m_log->write(QStringLiteral("status"), account.label() + QStringLiteral(" offline: ") + plainForm(error));
    const auto *jmap = dynamic_cast<const JMAPError *>(&error);
    if (!jmap)
        return sentence(error);
    if (jmap->errorCase() == JMAPError::Case::transport)
        return QStringLiteral("Offline");
    // Anything but a missing network is worth an alert naming the account.
    if (alerting)
        setErrorMessage(account.label() + QStringLiteral(": ") + jmap->message());
    switch (jmap->errorCase()) {
    case JMAPError::Case::notAuthorized:
        return QStringLiteral("Sign-in rejected");
    case JMAPError::Case::noMailAccount:
    case JMAPError::Case::unauthenticatedSession:
        return QStringLiteral("No mail account");
    default:
        return jmap->message();
    }
}

bool MailModel::serverUnreachable(const AccountPointer &account, const std::exception_ptr &error)
{
    if (!account || !error)
        return false;
    std::optional<QString> what;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        what = unreachableCause(e);
    } catch (...) {
    }
    if (!what)
        return false;
    serverUnreachable(account, *what);
    return true;
}

void MailModel::serverUnreachable(const AccountPointer &account, const QString &what)
{
    if (account->isRemoved())
        return;
    const QString said = QStringLiteral("Cannot reach the server");
    // Said once: the background's later attempts (polls, the event stream, the IDLE watcher) each word
    // their failure in their own way, and the status does not change with each of them. Nor does it when
    // a load the user asked for found the server away first and said so in its own words.
    if (account->status().kind() == MailAccount::Status::Case::offline)
        return;
    const QString text = what.isEmpty() ? said : said + QStringLiteral(" \u2014 ") + what;
    m_log->write(QStringLiteral("status"), account->label() + QStringLiteral(" offline: ") + text);
    account->setStatus(MailAccount::Status::offline(text));
}

void MailModel::serverReached(const AccountPointer &account)
{
    if (!account || account->isRemoved() || !account->jmapAccountId()
        || account->status().kind() != MailAccount::Status::Case::offline)
        return;
    m_log->write(QStringLiteral("status"), account->label() + QStringLiteral(" back online"));
    account->setStatus(MailAccount::Status::online());
    // The marks made while it was away go first; the catch-up's rows show them meanwhile.
    sendMarks(account);
    catchUpOnReturn(account);
}

} // namespace ostrel
