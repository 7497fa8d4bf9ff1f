/*
 * Keeps the input for a new mailbox, offers the possible parents and starts the creation. appear()
 * puts the proposed parent in parentId, so it comes before that field is read or edited; create()
 * then takes name and parentId as they stand. The account is looked up by id at each use, so one
 * that is gone yields a fallback label and no parents.
 */
#include "ui/main/NewMailboxForm.h"

#include "model/MailModel.h"
#include "ui/main/MessageCommands.h"

namespace ostrel {

NewMailboxForm::NewMailboxForm(MailModel &model, QUuid accountId, std::optional<MailboxRef> parent)
    : m_model(model)
    , m_accountId(accountId)
    , m_parent(std::move(parent))
{
}

QString NewMailboxForm::accountLabel() const
{
    const MailModel::AccountPointer account = m_model.account(m_accountId);
    return account ? account->label() : QStringLiteral("Account");
}

QString NewMailboxForm::topLevelTitle() const
{
    return accountLabel() + QStringLiteral(" (top level)");
}

QList<Mailbox> NewMailboxForm::candidateParents() const
{
    const MailModel::AccountPointer account = m_model.account(m_accountId);
    if (!account)
        return {};
    QList<Mailbox> candidates;
    // Only an explicit refusal drops a mailbox: with no rights known, or mayCreateChild unset, it
    // is still offered.
    for (const Mailbox &mailbox : account->mailboxes())
        if (!mailbox.myRights || mailbox.myRights->mayCreateChild.value_or(true))
            candidates.append(mailbox);
    MailAccount::sortMailboxes(candidates);
    return candidates;
}

void NewMailboxForm::appear()
{
    parentId = m_parent ? std::optional<QString>(m_parent->mailboxId) : std::nullopt;
}

bool NewMailboxForm::canCreate() const
{
    return !name.trimmed().isEmpty() && !isWorking;
}

void NewMailboxForm::create(std::function<void()> finished)
{
    if (!canCreate())
        return;
    // Set before the task starts, so that a second call stops at canCreate() while it is set.
    isWorking = true;
    const std::optional<MailboxRef> parent
        = parentId ? std::optional<MailboxRef>(MailboxRef { m_accountId, *parentId }) : std::nullopt;
    // The task works on its own copies of the name, parent and account id, so edits made to the
    // form meanwhile do not change the request.
    MessageCommands::start(m_model,
        [trimmed = name.trimmed(), parent, accountId = m_accountId, finished = std::move(finished)](
            MailModel &m) -> QCoro::Task<> {
            co_await m.createMailbox(trimmed, parent, accountId);
            if (finished)
                finished();
        });
}

} // namespace ostrel
