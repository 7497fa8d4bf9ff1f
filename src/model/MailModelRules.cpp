// Server-side rules and the junk lists. Not yet part of the model: choosing the account whose rules
// are shown only stores the choice.
#include "model/MailModel.h"

namespace ostrel {

void MailModel::rulesAccountDidChange()
{
}

} // namespace ostrel
