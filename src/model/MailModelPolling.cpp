// Polling: every account is checked on a timer besides push.
#include "model/MailModel.h"

#include "core/Clock.h"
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

QCoro::Task<> MailModel::pollLoop(QPointer<MailModel> model, std::stop_token token)
{
    for (;;) {
        if (token.stop_requested() || !model)
            co_return;
        const MailCheckInterval interval = model->m_preferences->checkInterval();
        double seconds = interval.seconds().value_or(300);
        if (interval == MailCheckInterval::automatic) {
            // Without working push, only polling notices new mail: check more often.
            const QList<AccountPointer> &accounts = model->m_accounts;
            const bool allPushed = !accounts.isEmpty()
                && std::all_of(
                    accounts.cbegin(), accounts.cend(), [](const AccountPointer &a) { return a->pushConnected(); });
            seconds = allPushed ? 300 : 30;
        }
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
            co_await model->syncMailboxes(account, false);
            if (!model)
                co_return;
            co_await model->catchUpChanges(account);
        }
    }
}

} // namespace ostrel
