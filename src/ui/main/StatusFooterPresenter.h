#pragma once
// The sidebar footer's one line: what the mail connection is doing, the dot or spinner beside it, and
// each account's push state as its help tag. Worked out from the model every time.

#include <QtCore/QString>
#include <optional>

namespace ostrel {

class MailModel;

namespace StatusFooterPresenter {

enum class Indicator { grayDot, spinner, orangeDot, dimGreenDot, greenDot };

Indicator indicator(const MailModel &model);
QString statusText(const MailModel &model);
QString pushSummary(const MailModel &model);
// How often polling checks for new mail, as the footer says it after "new mail checked ": "every 30 s",
// "every 5 min", "every hour"; "by hand only" without polling.
QString pollingText(std::optional<double> seconds);

} // namespace StatusFooterPresenter
} // namespace ostrel
