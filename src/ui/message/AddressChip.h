#pragma once
// One address of a shown message as a small button with a down-chevron; a click pops up the address
// menu under it.

#include "core/EmailAddress.h"

#include <QtCore/QUuid>
#include <QtWidgets/QToolButton>
#include <optional>

class QMenu;

namespace ostrel {

class MailModel;

class AddressChip : public QToolButton {
    Q_OBJECT
public:
    // `accountId` is the account of the message the chip belongs to.
    AddressChip(MailModel &model, EmailAddress address, bool isSender, std::optional<QUuid> accountId,
        const QFont &font, QWidget *parent = nullptr);

    const EmailAddress &address() const { return m_address; }
    // The menu as it would pop up now (the caller owns it).
    QMenu *buildMenu();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The chevron in the secondary text colour of the current palette.
    void drawChevron();

    MailModel &m_model;
    EmailAddress m_address;
    bool m_isSender;
    std::optional<QUuid> m_accountId;
};

} // namespace ostrel
