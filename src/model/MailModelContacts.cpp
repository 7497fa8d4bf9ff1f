// Contacts: the contact index, the address book offered when addressing, and the first favourites of
// an account. The contacts themselves are loaded by the connection; the structures built from them are
// not yet part of the model.
#include "model/MailModel.h"

namespace ostrel {

void MailModel::rebuildContactIndex()
{
}

QCoro::Task<> MailModel::refreshAddressBook(AccountPointer account)
{
    Q_UNUSED(account)
    co_return;
}

void MailModel::seedFavoritesIfNeeded(const AccountPointer &account)
{
    Q_UNUSED(account)
}

} // namespace ostrel
