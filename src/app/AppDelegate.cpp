#include "app/AppDelegate.h"

#include "app/DesktopNotifications.h"
#include "core/MailtoLink.h"
#include "app/URLOpener.h"
#include "core/MailLog.h"

#include <QtGui/QGuiApplication>

namespace ostrel {

AppDelegate::AppDelegate(DesktopNotifications &notifications, URLOpener &opener, MailLog &log, QObject *parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_opener(opener)
    , m_log(log)
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        application->setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    if (m_notifications.hasCentre()) {
        m_notifications.requestAuthorizationIfNeeded();
        // The settings line once the first answer is in, so it shows what the server said.
        connect(
            &m_notifications, &DesktopNotifications::permissionAnswered, this,
            [this] { m_notifications.logSettings(); }, Qt::SingleShotConnection);
    }
    // A server that starts or stops meanwhile is seen when the user comes back to the program.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_notifications.refreshPermission();
        });
}

void AppDelegate::open(const QStringList &urls)
{
    for (const QString &url : urls) {
        const auto link = MailtoLink::parse(url);
        if (!link)
            continue;
        m_log.write(QStringLiteral("mailto"), QStringLiteral("opening %1 recipient(s)").arg(link->to.size()));
        m_opener.receive(*link);
    }
}

} // namespace ostrel
