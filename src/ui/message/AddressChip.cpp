/*
 * Shows an address as a flat button and builds a new menu on each click. The entries come from a
 * short-lived AddressMenu; if the junk lists are not known yet, the menu opens with provisional
 * junk rows, which are corrected in place when the lists arrive. The chevron is an icon tinted
 * from the palette, so palette changes redraw it.
 */
#include "ui/message/AddressChip.h"

#include "app/MenuBuilder.h"
#include "app/PlainText.h"
#include "app/SymbolIcons.h"
#include "ui/message/AddressMenu.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

namespace ostrel {

AddressChip::AddressChip(MailModel &model, EmailAddress address, bool isSender, std::optional<QUuid> accountId,
    const QFont &font, QWidget *parent)
    : QToolButton(parent)
    , m_model(model)
    , m_address(std::move(address))
    , m_isSender(isSender)
    , m_accountId(accountId)
{
    setAutoRaise(true);
    setFont(font);
    setText(PlainText::forButton(m_address.displayName()));
    drawChevron();
    setIconSize(QSize(8, 8));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setLayoutDirection(Qt::RightToLeft); // the chevron after the name
    setToolTip(PlainText::forAutoText(m_address.email));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { padding: 0px 2px; border: none; }"));
    connect(this, &QToolButton::clicked, this, [this] {
        QMenu *menu = buildMenu();
        // popup() returns at once, so the menu has to delete itself; as a child of the chip it
        // would otherwise stay until the chip goes, one more for each click.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height() + 4)));
    });
}

QMenu *AddressChip::buildMenu()
{
    const AddressMenu presenter(m_model, m_address, m_isSender, m_accountId);
    auto *menu = new QMenu(this);
    // Undoes the right-to-left direction set for the chevron, which the menu would inherit from
    // its parent.
    menu->setLayoutDirection(Qt::LeftToRight);
    const QList<QAction *> actions = MenuBuilder::fill(*menu, presenter.entries());
    // The size check guards the fixed positions, since entries() is empty once the model is gone.
    if (presenter.junkUnknown() && actions.size() > AddressMenu::blockedEntry) {
        // Guarded pointers, because the menu may be closed and its actions deleted before the
        // lists arrive.
        QPointer<QAction> allowed = actions.at(AddressMenu::allowedEntry);
        QPointer<QAction> blocked = actions.at(AddressMenu::blockedEntry);
        presenter.refreshJunk([allowed, blocked](const AddressMenu::JunkRows &rows) {
            if (allowed) {
                allowed->setText(rows.allowedTitle);
                allowed->setVisible(!rows.allowedHidden);
            }
            if (blocked) {
                blocked->setText(rows.blockedTitle);
                blocked->setVisible(!rows.blockedHidden);
            }
        });
    }
    return menu;
}

void AddressChip::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        drawChevron();
}

void AddressChip::drawChevron()
{
    // In the secondary text colour, drawn again when the palette changes: the theme's own dark symbol
    // would vanish on a dark palette, and one drawn for the palette of its making would on the other.
    setIcon(SymbolIcons::tinted(
        QStringLiteral("chevron.down"), QSize(8, 8), palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
}

} // namespace ostrel
