#pragma once
// The sentences of the categories explanation, joined from the weekly report.

#include "core/MailCategory.h"
#include "model/MailModel.h"

namespace ostrel::AboutCategoriesText {

QString summary(MailCategory category, const MailModel::CategoryReport &report);

} // namespace ostrel::AboutCategoriesText
