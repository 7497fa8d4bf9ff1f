/*
 * Shows one message in its own window by following a MessageWindowPresenter. The constructor
 * builds the toolbar and the busy and notice pages, connects changed to refresh(), and only then
 * starts the load. refresh() derives the title, the enabled actions and the visible page from the
 * presenter. The reading pane is made when the first message arrives and is reused after that. The
 * model is held by reference for that later step, so it must outlive the window.
 */
#include "ui/message/MessageWindow.h"

#include "app/PlainText.h"
#include "app/SymbolIcons.h"
#include "app/SymbolLabel.h"
#include "ui/message/MessageBusyBar.h"
#include "ui/message/MessageDetailView.h"
#include "ui/message/MessageWindowPresenter.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// The toolbar symbols' size in pixels, as the main window's toolbar has them.
constexpr int symbolSize = 20;

} // namespace

MessageWindow::MessageWindow(MailModel &model, std::optional<MessageRef> ref, QWidget *parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_presenter(new MessageWindowPresenter(model, std::move(ref), this))
{
    setMinimumSize(620, 460);
    resize(960, 660);
    auto *toolbar = addToolBar(QStringLiteral("Message"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The table's order is both the order on the toolbar and the order of replyActions().
    const struct {
        const char *title, *symbol, *help;
        void (MessageWindowPresenter::*run)();
    } buttons[] = {
        { "Reply", "arrowshape.turn.up.left", "Reply (Ctrl+R)", &MessageWindowPresenter::reply },
        { "Reply All", "arrowshape.turn.up.left.2", "Reply All (Shift+Ctrl+R)", &MessageWindowPresenter::replyAll },
        { "Forward", "arrowshape.turn.up.right", "Forward (Shift+Ctrl+F)", &MessageWindowPresenter::forward },
    };
    for (const auto &button : buttons) {
        QAction *action = toolbar->addAction(QString::fromUtf8(button.title));
        // The symbol name is kept in the action's data so that drawSymbols() can make the icon
        // again in other colours.
        action->setData(QString::fromLatin1(button.symbol));
        action->setToolTip(QString::fromUtf8(button.help));
        connect(action, &QAction::triggered, m_presenter, button.run);
        m_actions.append(action);
    }
    toolbar->setIconSize(QSize(symbolSize, symbolSize));
    drawSymbols();

    m_pages = new QStackedWidget(this);
    m_spinner = MessageBusyBar::centred(m_pages);
    m_pages->addWidget(m_spinner);
    m_notice = new QWidget(m_pages);
    auto *notice = new QVBoxLayout(m_notice);
    notice->setSpacing(10);
    notice->addStretch(1);
    notice->addWidget(new SymbolLabel(
        QStringLiteral("exclamationmark.triangle"), 34, QPalette::WindowText, SymbolLabel::tertiaryOpacity, m_notice));
    m_noticeText = PlainText::label(QString(), m_notice);
    m_noticeText->setAlignment(Qt::AlignCenter);
    m_noticeText->setForegroundRole(QPalette::PlaceholderText);
    notice->addWidget(m_noticeText);
    notice->addStretch(1);
    m_pages->addWidget(m_notice);
    setCentralWidget(m_pages);

    connect(m_presenter, &MessageWindowPresenter::changed, this, &MessageWindow::refresh);
    // Unlike the raw source presenter, this one does not announce that a load has begun, so the
    // busy page is put up here by hand.
    refresh();
    m_presenter->load();
}

void MessageWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The icons are drawn in fixed colours and do not follow a switch between light and dark by
    // themselves. The base class handles the event first.
    if (event->type() == QEvent::PaletteChange)
        drawSymbols();
}

void MessageWindow::drawSymbols()
{
    const QPalette &colours = palette();
    for (QAction *action : std::as_const(m_actions))
        action->setIcon(SymbolIcons::tintedIcon(action->data().toString(), QSize(symbolSize, symbolSize),
            colours.color(QPalette::Active, QPalette::WindowText),
            colours.color(QPalette::Disabled, QPalette::WindowText)));
}

void MessageWindow::refresh()
{
    const QString subtitle = m_presenter->subtitle();
    setWindowTitle(subtitle.isEmpty() ? m_presenter->title() : m_presenter->title() + QStringLiteral(" — ") + subtitle);
    for (QAction *action : std::as_const(m_actions))
        action->setEnabled(m_presenter->actionsEnabled());
    // The item is asked for before the failure, because the presenter does not clear an earlier
    // failure text when a later load succeeds.
    if (const std::optional<MessageItem> &item = m_presenter->item()) {
        // MessageDetailView needs an item to be constructed, so pane() is null until one has
        // loaded. After a failure the pane stays in the stack, hidden, ready for setItem().
        if (!m_pane) {
            m_pane = new MessageDetailView(m_model, *item, m_pages);
            m_pages->addWidget(m_pane);
        } else {
            m_pane->setItem(*item);
        }
        m_pages->setCurrentWidget(m_pane);
    } else if (const std::optional<QString> &failure = m_presenter->failure()) {
        m_noticeText->setText(*failure);
        m_pages->setCurrentWidget(m_notice);
    } else {
        m_pages->setCurrentWidget(m_spinner);
    }
}

} // namespace ostrel
