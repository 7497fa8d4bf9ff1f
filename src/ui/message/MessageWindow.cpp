#include "ui/message/MessageWindow.h"

#include "app/SymbolIcons.h"
#include "ui/message/MessageBusyBar.h"
#include "ui/message/MessageDetailView.h"
#include "ui/message/MessageWindowPresenter.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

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
    const struct {
        const char *title, *symbol, *help;
        void (MessageWindowPresenter::*run)();
    } buttons[] = {
        { "Reply", "arrowshape.turn.up.left", "Reply (Ctrl+R)", &MessageWindowPresenter::reply },
        { "Reply All", "arrowshape.turn.up.left.2", "Reply All (Shift+Ctrl+R)", &MessageWindowPresenter::replyAll },
        { "Forward", "arrowshape.turn.up.right", "Forward (Shift+Ctrl+F)", &MessageWindowPresenter::forward },
    };
    for (const auto &button : buttons) {
        QAction *action
            = toolbar->addAction(SymbolIcons::icon(QLatin1String(button.symbol)), QString::fromUtf8(button.title));
        action->setToolTip(QString::fromUtf8(button.help));
        connect(action, &QAction::triggered, m_presenter, button.run);
        m_actions.append(action);
    }

    m_pages = new QStackedWidget(this);
    m_spinner = MessageBusyBar::centred(m_pages);
    m_pages->addWidget(m_spinner);
    m_notice = new QWidget(m_pages);
    auto *notice = new QVBoxLayout(m_notice);
    notice->setSpacing(10);
    notice->addStretch(1);
    auto *symbol = new QLabel(m_notice);
    symbol->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle")).pixmap(34, 34, QIcon::Disabled));
    symbol->setAlignment(Qt::AlignCenter);
    notice->addWidget(symbol);
    m_noticeText = new QLabel(m_notice);
    m_noticeText->setAlignment(Qt::AlignCenter);
    m_noticeText->setForegroundRole(QPalette::PlaceholderText);
    notice->addWidget(m_noticeText);
    notice->addStretch(1);
    m_pages->addWidget(m_notice);
    setCentralWidget(m_pages);

    connect(m_presenter, &MessageWindowPresenter::changed, this, &MessageWindow::refresh);
    refresh();
    m_presenter->load();
}

void MessageWindow::refresh()
{
    const QString subtitle = m_presenter->subtitle();
    setWindowTitle(subtitle.isEmpty() ? m_presenter->title() : m_presenter->title() + QStringLiteral(" — ") + subtitle);
    for (QAction *action : std::as_const(m_actions))
        action->setEnabled(m_presenter->actionsEnabled());
    if (const std::optional<MessageItem> &item = m_presenter->item()) {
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
