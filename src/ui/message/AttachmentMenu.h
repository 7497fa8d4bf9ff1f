#pragma once
// The menu of one attachment of a shown message: open, open with, save, save all, show in the file
// manager, quick look, copy name.

#include "ui/message/AttachmentActions.h"
#include "ui/message/MessageMenuEntry.h"

namespace ostrel {

class AttachmentMenu {
public:
    AttachmentMenu(const AttachmentActions &actions, EmailBodyPart part, QList<EmailBodyPart> siblings);
    QList<MessageMenuEntry> entries() const;

private:
    AttachmentActions m_actions;
    EmailBodyPart m_part;
    QList<EmailBodyPart> m_siblings;
};

} // namespace ostrel
