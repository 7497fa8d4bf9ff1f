// Push: the event stream of a JMAP account and the IDLE watcher of an IMAP account. Until push is part
// of the model, accounts are kept current by the mailbox synchronisation and polling alone, and their
// push state stays "not started".
#include "model/MailModel.h"

namespace ostrel {

QCoro::Task<> MailModel::startPush(AccountPointer account)
{
    Q_UNUSED(account)
    co_return;
}

} // namespace ostrel
