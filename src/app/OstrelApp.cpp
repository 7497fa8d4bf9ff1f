#include "app/OstrelApp.h"

#include "app/AppDelegate.h"
#include "app/ArrivalSounds.h"
#include "app/CloseKey.h"
#include "app/DesktopNotifications.h"
#include "app/LauncherBadge.h"
#include "app/MailMenuBar.h"
#include "app/Migration.h"
#include "app/URLOpener.h"
#include "app/WindowPlacement.h"
#include "core/Clock.h"
#include "core/MailLog.h"
#include "model/MailModel.h"
#include "model/ModelTask.h"
#include "model/UndoSend.h"
#include "pim/ReminderScheduler.h"
#include "platform/DesktopLaunch.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMainWindow>

namespace ostrel {

namespace {

// A menu command over the selection: a task on the model that the menu does not wait for.
using SelectionOperation = QCoro::Task<> (MailModel::*)(QStringList);

std::function<void(const QStringList &)> onSelection(MailModel &model, SelectionOperation operation)
{
    return [&model, operation](
               const QStringList &ids) { launch(model, [&model, operation, ids] { return (model.*operation)(ids); }); };
}

// Keeps a main window's minimum at the floor or at what its content needs, whichever is larger: a
// draft in the reading pane needs more width than a message. Qt's layout leaves a minimum set by hand
// as it is, so the content's would be cut off at the window's edge. A window made larger for it stays
// on the screen.
class MinimumFollowsContent final : public QObject {
public:
    MinimumFollowsContent(QWidget *window, QSize floor)
        : QObject(window)
        , m_floor(floor)
    {
        window->setMinimumSize(floor);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(watched);
        if (event->type() != QEvent::LayoutRequest || !window || !window->layout())
            return false;
        const QSize needed = m_floor.expandedTo(window->layout()->totalMinimumSize());
        if (needed == window->minimumSize())
            return false;
        const bool grows = needed.width() > window->width() || needed.height() > window->height();
        window->setMinimumSize(needed);
        if (grows && window->isVisible())
            WindowPlacement::placeWindow(window);
        return false;
    }

private:
    QSize m_floor;
};

} // namespace

const QList<OstrelApp::Scene> &OstrelApp::scenes()
{
    static const QList<Scene> list = {
        { QString(), QStringLiteral("Mail"), { 1180, 760 } },
        { QStringLiteral("compose"), QString(), { 680, 520 } },
        { QStringLiteral("ostrel-message"), QString(), { 960, 660 } },
        { QStringLiteral("ostrel-source"), QString(), { 820, 620 } },
        { QStringLiteral("ostrel-contacts"), QStringLiteral("Contacts"), { 520, 480 } },
        { QStringLiteral("ostrel-calendar"), QStringLiteral("Calendar"), { 820, 600 } },
        { QStringLiteral("ostrel-reminders"), QStringLiteral("Reminders"), { 420, 260 } },
        { QStringLiteral("ostrel-settings"), QStringLiteral("Settings"), { 960, 660 } },
    };
    return list;
}

OstrelApp::OstrelApp()
    : m_exit([] { QCoreApplication::quit(); })
{
    // The earlier product's data first, so that the settings read below include what it left.
    UserDefaults &standard = UserDefaults::standard();
    Migration::run(standard);
    m_preferences = &Preferences::shared();
    m_badge = std::make_unique<LauncherBadge>();
    MailModelServices services;
    services.preferences = m_preferences;
    services.badge = m_badge.get();
    services.notifications = &DesktopNotifications::shared();
    services.sounds = &ArrivalSounds::shared();
    m_model = std::make_unique<MailModel>(services);
    // Written at every launch, as the window toolkit's tool-tip delay in milliseconds.
    standard.setInteger(QStringLiteral("NSInitialToolTipDelay"), 250);
    m_delegate = new AppDelegate(DesktopNotifications::shared(), URLOpener::shared(), MailLog::shared(), this);

    MailModel *model = m_model.get();
    connect(this, &OstrelApp::composeRequested, model, [model](const MailtoLink &link) { model->compose(link); });
    connect(this, &OstrelApp::revealRequested, model,
        [model](const MessageRef &ref) { launch(*model, [model, ref] { return model->reveal(ref); }); });
}

OstrelApp::~OstrelApp()
{
    // The process-wide services outlive the application object: they must not call into it.
    URLOpener::shared().claim({});
    DesktopNotifications::shared().onOpen = {};
    DesktopNotifications::shared().onActivate = {};
    m_model->reminders().onRaise = {};
    for (const QPointer<QMainWindow> &window : m_windows)
        delete window.data();
}

QMainWindow *OstrelApp::openMainWindow()
{
    QMainWindow *window = m_windowFactory ? m_windowFactory(*this) : new QMainWindow;
    if (window->windowTitle().isEmpty())
        window->setWindowTitle(QStringLiteral("Ostrel"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    CloseKey::install(window);
    window->resize(scenes().first().defaultSize);
    new MinimumFollowsContent(window, mainWindowMinimum);
    m_windows.removeAll(nullptr);
    m_windows.append(window);

    MailModel &model = *m_model;
    MailCommandActions actions;
    actions.openWindow = [this](const QString &identifier, const std::optional<MessageRef> &value) {
        if (value)
            emit messageWindowRequested(identifier, *value);
        else
            emit windowRequested(identifier);
    };
    // A window that offers its sidebar column (the "sidebarVisible" property) can hide and show it.
    const auto menuBar = std::make_shared<QPointer<MailMenuBar>>();
    if (window->property("sidebarVisible").isValid()) {
        QPointer<QMainWindow> shown(window);
        actions.sidebarShown = [shown] { return shown && shown->property("sidebarVisible").toBool(); };
        actions.toggleSidebar = [shown, menuBar] {
            if (!shown)
                return;
            shown->setProperty("sidebarVisible", !shown->property("sidebarVisible").toBool());
            if (*menuBar)
                QMetaObject::invokeMethod(menuBar->data(), &MailMenuBar::rebuild, Qt::QueuedConnection);
        };
    }
    actions.beginCompose = [&model] { model.beginCompose(); };
    actions.beginReply = [&model](bool all) { model.beginReply(all); };
    actions.beginForward = [&model] { model.beginForward(); };
    actions.toggleUnread = onSelection(model, &MailModel::toggleUnread);
    actions.toggleFlag = onSelection(model, &MailModel::toggleFlag);
    actions.archive = onSelection(model, &MailModel::archive);
    actions.markNotJunk = onSelection(model, &MailModel::markNotJunk);
    actions.markJunk = onSelection(model, static_cast<SelectionOperation>(&MailModel::markJunk));
    actions.deleteMessages = onSelection(model, &MailModel::deleteMessages);
    actions.refresh = [&model] { launch(model, [&model] { return model.refresh(); }); };
    actions.markAllRead
        = [&model](const MailboxRef &ref) { launch(model, [&model, ref] { return model.markAllRead(ref); }); };
    actions.post = [this](const QString &name) { emit windowRequested(name); };
    actions.openHelp = [] { DesktopLaunch::open(QUrl(MailCommands::helpAddress)); };
    actions.quit = [this] { quit(); };
    *menuBar = new MailMenuBar(window->menuBar(), model, *m_preferences, actions);

    window->show();
    appearanceWiring();
    return window;
}

QList<QMainWindow *> OstrelApp::mainWindows() const
{
    QList<QMainWindow *> open;
    for (const QPointer<QMainWindow> &window : m_windows)
        if (window)
            open.append(window.data());
    return open;
}

QMainWindow *OstrelApp::showMainWindow()
{
    const QList<QMainWindow *> open = mainWindows();
    if (open.isEmpty())
        return openMainWindow();
    for (QMainWindow *window : open) {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
    }
    open.last()->activateWindow();
    return open.last();
}

void OstrelApp::appearanceWiring()
{
    // What the first main window installs serves every later one: the handlers name no window and find
    // one (or open one) when they run, so links and clicks are never dropped while no window is open.
    if (m_wired)
        return;
    m_wired = true;
    URLOpener::shared().claim([this](const MailtoLink &link) {
        QTimer::singleShot(0, this, [this, link] {
            // Forward first, so that the draft's compose window opens in front of the main window.
            showMainWindow();
            emit composeRequested(link);
        });
    });
    DesktopNotifications &notifications = DesktopNotifications::shared();
    notifications.onActivate = [this] { showMainWindow(); };
    notifications.onOpen
        = [this](const MessageRef &ref) { QTimer::singleShot(0, this, [this, ref] { emit revealRequested(ref); }); };
    // A due reminder as a banner: its title, when it starts, and where; a click brings the program forward.
    MailModel *model = m_model.get();
    model->reminders().onRaise = [model](const DueReminder &reminder) {
        DesktopNotifications::shared().present(reminder.title,
            QStringLiteral("Starts ") + reminder.relativeStart(model->clock().now()), reminder.location, std::nullopt);
    };
}

void OstrelApp::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    QPointer<OstrelApp> self(this);
    launch(*m_model, [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // A message that fails opens again as a draft, its error over it saying why the program is
        // still running.
        const bool delivered = co_await self->m_model->undoSend().deliverNow(
            QStringLiteral("\n\nOstrel did not quit: the message is open again as a draft."));
        if (!self)
            co_return;
        self->m_quitting = false;
        if (delivered) {
            self->m_exit();
            co_return;
        }
        // The reopened draft opens through a main window.
        self->showMainWindow();
    });
}

} // namespace ostrel
