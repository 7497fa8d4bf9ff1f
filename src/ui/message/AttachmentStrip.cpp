#include "ui/message/AttachmentStrip.h"

#include "app/MenuBuilder.h"
#include "app/SymbolIcons.h"
#include "ui/message/AttachmentActions.h"
#include "ui/message/AttachmentStripPresenter.h"
#include "ui/message/FlowLayout.h"
#include "ui/message/MessageBusyBar.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

QProgressBar *miniSpinner(QWidget *parent)
{
    return MessageBusyBar::bar(parent, 28, 5);
}

QToolButton *linkButton(const QString &text, const QFont &font, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setFont(font);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; color: palette(link); padding: 0px; }"
                                         "QToolButton:disabled { color: palette(mid); }"));
    return button;
}

} // namespace

AttachmentStrip::AttachmentStrip(ReadingPanePresenter &pane, const MessageItem &item, QWidget *parent)
    : QFrame(parent)
    , m_presenter(new AttachmentStripPresenter(pane, item, this))
{
    setObjectName(QStringLiteral("attachmentStrip"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 8, 18, 8);
    column->setSpacing(6);
    QFont small = font();
    small.setPointSizeF(9.25);
    QFont medium = small;
    medium.setWeight(QFont::Medium);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_count = new QLabel(this);
    m_count->setFont(medium);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_count);
    if (m_presenter->showsBulkCommands()) {
        m_downloadAll = linkButton(QStringLiteral("Download All"), small, this);
        connect(m_downloadAll, &QToolButton::clicked, m_presenter, &AttachmentStripPresenter::downloadAll);
        header->addWidget(m_downloadAll);
        auto *dot = new QLabel(QStringLiteral("·"), this);
        dot->setForegroundRole(QPalette::Mid);
        header->addWidget(dot);
        m_saveAll = linkButton(QStringLiteral("Save All to…"), small, this);
        connect(m_saveAll, &QToolButton::clicked, m_presenter, &AttachmentStripPresenter::saveAllToFolder);
        header->addWidget(m_saveAll);
    }
    m_spinner = miniSpinner(this);
    header->addWidget(m_spinner);
    header->addStretch(1);
    column->addLayout(header);

    auto *chips = new QWidget(this);
    auto *flow = new FlowLayout(chips, 8, 8);
    const qsizetype count = m_presenter->attachments().size();
    for (int i = 0; i < count; ++i)
        flow->addWidget(chip(i));
    column->addWidget(chips);

    connect(m_presenter, &AttachmentStripPresenter::changed, this, &AttachmentStrip::refresh);
    refresh();
}

QWidget *AttachmentStrip::chip(int index)
{
    const EmailBodyPart part = m_presenter->attachments().at(index);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("attachmentChip"));
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Base);
    frame->setStyleSheet(
        QStringLiteral("#attachmentChip { border: 1px solid palette(midlight); border-radius: 6px; }"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(10);

    auto *button = new QToolButton(frame);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(SymbolIcons::icon(AttachmentStripPresenter::symbol(part.type)));
    button->setIconSize(QSize(15, 15));
    const QString name = AttachmentActions::displayName(part);
    const QString size = AttachmentStripPresenter::sizeText(part);
    const QString elided = button->fontMetrics().elidedText(name, Qt::ElideMiddle, 190);
    button->setText(size.isEmpty() ? elided : elided + QLatin1Char('\n') + size);
    button->setMaximumWidth(220);
    button->setToolTip(AttachmentStripPresenter::chipHelp(part));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; }"));
    button->installEventFilter(this);
    connect(button, &QToolButton::clicked, m_presenter, [this, part] { m_presenter->showPreview(part); });
    row->addWidget(button);
    auto *spinner = miniSpinner(frame);
    row->addWidget(spinner);

    auto *menuButton = new QToolButton(frame);
    menuButton->setAutoRaise(true);
    menuButton->setIcon(SymbolIcons::icon(QStringLiteral("chevron.down")));
    menuButton->setIconSize(QSize(9, 9));
    menuButton->setFixedWidth(14);
    menuButton->setToolTip(QStringLiteral("Attachment actions"));
    menuButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(menuButton);
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, part] {
        menu->clear();
        MenuBuilder::fill(*menu, m_presenter->menu(part));
    });
    menuButton->setMenu(menu);
    row->addWidget(menuButton);

    frame->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frame, &QWidget::customContextMenuRequested, frame, [this, frame, part](const QPoint &at) {
        auto *context = new QMenu(frame);
        context->setAttribute(Qt::WA_DeleteOnClose);
        MenuBuilder::fill(*context, m_presenter->menu(part));
        context->popup(frame->mapToGlobal(at));
    });
    m_chips.append(button);
    m_chipSpinners.append(spinner);
    return frame;
}

bool AttachmentStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        const int index = int(m_chips.indexOf(static_cast<QToolButton *>(watched)));
        if (index >= 0)
            m_presenter->askToDownload(m_presenter->attachments().at(index));
    }
    return QFrame::eventFilter(watched, event);
}

void AttachmentStrip::refresh()
{
    m_count->setText(m_presenter->countText());
    const bool saving = m_presenter->savingAll();
    if (m_downloadAll) {
        m_downloadAll->setEnabled(!saving);
        m_saveAll->setEnabled(!saving);
    }
    m_spinner->setVisible(saving);
    const QList<EmailBodyPart> parts = m_presenter->attachments();
    for (int i = 0; i < m_chipSpinners.size() && i < parts.size(); ++i)
        m_chipSpinners.at(i)->setVisible(m_presenter->isBusy(parts.at(i)));
    if (m_alertUp)
        return;
    // The alerts are shown after the current event, so that a presenter change never runs a modal
    // loop inside the code that made it.
    if (m_presenter->failure() || m_presenter->downloadCandidate()) {
        m_alertUp = true;
        QTimer::singleShot(0, this, [this] {
            if (const std::optional<QString> failure = m_presenter->failure()) {
                QMessageBox box(
                    QMessageBox::Warning, AttachmentStripPresenter::failureTitle(), *failure, QMessageBox::Ok, this);
                box.exec();
                m_alertUp = false;
                m_presenter->clearFailure();
            } else if (m_presenter->downloadCandidate()) {
                QMessageBox box(QMessageBox::Question, AttachmentStripPresenter::promptTitle(),
                    m_presenter->promptMessage(), QMessageBox::NoButton, this);
                QPushButton *download = box.addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
                QPushButton *saveAs = box.addButton(QStringLiteral("Save As…"), QMessageBox::ActionRole);
                box.addButton(QMessageBox::Cancel);
                box.setDefaultButton(download);
                box.exec();
                m_alertUp = false;
                if (box.clickedButton() == download)
                    m_presenter->download();
                else if (box.clickedButton() == saveAs)
                    m_presenter->saveCandidateAs();
                else
                    m_presenter->cancelPrompt();
            } else {
                m_alertUp = false;
            }
        });
    }
}

} // namespace ostrel
