/*
 * Draws a row of chips for a message's attachments, with commands for all of them and an alert for
 * failures and download prompts. The presenter holds the state: clicks call it, its changed signal
 * leads to refresh(), and refresh() reads everything back. The chips are built once in the
 * constructor, and m_chips and m_chipSpinners run parallel to the presenter's attachment list. At
 * most one alert is open at a time, and only while the strip is visible.
 */
#include "ui/message/AttachmentStrip.h"

#include "app/MenuBuilder.h"
#include "app/PlainText.h"
#include "app/SymbolIcons.h"
#include "ui/message/AttachmentActions.h"
#include "ui/message/AttachmentStripPresenter.h"
#include "ui/message/FlowLayout.h"
#include "ui/message/MessageBusyBar.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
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

// A real button styled as a link, so that it can be disabled while a save is running and then
// turns grey.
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

AttachmentStrip::AttachmentStrip(AttachmentStripPresenter &presenter, QWidget *parent)
    : QFrame(parent)
    , m_presenter(&presenter)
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
    // Without bulk commands neither button is made, and refresh() tests for that before using
    // them.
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
    // Ascending order matters: each call appends to m_chips and m_chipSpinners, and both are later
    // read by attachment index.
    for (int i = 0; i < count; ++i)
        flow->addWidget(chip(i));
    column->addWidget(chips);

    connect(m_presenter, &AttachmentStripPresenter::changed, this, &AttachmentStrip::refresh);
    // The signal reports only later changes, so the first texts and spinner states are set by
    // hand.
    refresh();
}

// Cuts the box's connection first, so no answer from it can reach a strip that is being destroyed.
AttachmentStrip::~AttachmentStrip()
{
    dropAlert();
}

AttachmentStripPresenter &AttachmentStrip::presenter() const
{
    return *m_presenter;
}

// The open alert, or null when none is shown.
QMessageBox *AttachmentStrip::alert() const
{
    return m_alert;
}

// Builds the chip for the attachment at `index`, which must be within the presenter's list. The
// lambdas hold their own copy of the part and so do not depend on the index or the list later.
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
    // Eliding in the middle keeps both the start of the name and its extension readable. The size
    // goes on a second line, or is left out when its text is empty.
    const QString elided = button->fontMetrics().elidedText(name, Qt::ElideMiddle, 190);
    button->setText(PlainText::forButton(size.isEmpty() ? elided : elided + QLatin1Char('\n') + size));
    button->setMaximumWidth(220);
    button->setToolTip(PlainText::forAutoText(AttachmentStripPresenter::chipHelp(part)));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; }"));
    // Double clicks are caught in eventFilter(), since QToolButton has no signal for them.
    button->installEventFilter(this);
    // The presenter is the context object, so the connection ends with it and the lambda needs no
    // null check.
    connect(button, &QToolButton::clicked, m_presenter, [this, part] { m_presenter->showPreview(part); });
    row->addWidget(button);
    auto *spinner = miniSpinner(frame);
    row->addWidget(spinner);

    auto *menuButton = new QToolButton(frame);
    menuButton->setAutoRaise(true);
    menuButton->setIcon(SymbolIcons::tinted(
        QStringLiteral("chevron.down"), QSize(9, 9), palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    menuButton->setIconSize(QSize(9, 9));
    menuButton->setFixedWidth(14);
    menuButton->setToolTip(QStringLiteral("Attachment actions"));
    menuButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(menuButton);
    // Filled anew at each opening, so the entries match the present state and applications.
    // Without clear() the entries of earlier openings would pile up. If the presenter is gone the
    // menu stays empty.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, part] {
        menu->clear();
        if (m_presenter)
            MenuBuilder::fill(*menu, m_presenter->menu(part));
    });
    menuButton->setMenu(menu);
    row->addWidget(menuButton);

    frame->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frame, &QWidget::customContextMenuRequested, frame, [this, frame, part](const QPoint &at) {
        if (!m_presenter)
            return;
        // popup() returns at once, so the menu must live on the heap; it deletes itself when it
        // closes.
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
    if (event->type() == QEvent::MouseButtonDblClick && m_presenter) {
        // The cast pointer is only compared, and an object that is not a chip button gives -1. The
        // event is then passed on, so the button still handles the clicks, and a double click also
        // runs the preview command.
        const int index = int(m_chips.indexOf(static_cast<QToolButton *>(watched)));
        const QList<EmailBodyPart> parts = m_presenter->attachments();
        if (index >= 0 && index < parts.size())
            m_presenter->askToDownload(parts.at(index));
    }
    return QFrame::eventFilter(watched, event);
}

