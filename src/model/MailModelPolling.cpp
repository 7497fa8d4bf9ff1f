// Polling: every account is checked on a timer besides push.
#include "model/MailModel.h"

#include "core/Clock.h"
#include "model/ChangeCatchUp.h"
#include "model/MailboxSync.h"
#include "preferences/Preferences.h"

#include <chrono>

namespace ostrel {

void MailModel::restartPolling()
{
    if (m_pollTask)
        m_pollTask->cancel();
    if (m_preferences->checkInterval() == MailCheckInterval::manually)
        return;
    pollLoop(QPointer<MailModel>(this), renew(m_pollTask));
}

std::optional<double> MailModel::pollInterval() const
{
    const MailCheckInterval interval = m_preferences->checkInterval();
    if (interval != MailCheckInterval::automatic)
        return interval.seconds();
    // Without working push, only polling notices new mail: check more often.
    const bool allPushed = !m_accounts.isEmpty()
        && std::all_of(
            m_accounts.cbegin(), m_accounts.cend(), [](const AccountPointer &a) { return a->pushConnected(); });
    return allPushed ? 300 : 30;
}

QCoro::Task<> MailModel::pollLoop(QPointer<MailModel> model, std::stop_token token)
{
    for (;;) {
        if (token.stop_requested() || !model)
            co_return;
        const double seconds = model->pollInterval().value_or(300);
        try {
            co_await model->m_clock->sleep(std::chrono::milliseconds(qint64(seconds * 1000)), token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (token.stop_requested() || !model)
            co_return;
        // A cancelled task still finishes the accounts of this pass.
        const QList<AccountPointer> accounts = model->m_accounts;
        for (const AccountPointer &account : accounts) {
            if (!model)
                co_return;
            if (account->status().isBusy())
                continue;
            if (!account->jmapAccountId()) {
                // No session yet (no network at start, the server down): open one, which also reads
                // the mailboxes and catches up, once the wait after the last failed attempt is over.
                const std::optional<QDateTime> &next = account->nextSessionAttempt();
                if (!next || *next <= model->m_clock->now())
                    co_await model->connect(account);
                continue;
            }
            co_await model->syncMailboxes(account, false);
            if (!model)
                co_return;
            co_await model->catchUpChanges(account);
        }
    }
}

QCoro::Task<> MailModel::refresh()
{
    const QPointer<MailModel> self(this);
    // Busy accounts are not skipped: the user asked for this pass.
    const QList<AccountPointer> accounts = m_accounts;
    for (const AccountPointer &account : accounts) {
        co_await refreshAccount(account);
        if (!self)
            co_return;
    }
    reloadList();
}

QCoro::Task<> MailModel::refresh(AccountPointer account)
{
    const QPointer<MailModel> self(this);
    co_await refreshAccount(std::move(account));
    if (self)
        reloadList();
}

QCoro::Task<bool> MailModel::refreshAccount(AccountPointer account)
{
    const QPointer<MailModel> self(this);
    // An account without a session opens one first; the connection then reads the mailboxes and
    // catches up itself. Asked for by hand, it does not wait out the back-off of earlier failures.
    if (!account->jmapAccountId()) {
        co_await connect(account);
        co_return self && account->jmapAccountId().has_value();
    }
    const MailAccount::Status before = account->status();
    account->setStatus(MailAccount::Status::syncing());
    const bool synced = co_await m_mailboxSync->run(account, false);
    if (!self)
        co_return false;
    const bool caughtUp = co_await m_catchUp->catchUp(account);
    if (!self)
        co_return false;
    // Online only when the server was reached: an account that never opened a session, or whose steps
    // failed, keeps showing why it is not connected. Without a cache neither step can store anything,
    // so only the session counts then.
    const bool reached = account->jmapAccountId() && (!m_store || (synced && caughtUp));
    if (reached) {
        account->setStatus(MailAccount::Status::online());
        // The check's own steps found the server back while the status said "syncing", not away: the
        // marks made while it was away go now.
        if (before.kind() == MailAccount::Status::Case::offline)
            sendMarks(account);
    } else if (before.kind() == MailAccount::Status::Case::offline || before.kind() == MailAccount::Status::Case::idle)
        account->setStatus(before);
    else if (account->status().kind() != MailAccount::Status::Case::offline) // kept when a step said why
        account->setStatus(MailAccount::Status::offline(QStringLiteral("Offline")));
    co_return reached;
}

} // namespace ostrel
