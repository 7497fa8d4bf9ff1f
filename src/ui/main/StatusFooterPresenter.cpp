/*
 * Turns the state of the model's accounts into the footer's indicator, its line of text and its
 * push summary, keeping no state of its own. indicator and statusText each test their cases in
 * order of precedence and return at the first that fits, so moving a test changes what is shown.
 * The two orders differ: a progress note or offline progress takes over the text but has no
 * influence on the indicator.
 */
#include "ui/main/StatusFooterPresenter.h"

#include "model/MailModel.h"

namespace ostrel::StatusFooterPresenter {

namespace {

bool isOffline(const MailAccount &account)
{
    return account.status().kind() == MailAccount::Status::Case::offline;
}

} // namespace

QString pollingText(std::optional<double> seconds)
{
    if (!seconds)
        return QStringLiteral("by hand only");
    // Drops any fraction of a second, so 90.7 counts as 90.
    const qint64 whole = qint64(*seconds);
    // A larger unit is used only when it divides evenly: 90 gives "every 90 s", 300 "every 5 min",
    // 5400 "every 90 min" and 7200 "every 2 h".
    if (whole < 60 || whole % 60 != 0)
        return QStringLiteral("every %1 s").arg(whole);
    if (whole == 60)
        return QStringLiteral("every minute");
    if (whole < 3600 || whole % 3600 != 0)
        return QStringLiteral("every %1 min").arg(whole / 60);
    return whole == 3600 ? QStringLiteral("every hour") : QStringLiteral("every %1 h").arg(whole / 3600);
}

Indicator indicator(const MailModel &model)
{
    const auto &accounts = model.accounts();
    if (accounts.isEmpty())
        return Indicator::grayDot;
    const auto any = [&](auto test) {
        return std::any_of(accounts.cbegin(), accounts.cend(), [&](const auto &a) { return test(*a); });
    };
    // Busy comes before offline: one busy account brings the spinner even while another is
    // offline.
    if (any([](const MailAccount &a) { return a.status().isBusy(); }))
        return Indicator::spinner;
    if (any(isOffline))
        return Indicator::orangeDot;
    if (any([](const MailAccount &a) { return !a.pushConnected(); }))
        return Indicator::dimGreenDot;
    // Reached only when no account is busy or offline and all have push connected.
    return Indicator::greenDot;
}

QString statusText(const MailModel &model)
{
    const auto &accounts = model.accounts();
    if (accounts.isEmpty())
        return QStringLiteral("No Account");
    if (model.progressNote())
        return *model.progressNote();
    // The number left is preferred to the number found so far: 12 remaining reads "12 left" after
    // the stage, none remaining with 40 enumerated reads just 40, and with neither the stage
    // stands alone.
    if (const auto &progress = model.offlineProgress()) {
        if (progress->remaining >= 1)
            return progress->stage + QLatin1Char(' ') + QString::number(progress->remaining) + QStringLiteral(" left");
        if (progress->enumerated >= 1)
            return progress->stage + QLatin1Char(' ') + QString::number(progress->enumerated);
        return progress->stage;
    }
    // The first busy account in the model's order speaks for all of them.
    for (const auto &account : accounts)
        if (account->status().isBusy())
            return account->status().label();
    // Holds borrowed pointers, used only within this call while the model keeps the accounts.
    QList<const MailAccount *> offline;
    for (const auto &account : accounts)
        if (isOffline(*account))
            offline << account.get();
    // A single offline account is named with its status; from two on only their number is given,
    // to fit one line.
    if (offline.size() == 1)
        return offline.first()->label() + QStringLiteral(": ") + offline.first()->status().label();
    if (offline.size() >= 2)
        return QString::number(offline.size()) + QStringLiteral(" accounts offline");
    // Without push some account's new mail shows only when it is checked: the footer says how often.
    for (const auto &account : accounts)
        if (!account->pushConnected())
            return QStringLiteral("Connected · new mail checked ") + pollingText(model.pollInterval());
    return QStringLiteral("Connected · live");
}

QString pushSummary(const MailModel &model)
{
    // Without this case the joined text would be empty, and Qt shows no tool tip for an empty
    // string.
    if (model.accounts().isEmpty())
        return QStringLiteral("No account");
    QStringList lines;
    for (const auto &account : model.accounts())
        lines << account->label() + QStringLiteral(": push ") + account->pushStatus();
    return lines.join(QLatin1Char('\n'));
}

} // namespace ostrel::StatusFooterPresenter
