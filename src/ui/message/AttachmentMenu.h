#pragma once
// The menu of one attachment of a shown message: open, open with, save, save all, show in the file
// manager, quick look, copy name.

#include "app/MenuEntry.h"
#include "ui/message/AttachmentActions.h"

namespace ostrel {

class AttachmentMenu {
public:
    AttachmentMenu(const AttachmentActions &actions, EmailBodyPart part, QList<EmailBodyPart> siblings);
    QList<MenuEntry> entries() const;

private:
    AttachmentActions m_actions;
    EmailBodyPart m_part;
    QList<EmailBodyPart> m_siblings;
};

} // namespace ostrel
