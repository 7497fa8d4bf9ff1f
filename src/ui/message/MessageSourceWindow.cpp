/*
 * Shows raw message source by mirroring the state of a RawSourcePresenter that the window owns.
 * The constructor builds one stacked page each for the text, a failure and the wait, then ties the
 * presenter's changed signal to refresh(), which picks the page. The window keeps no message state
 * of its own, so refresh() may run again whenever the presenter reports a change.
 */
#include "ui/message/MessageSourceWindow.h"

#include "app/PlainText.h"
#include "app/SymbolIcons.h"
#include "ui/message/MessageBusyBar.h"
#include "ui/message/RawSourcePresenter.h"
#include "ui/message/SelectableText.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>

namespace ostrel {

MessageSourceWindow::MessageSourceWindow(MailModel &model, std::optional<MessageRef> ref, QWidget *parent)
    : QMainWindow(parent)
    , m_presenter(new RawSourcePresenter(model, RawSourcePresenter::Part::wholeMessage, this))
{
    resize(820, 620);
    auto *toolbar = addToolBar(QStringLiteral("Source"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copy = toolbar->addAction(SymbolIcons::icon(QStringLiteral("doc.on.doc")), QStringLiteral("Copy"));
    m_copy->setToolTip(QStringLiteral("Copy the whole message"));
    connect(m_copy, &QAction::triggered, m_presenter, &RawSourcePresenter::copy);

    m_pages = new QStackedWidget(this);
    m_pages->setMinimumSize(640, 480);
    m_text = new SelectableText(m_pages);
    m_pages->addWidget(m_text);
    m_failure = PlainText::label(QString(), m_pages);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setForegroundRole(QPalette::PlaceholderText);
    m_pages->addWidget(m_failure);
    m_spinner = MessageBusyBar::centred(m_pages);
    m_pages->addWidget(m_spinner);
    setCentralWidget(m_pages);

    // The pages must exist before this connection is made: load() emits changed() before it
    // returns, so refresh() already runs inside it. An absent ref comes back as a failure text and
    // lands on the failure page.
    connect(m_presenter, &RawSourcePresenter::changed, this, &MessageSourceWindow::refresh);
    m_presenter->load(ref);
    refresh();
}

void MessageSourceWindow::refresh()
{
    const QString subtitle = m_presenter->subtitle();
    setWindowTitle(subtitle.isEmpty() ? RawSourcePresenter::windowTitle()
                                      : RawSourcePresenter::windowTitle() + QStringLiteral(" — ") + subtitle);
    m_copy->setEnabled(m_presenter->canCopy());
    // load() clears both values first, so having neither means the source is still on its way.
    if (const std::optional<QString> &text = m_presenter->text()) {
        m_text->setText(*text);
        m_pages->setCurrentWidget(m_text);
    } else if (const std::optional<QString> &failure = m_presenter->failure()) {
        m_failure->setText(*failure);
        m_pages->setCurrentWidget(m_failure);
    } else {
        m_pages->setCurrentWidget(m_spinner);
    }
}

} // namespace ostrel
