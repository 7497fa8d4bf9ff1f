#pragma once
// The contact editor shown in the contacts window's detail pane: names, work, addresses, phone numbers
// and note of the window's copy of one contact. Every keystroke is written through to that copy; the
// editor itself stores nothing.

#include "pim/MailContact.h"
#include "ui/pim/ContactsPresenter.h"

#include <QtWidgets/QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class ContactEditor : public QWidget {
    Q_OBJECT
public:
    explicit ContactEditor(QWidget *parent = nullptr);

    // Shows the contact; fields keep their cursor when only what was typed came back.
    void setContact(const MailContact &contact, bool isNew, bool isSaving);
    const MailContact &contact() const { return m_contact; }
    QPushButton *saveButton() const { return m_save; }

    // The edited copy, after every change.
    std::function<void(const MailContact &)> onChange;
    std::function<void()> onCancel;
    std::function<void()> onSave;

private:
    void write();
    void rebuildEntries(ContactEditorRules::Kind kind);
    QLineEdit *field(const QString &placeholder, QString MailContact::*member);

    MailContact m_contact;
    bool m_isNew = false;
    bool m_isSaving = false;
    QLabel *m_title = nullptr;
    QList<std::pair<QLineEdit *, QString MailContact::*>> m_fields;
    QVBoxLayout *m_emails = nullptr;
    QVBoxLayout *m_phones = nullptr;
    QList<QUuid> m_emailKey;
    QList<QUuid> m_phoneKey;
    QPlainTextEdit *m_note = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace ostrel
