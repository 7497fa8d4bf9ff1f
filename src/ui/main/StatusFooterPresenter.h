#pragma once
// The sidebar footer's one line: what the mail connection is doing, the dot or spinner beside it, and
// each account's push state as its help tag. Worked out from the model every time.

#include <QtCore/QString>

namespace ostrel {

class MailModel;

namespace StatusFooterPresenter {

enum class Indicator { grayDot, spinner, orangeDot, dimGreenDot, greenDot };

Indicator indicator(const MailModel &model);
QString statusText(const MailModel &model);
QString pushSummary(const MailModel &model);

} // namespace StatusFooterPresenter
} // namespace ostrel