// The timer is bound to the strip and showAlert() checks everything again, so a strip deleted or
// hidden before it fires shows nothing.
void AttachmentStrip::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // After the strip is on screen, so the alert is placed over it.
    QTimer::singleShot(0, this, &AttachmentStrip::showAlert);
}

void AttachmentStrip::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Out of sight (replaced, or the pane shows something else): the alert goes unanswered, and the
    // presenter keeps what it asks until a strip shows it again. A minimised window keeps it.
    if (!event->spontaneous())
        dropAlert();
}

// Brings the widgets in line with the presenter; it can run at any time and as often as needed.
// The alert comes last: an outdated one is dropped before showAlert() looks for the next.
void AttachmentStrip::refresh()
{
    if (!m_presenter)
        return;
    m_count->setText(m_presenter->countText());
    const bool saving = m_presenter->savingAll();
    // Both bulk buttons are made together, so testing one covers the other.
    if (m_downloadAll) {
        m_downloadAll->setEnabled(!saving);
        m_saveAll->setEnabled(!saving);
    }
    m_spinner->setVisible(saving);
    const QList<EmailBodyPart> parts = m_presenter->attachments();
    for (int i = 0; i < m_chipSpinners.size() && i < parts.size(); ++i)
        m_chipSpinners.at(i)->setVisible(m_presenter->isBusy(parts.at(i)));
    // An alert whose question was settled elsewhere goes; the next one shows.
    if (m_alert && m_alertText != alertText())
        dropAlert();
    showAlert();
}

// The text the alert should show now, or nothing. refresh() compares it with the text of the open
// box to tell whether that question still stands, so an unchanged text leaves the box open.
std::optional<QString> AttachmentStrip::alertText() const
{
    if (!m_presenter)
        return std::nullopt;
    // The failure first; a download prompt asked for meanwhile follows when the failure is answered.
    if (m_presenter->failure())
        return m_presenter->failure();
    if (m_presenter->downloadCandidate())
        return m_presenter->promptMessage();
    return std::nullopt;
}

// Takes the alert down without an answer. The box is disconnected before it is hidden, so that
// closing it cannot be taken for a Cancel and wipe the question from the presenter. m_alert is
// cleared first, which lets a new alert be shown at once.
void AttachmentStrip::dropAlert()
{
    if (!m_alert)
        return;
    QMessageBox *alert = m_alert;
    m_alert = nullptr;
    alert->disconnect(this);
    alert->hide();
    alert->deleteLater();
}

// Opens an alert if there is something to say, none is open yet and the strip is visible. Calling
// it again is harmless, which refresh() and the timer in showEvent() rely on.
void AttachmentStrip::showAlert()
{
    const std::optional<QString> text = alertText();
    if (m_alert || !text || !isVisible())
        return;
    // There is a text, so without a failure it can only come from a download candidate.
    const bool prompt = !m_presenter->failure();
    QMessageBox *box = nullptr;
    QAbstractButton *saveAs = nullptr;
    QAbstractButton *download = nullptr;
    if (!prompt) {
        box = PlainText::messageBox(QMessageBox::Warning, AttachmentStripPresenter::failureTitle(), *text, this);
        box->addButton(QMessageBox::Ok);
    } else {
        box = PlainText::messageBox(QMessageBox::Question, AttachmentStripPresenter::promptTitle(), *text, this);
        QPushButton *button = box->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
        download = button;
        saveAs = box->addButton(QStringLiteral("Save As…"), QMessageBox::ActionRole);
        box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(button);
    }
    m_alert = box;
    m_alertText = text;
    // Runs once the box is closed. m_alert is cleared before the presenter is told, because the
    // call may emit changed, and refresh() must then be free to show the next alert, such as a
    // prompt that waited behind a failure. A failure is cleared however its box was closed; a
    // prompt closed by anything but its two action buttons is cancelled.
    connect(box, &QMessageBox::finished, this, [this, box, prompt, download, saveAs] {
        m_alert = nullptr;
        const QPointer<AttachmentStripPresenter> presenter = m_presenter;
        if (!presenter)
            return;
        QAbstractButton *clicked = box->clickedButton();
        if (!prompt)
            presenter->clearFailure();
        else if (clicked == download)
            presenter->download();
        else if (clicked == saveAs)
            // The save panel runs an event loop of its own: not inside this box's signal.
            QTimer::singleShot(0, presenter, [presenter] { presenter->saveCandidateAs(); });
        else
            presenter->cancelPrompt();
    });
    // open() returns at once, unlike exec(), so the answer arrives through the finished signal
    // connected above.
    box->open();
}

} // namespace ostrel
