/*
 * Shows the draft's attachments as a wrapping row of chips. update() compares the draft's
 * attachment ids with those last shown in m_shown and rebuilds the whole row only when they
 * differ; chip() builds one chip, whose menu entries work on their own copies of the attachment's
 * values. Removal goes to the presenter by id, so the row itself changes only when update() runs.
 */
#include "ui/compose/AttachmentBar.h"

#include "app/FileManager.h"
#include "app/LaterDeletion.h"
#include "app/PlainText.h"
#include "app/SymbolIcons.h"
#include "core/ByteFormat.h"
#include "platform/DesktopLaunch.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/RoundedBox.h"
#include "ui/message/FlowLayout.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

constexpr int textWidth = 200 - 15 - 6; // icon, name and size stay within 200 points

} // namespace

AttachmentBar::AttachmentBar(ComposePresenter &presenter, QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_flow(new FlowLayout(this, 8, 8))
{
    m_flow->setContentsMargins(12, 8, 12, 8);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // m_shown is still empty here, so a draft with attachments gets its chips at once and one
    // without only hides the bar.
    update();
}

int AttachmentBar::chipCount() const
{
    return m_flow->count();
}

void AttachmentBar::update()
{
    // Without a draft the list is empty, which hides the bar and drops the chips of the draft
    // before.
    const QList<ComposeAttachment> attachments
        = m_presenter.draft() ? m_presenter.draft()->attachments : QList<ComposeAttachment>();
    QList<QUuid> ids;
    for (const ComposeAttachment &attachment : attachments)
        ids << attachment.id;
    // Comes before the early return: on a first call without attachments both id lists are empty,
    // and the bar must still be hidden.
    setVisible(!attachments.isEmpty());
    // Ids are compared in order, so going from A, B to B, A rebuilds the row; the same list again
    // leaves the chips alone, along with a menu open on one of them.
    if (ids == m_shown)
        return;
    m_shown = ids;
    // A chip goes from inside its own menu's "Remove".
    LaterDeletion::clear(m_flow);
    for (const ComposeAttachment &attachment : attachments)
        m_flow->addWidget(chip(attachment));
    updateGeometry();
}

QWidget *AttachmentBar::chip(const ComposeAttachment &attachment)
{
    auto *chip = new RoundedBox(6, 0.14);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(10);

    auto *file = new QHBoxLayout;
    file->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(SymbolIcons::icon(ComposePresenter::attachmentSymbol(attachment)).pixmap(15, 15));
    file->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *name = PlainText::label(QString());
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    // Measured with the medium weight set just above, against 200 - 15 - 6 = 179; cutting the
    // middle keeps the start of the name and its extension readable.
    name->setText(QFontMetrics(nameFont).elidedText(attachment.name, Qt::ElideMiddle, textWidth));
    name->setToolTip(PlainText::forAutoText(attachment.name));
    texts->addWidget(name);
    auto *size = new QLabel(ByteFormat::string(attachment.size));
    QFont sizeFont = size->font();
    // A 9 point font becomes 8. A font sized in pixels reports -1 points, and the floor of 6 keeps
    // the result a valid size.
    sizeFont.setPointSizeF(std::max(6.0, sizeFont.pointSizeF() - 1));
    size->setFont(sizeFont);
    size->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(size);
    file->addLayout(texts);
    row->addLayout(file);

    auto *actions = new QToolButton;
    actions->setAutoRaise(true);
    actions->setFixedWidth(16);
    actions->setIcon(SymbolIcons::icon(QStringLiteral("chevron.down")));
    actions->setIconSize(QSize(9, 9));
    actions->setToolTip(QStringLiteral("Attachment actions"));
    actions->setPopupMode(QToolButton::InstantPopup);
    actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(actions);
    // The menu outlives the reference passed in, so its actions capture copies.
    const std::optional<QUrl> local = attachment.localURL;
    const QString shownName = attachment.name;
    const QUuid id = attachment.id;
    QAction *preview = menu->addAction(QStringLiteral("Preview"), this, [local] {
        if (local)
            FileManager::reveal(*local);
    });
    // An attachment without a local file keeps Preview and Open in the menu, greyed out.
    preview->setEnabled(local.has_value());
    QAction *open = menu->addAction(QStringLiteral("Open"), this, [this, local, shownName] {
        if (local && !DesktopLaunch::open(*local))
            m_presenter.show(
                QStringLiteral("No application on this computer can open “") + shownName + QStringLiteral("”."));
    });
    open->setEnabled(local.has_value());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove"), this, [this, id] { m_presenter.removeAttachment(id); });
    actions->setMenu(menu);
    row->addWidget(actions);
    return chip;
}

} // namespace ostrel
