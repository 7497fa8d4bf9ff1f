#pragma once
// The account information sheet: AccountInfo's rows in a scrolling form under the account's name,
// redrawn whenever the account or the account list changes; "Done" closes it.

#include "ui/main/AccountInfo.h"
#include "ui/main/SheetDialog.h"

class QLabel;
class QVBoxLayout;

namespace ostrel {

class AccountInfoSheet : public SheetDialog {
    Q_OBJECT
public:
    AccountInfoSheet(MailModel &model, QUuid accountId, std::function<void()> onFinish, QWidget *parent = nullptr);

    // Shows the model's values now.
    void refresh();

private:
    void watchAccount();

    MailModel &m_model;
    QUuid m_accountId;
    QLabel *m_title;
    QLabel *m_username;
    QWidget *m_form;
    QVBoxLayout *m_formLayout;
    QMetaObject::Connection m_accountWatch;
};

} // namespace ostrel
