// Change catch-up: messages created, changed and destroyed on the server since the last pass. The
// logic is ChangeCatchUp's; the model hands it the list on screen.
#include "model/MailModel.h"

#include "model/ChangeCatchUp.h"

namespace ostrel {

QCoro::Task<> MailModel::catchUpChanges(AccountPointer account)
{
    co_await m_catchUp->catchUp(std::move(account));
}

} // namespace ostrel
