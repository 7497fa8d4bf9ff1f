// Change catch-up: messages created, changed and destroyed on the server since the last pass. The
// logic is ChangeCatchUp's; the model hands it the list on screen.
#include "model/MailModel.h"

#include "model/ChangeCatchUp.h"

namespace ostrel {

QCoro::Task<> MailModel::catchUpChanges(AccountPointer account)
{
    co_await m_catchUp->catchUp(std::move(account));
}

QSet<QString> MailModel::visibleMailboxIds() const
{
    if (!m_selection)
        return {};
    if (const std::optional<MailboxRef> ref = m_selection->mailboxRef())
        return { ref->mailboxId };
    QSet<QString> inboxes;
    for (const AccountPointer &account : m_accounts)
        if (const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox))
            inboxes.insert(inbox->id);
    return inboxes;
}

} // namespace ostrel
