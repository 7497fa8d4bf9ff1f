#pragma once
// The new mailbox sheet: a name, the parent picker ("Inside") and "Create", which stays disabled
// while the server works and closes the sheet once it has answered.

#include "ui/main/NewMailboxForm.h"
#include "ui/main/SheetDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace ostrel {

class NewMailboxSheet : public SheetDialog {
    Q_OBJECT
public:
    NewMailboxSheet(MailModel &model, QUuid accountId, std::optional<MailboxRef> parent, std::function<void()> onFinish,
        QWidget *parentWidget = nullptr);

    NewMailboxForm &form() { return m_form; }
    void create();

private:
    void update();

    NewMailboxForm m_form;
    QLineEdit *m_name;
    QComboBox *m_inside;
    QPushButton *m_create;
};

} // namespace ostrel
