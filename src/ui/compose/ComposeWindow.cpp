/*
 * Wraps one compose view in a main window and settles which chrome goes around it. The constructor
 * leaves the window empty; showDraft then builds the view and, when no close action comes with the
 * draft, puts the view's actions into a tool bar. The static open runs both steps and brings the
 * result to the front.
 */
#include "ui/compose/ComposeWindow.h"

#include "app/CloseKey.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/ComposeView.h"

#include <QtWidgets/QToolBar>

namespace ostrel {

ComposeWindow::ComposeWindow(MailModel &model, Preferences &preferences, QWidget *parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    // Closing deletes the window, so a pointer kept past that point has to be a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("New Message"));
    CloseKey::install(this);
}

ComposeWindow *ComposeWindow::open(MailModel &model, Preferences &preferences, const ComposeDraft &draft)
{
    auto *window = new ComposeWindow(model, preferences);
    window->setObjectName(QStringLiteral("compose"));
    window->resize(defaultSize);
    window->showDraft(draft);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void ComposeWindow::showDraft(const ComposeDraft &draft, std::function<void()> onClose)
{
    // Read before onClose is moved into the view, since a moved-from std::function no longer tells
    // the two cases apart.
    const bool ownToolbar = !onClose;
    m_view = new ComposeView(m_model, m_preferences, draft, std::move(onClose), false, this);
    setCentralWidget(m_view);
    if (ownToolbar) {
        auto *toolbar = addToolBar(QStringLiteral("Compose"));
        toolbar->setObjectName(QStringLiteral("composeToolbar"));
        toolbar->setMovable(false);
        toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toolbar->addActions(m_view->toolbarActions());
    }
    setWindowTitle(ComposePresenter::title(draft));
    connect(m_view, &ComposeView::titleChanged, this, &QWidget::setWindowTitle);
}

} // namespace ostrel
