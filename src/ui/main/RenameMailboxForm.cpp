#include "ui/main/RenameMailboxForm.h"

#include "model/MailModel.h"
#include "ui/main/MessageCommands.h"

namespace ostrel {

RenameMailboxForm::RenameMailboxForm(MailModel &model, MailboxRef ref, QString currentName)
    : m_model(model)
    , m_ref(std::move(ref))
    , m_currentName(std::move(currentName))
{
}

bool RenameMailboxForm::canRename() const
{
    // A name of line breaks alone counts as blank too: it would be sent as an empty name.
    return !name.trimmed().isEmpty() && name != m_currentName;
}

void RenameMailboxForm::rename(std::function<void()> finished)
{
    if (!canRename())
        return;
    MessageCommands::start(m_model,
        [ref = m_ref, trimmed = name.trimmed(), finished = std::move(finished)](MailModel &m) -> QCoro::Task<> {
            co_await m.renameMailbox(ref, trimmed);
            if (finished)
                finished();
        });
}

} // namespace ostrel
