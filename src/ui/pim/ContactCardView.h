#pragma once
// One contact, read only: avatar, name block and "Edit", then its addresses (links that start a new
// message), phone numbers and note. Rebuilt whenever the contact shown changes.

#include "core/EmailAddress.h"
#include "pim/MailContact.h"

#include <QtWidgets/QScrollArea>
#include <functional>

class QVBoxLayout;

namespace ostrel {

class ContactCardView : public QScrollArea {
    Q_OBJECT
public:
    explicit ContactCardView(QWidget *parent = nullptr);

    void setContact(const MailContact &contact);
    const MailContact &contact() const { return m_contact; }

    std::function<void()> onEdit;
    // A click on an address: a new message to it.
    std::function<void(const EmailAddress &)> onCompose;

private:
    void rebuild();

    MailContact m_contact;
    QWidget *m_body = nullptr;
    bool m_hasContact = false;
};

} // namespace ostrel
