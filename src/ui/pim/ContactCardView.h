#pragma once
// One contact, read only: avatar, name block and "Edit", then its addresses (links that start a new
// message), phone numbers and note. Rebuilt whenever the contact shown changes.

#include "core/EmailAddress.h"
#include "pim/MailContact.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class ContactCardView : public QScrollArea {
    Q_OBJECT
public:
    explicit ContactCardView(QWidget *parent = nullptr);

    void setContact(const MailContact &contact);
    const MailContact &contact() const { return m_contact; }
    // Whether "Edit" is offered (not for contacts that are only read).
    void setEditable(bool editable);

    std::function<void()> onEdit;
    // A click on an address: a new message to it.
    std::function<void(const EmailAddress &)> onCompose;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    // Sets each address link's text in the palette's link colour.
    void colourLinks();

    MailContact m_contact;
    QWidget *m_body = nullptr;
    // The address links with their addresses.
    QList<std::pair<QPointer<QLabel>, QString>> m_links;
    bool m_hasContact = false;
    bool m_editable = true;
    QPointer<QPushButton> m_edit;
};

} // namespace ostrel
