// Change catch-up: messages created, changed and destroyed on the server since the last pass. Not yet
// part of the model: a connection and a polling pass bring the mailboxes up to date but not the
// cached messages.
#include "model/MailModel.h"

namespace ostrel {

QCoro::Task<> MailModel::catchUpChanges(AccountPointer account)
{
    Q_UNUSED(account)
    co_return;
}

} // namespace ostrel
