#pragma once
// The rename sheet: the name field, filled with the current name, and "Rename", enabled once the name
// differs and is not blank. The sheet closes when the server has answered.

#include "ui/main/RenameMailboxForm.h"
#include "ui/main/SheetDialog.h"

class QLineEdit;
class QPushButton;

namespace ostrel {

class RenameMailboxSheet : public SheetDialog {
    Q_OBJECT
public:
    RenameMailboxSheet(MailModel &model, MailboxRef ref, QString currentName, std::function<void()> onFinish,
        QWidget *parent = nullptr);

    RenameMailboxForm &form() { return m_form; }
    void rename();

private:
    RenameMailboxForm m_form;
    QLineEdit *m_name;
    QPushButton *m_rename;
};

} // namespace ostrel
