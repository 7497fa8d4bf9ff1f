/*
 * Shows new-mail banners through the desktop's notification service on D-Bus and turns clicks on
 * them into callbacks. askServer() has to be answered first: its reply sets the permission that
 * present() checks and the capabilities that shape the banner's text. Calls are asynchronous, with
 * a watcher handling each reply on the event loop. The id the server returns for a banner is
 * stored in m_shown with its message, and the server's later signals are matched against that
 * table.
 */
#include "app/DesktopNotifications.h"

#include "core/MailLog.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace ostrel {

namespace {

const QString area = QStringLiteral("notify");

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

QString DesktopNotifications::name(Permission permission)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // permission left without a name.
    switch (permission) {
    case Permission::unknown:
        return QStringLiteral("unknown");
    case Permission::allowed:
        return QStringLiteral("allowed");
    case Permission::denied:
        return QStringLiteral("denied");
    case Permission::notAsked:
        return QStringLiteral("notAsked");
    }
    return {};
}

DesktopNotifications::DesktopNotifications(
    MailLog &log, QDBusConnection bus, const QString &serviceName, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_bus(std::move(bus))
    , m_service(serviceName)
{
    // Without a bus the object still works as a silent one: hasCentre() is false, askServer()
    // returns without emitting permissionAnswered(), and present() only logs.
    if (!m_bus.isConnected())
        return;
    // Connected before any banner is posted, so a click right after the reply is not missed.
    m_bus.connect(m_service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(
        m_service, path, service, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

DesktopNotifications &DesktopNotifications::shared()
{
    static DesktopNotifications *presenter = new DesktopNotifications(MailLog::shared());
    return *presenter;
}

bool DesktopNotifications::hasCentre() const
{
    // Tells only that the bus is reachable; whether a notification server answers on it is learned
    // in askServer().
    return m_bus.isConnected();
}

void DesktopNotifications::askServer()
{
    if (!hasCentre())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, service, QStringLiteral("GetCapabilities"));
    // Waits up to five seconds without blocking. The watcher is a child of this object, so if the
    // object goes first the reply is dropped with it.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            // No server on the bus, or one that does not answer: nothing can be shown.
            m_permission = Permission::denied;
        } else {
            m_capabilities = reply.value();
            m_permission = Permission::allowed;
        }
        emit permissionAnswered();
    });
}

void DesktopNotifications::requestAuthorizationIfNeeded()
{
    // The notification service has no permission prompt, so asking and refreshing are the same
    // capability query.
    askServer();
}

void DesktopNotifications::refreshPermission()
{
    askServer();
}

void DesktopNotifications::logSettings()
{
    if (!hasCentre())
        return;
    // The platform's numbers for each setting: status 2 authorised, 1 denied, 0 not determined;
    // banners (style 1); enabled 2, not supported 0.
    const int status = m_permission == Permission::allowed ? 2 : m_permission == Permission::denied ? 1 : 0;
    const int enabled = m_permission == Permission::allowed ? 2 : 1;
    // A capability the server lacks gives 0 whatever the permission. Allowed with only "sound"
    // reported gives authorization 2, alerts 2, sound 2, badge 2 and notification centre 0.
    const int sound = m_capabilities.contains(QStringLiteral("sound")) ? enabled : 0;
    const int centre = m_capabilities.contains(QStringLiteral("persistence")) ? enabled : 0;
    const QString gap = QStringLiteral(",                 ");
    m_log.write(area,
        QStringLiteral("authorization %1").arg(status) + gap + QStringLiteral("alert style 1") + gap
            + QStringLiteral("alerts %1").arg(enabled) + gap + QStringLiteral("sound %1").arg(sound) + gap
            + QStringLiteral("badge %1").arg(enabled) + gap + QStringLiteral("notification centre %1").arg(centre));
}

void DesktopNotifications::present(
    const QString &sender, const QString &subject, const QString &preview, const std::optional<MessageRef> &ref)
{
    if (!hasCentre()) {
        m_log.write(area, QStringLiteral("no notification centre — not a real bundle"));
        return;
    }
    // Banners that come before the server's reply are dropped, not queued, so the permission has
    // to be asked for ahead of the first one.
    if (m_permission != Permission::allowed) {
        m_log.write(area, QStringLiteral("suppressed: permission is ") + name(m_permission));
        return;
    }
    // A server that understands markup reads it in the body, so outside text there is escaped.
    const bool markup = m_capabilities.contains(QStringLiteral("body-markup"));
    auto text = [markup](const QString &value) { return markup ? escaped(value) : value; };
    // With markup, a subject "A<B" is sent as "A&lt;B"; without it the entity would show
    // literally, so the text goes unchanged. The sender is passed as it is because it becomes the
    // summary, which is not read as markup.
    QString body = text(subject);
    if (!preview.isEmpty())
        body += u'\n' + text(preview);
    // suppress-sound asks the server not to play a sound of its own for the banner.
    QVariantMap hints {
        { QStringLiteral("category"), QStringLiteral("email.arrived") },
        { QStringLiteral("desktop-entry"), QStringLiteral("com.ostrel.client") },
        { QStringLiteral("suppress-sound"), true },
    };
    // Every banner has the default action, so a click on one without a message still brings the
    // program forward.
    const QStringList actions = { QStringLiteral("default"), QStringLiteral("Open") };
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, service, QStringLiteral("Notify"));
    // replaces_id 0: every banner is a new one and replaces none.
    call << QStringLiteral("Ostrel") << uint(0) << QStringLiteral("mail-unread") << sender << body << actions << hints
         << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, ref, subject](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            m_log.write(area, QStringLiteral("the system refused the banner: ") + reply.error().message());
            // 0 stands for failure here, as the server does not give it to a banner.
            emit bannerAnswered(0);
            return;
        }
        const uint id = reply.value();
        // Stored even when ref is empty, so that a click on a test banner is still recognised as
        // this program's own.
        m_shown.insert(id, ref);
        m_log.write(area, QStringLiteral("banner handed to the system for “") + subject + QStringLiteral("”"));
        emit bannerAnswered(id);
    });
}

void DesktopNotifications::sendTest()
{
    logSettings();
    present(QStringLiteral("Ostrel"), QStringLiteral("Test notification"),
        QStringLiteral("If you can see this, banners are working."), std::nullopt);
}

void DesktopNotifications::actionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String("default"))
        return;
    // The server signals clicks on other programs' banners too, and their ids are not in the
    // table. A banner without a message is found with an empty ref and goes on to onActivate.
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd())
        return; // another program's banner, or one without a message
    // Copied out because notificationClosed() may remove the entry before the timer fires.
    const std::optional<MessageRef> ref = *found;
    QPointer<DesktopNotifications> self(this);
    // The callbacks run from the event loop after the D-Bus slot has returned. The guard is tested
    // again before onOpen because onActivate may delete this object. The program comes forward
    // first, then the message opens.
    QTimer::singleShot(0, this, [self, ref] {
        if (!self)
            return;
        if (self->onActivate)
            self->onActivate();
        if (ref && self->onOpen)
            self->onOpen(*ref);
    });
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    // Keeps the table from growing with each banner; an id that belongs to another program is not
    // in it and changes nothing.
    m_shown.remove(id);
}

} // namespace ostrel
