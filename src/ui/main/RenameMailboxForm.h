#pragma once
// What the rename sheet shows and does: the name field, which starts on the current name, and
// whether "Rename" may be pressed.

#include "core/MailboxRef.h"

#include <QtCore/QString>
#include <functional>

namespace ostrel {

class MailModel;

class RenameMailboxForm {
public:
    RenameMailboxForm(MailModel &model, MailboxRef ref, QString currentName);

    QString name;

    void appear() { name = m_currentName; }
    // Not blank, and not the current name as typed.
    bool canRename() const;
    // Renames to the name trimmed of white space and line breaks, then calls `finished`. Nothing
    // guards a second press: it starts a second rename.
    void rename(std::function<void()> finished);

private:
    MailModel &m_model;
    MailboxRef m_ref;
    QString m_currentName;
};

} // namespace ostrel
