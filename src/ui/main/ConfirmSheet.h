#pragma once
// The confirmation sheet of a destructive mailbox action (delete, empty): a title, a message that says
// what is lost, "Cancel" and a confirming button. Pressing the confirming button starts the work and
// closes the sheet at once; the work goes on after it.

#include "core/MailboxRef.h"

#include "ui/main/SheetDialog.h"
#include <functional>

namespace ostrel {

class MailModel;

class ConfirmSheet : public SheetDialog {
    Q_OBJECT
public:
    struct Content {
        QString title;
        QString message;
        QString confirmTitle;
        bool isDestructive = false;
        std::function<void()> onConfirm;
    };
    // The confirmations of deleting and of emptying a mailbox shown under `name`.
    static Content deleting(MailModel &model, const MailboxRef &ref, const QString &name);
    static Content erasing(MailModel &model, const MailboxRef &ref, const QString &name);

    ConfirmSheet(Content content, std::function<void()> onFinish, QWidget *parent = nullptr);

    // Runs onConfirm, then finishes.
    void confirm();

private:
    Content m_content;
};

} // namespace ostrel
