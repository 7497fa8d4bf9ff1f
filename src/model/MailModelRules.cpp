// Server-side rules and the junk lists. Not yet part of the model: choosing the account whose rules
// are shown only stores the choice.
#include "model/MailModel.h"

namespace ostrel {

void MailModel::rulesAccountDidChange()
{
}

// Reads the rules of the account the rules settings show again; push calls it when that server's
// scripts changed.
QCoro::Task<> MailModel::loadRules()
{
    co_return;
}

} // namespace ostrel
