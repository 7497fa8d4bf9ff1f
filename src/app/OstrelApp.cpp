#include "app/OstrelApp.h"

#include "app/AppDelegate.h"
#include "app/ArrivalSounds.h"
#include "app/DesktopNotifications.h"
#include "app/LauncherBadge.h"
#include "app/MailMenuBar.h"
#include "app/Migration.h"
#include "app/URLOpener.h"
#include "core/MailLog.h"
#include "model/MailModel.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"

#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

namespace ostrel {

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
}

OstrelApp::~OstrelApp()
{
    // The process-wide services outlive the application object: they must not call into it.
    URLOpener::shared().claim({});
    DesktopNotifications::shared().onOpen = {};
    DesktopNotifications::shared().onActivate = {};
    for (const QPointer<QMainWindow> &window : m_windows)
        delete window.data();
}

QMainWindow *OstrelApp::openMainWindow()
{
    QMainWindow *window = m_windowFactory ? m_windowFactory(*this) : new QMainWindow;
    if (window->windowTitle().isEmpty())
        window->setWindowTitle(QStringLiteral("Ostrel"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(scenes().first().defaultSize);
    window->setMinimumSize(mainWindowMinimum);
    m_windows.append(window);

    MailCommandActions actions;
    actions.openWindow = [this](const QString &identifier, const std::optional<MessageRef> &value) {
        if (value)
            emit messageWindowRequested(identifier, *value);
        else
            emit windowRequested(identifier);
    };
    actions.openDesktopApplication
        = [](const QString &, const QString &link) { QDesktopServices::openUrl(QUrl(link)); };
    actions.post = [this](const QString &name) { emit windowRequested(name); };
    actions.openHelp = [] { QDesktopServices::openUrl(QUrl(MailCommands::helpAddress)); };
    actions.quit = [] { QCoreApplication::quit(); };
    new MailMenuBar(window->menuBar(), *m_model, *m_preferences, actions);

    window->show();
    appearanceWiring(window);
    return window;
}

void OstrelApp::appearanceWiring(QMainWindow *window)
{
    QPointer<QMainWindow> shown(window);
    auto bringForward = [this] {
        for (const QPointer<QMainWindow> &open : m_windows) {
            if (!open)
                continue;
            if (open->isMinimized())
                open->showNormal();
            open->raise();
            open->activateWindow();
        }
    };
    // Each step replaces what an earlier window installed; none is ever removed.
    URLOpener::shared().claim([this, bringForward](const MailtoLink &link) {
        QTimer::singleShot(0, this, [this, link, bringForward] {
            emit composeRequested(link);
            bringForward();
        });
    });
    DesktopNotifications &notifications = DesktopNotifications::shared();
    notifications.onActivate = bringForward;
    notifications.onOpen
        = [this](const MessageRef &ref) { QTimer::singleShot(0, this, [this, ref] { emit revealRequested(ref); }); };
}

} // namespace ostrel
