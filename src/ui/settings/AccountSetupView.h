#pragma once
// The account form as a window-modal sheet, 480 wide, its height following the content: the
// protocol, the account's fields, the IMAP and SMTP servers, the result banner, the session response
// and the footer with Test, the save button and Cancel. It shows an AccountSetupForm and forwards
// input to it.

#include "ui/settings/AccountSetupForm.h"

#include <QtWidgets/QDialog>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace ostrel {

class AccountSetupView : public QDialog {
    Q_OBJECT
public:
    // `onFinished` runs after a successful save and on Cancel; the sheet then closes.
    AccountSetupView(
        MailModel &model, std::optional<QUuid> editing, std::function<void()> onFinished, QWidget *parent = nullptr);
    ~AccountSetupView() override;

    AccountSetupForm &form() { return *m_form; }
    // Opens the sheet over `parent` (window-modal) and deletes it when it closes.
    static AccountSetupView *open(
        MailModel &model, std::optional<QUuid> editing, QWidget *parent, std::function<void()> onFinished = {});

    // The banner's symbol in its colour.
    static QPixmap outcomeSymbol(AccountSetupForm::Outcome::Kind kind, int size, qreal devicePixelRatio = 1);

protected:
    void reject() override;

private:
    struct ServerRow {
        QLineEdit *host;
        QLineEdit *port;
        QComboBox *security;
        QWidget *warning;
    };
    ServerRow serverRow(QGridLayout *layout, AccountSetupForm::Server server, const QString &hostPlaceholder);
    void refresh();

    AccountSetupForm *m_form;
    std::function<void()> m_onFinished;
    QLabel *m_title;
    QLabel *m_subtitle;
    QPushButton *m_jmap;
    QPushButton *m_imap;
    QLabel *m_summary;
    QGridLayout *m_fields;
    QLineEdit *m_server;
    QLineEdit *m_username;
    QLineEdit *m_emailAddress;
    QLabel *m_emailAddressNote;
    QLineEdit *m_password;
    QLineEdit *m_senderName;
    QLabel *m_senderNote;
    QLineEdit *m_displayName;
    QLabel *m_fieldsFooter;
    QWidget *m_imapSection;
    QWidget *m_smtpSection;
    ServerRow m_imapRow;
    ServerRow m_smtpRow;
    QLineEdit *m_smtpUsername;
    QWidget *m_banner;
    QLabel *m_bannerSymbol;
    QLabel *m_bannerText;
    QWidget *m_sessionSection;
    QToolButton *m_sessionToggle;
    QWidget *m_sessionBody;
    QPlainTextEdit *m_sessionText;
    QProgressBar *m_progress;
    QPushButton *m_test;
    QPushButton *m_save;
    QPushButton *m_cancel;
};

} // namespace ostrel
