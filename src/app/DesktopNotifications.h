#pragma once
// New-mail banners through the desktop's notification server (freedesktop Notifications on the session
// bus). Notifications count as allowed while a server answers on the bus; a click on a banner's
// default action brings the program forward and hands the message to `onOpen`. Main thread only;
// the server's answers arrive as D-Bus replies and signals on the main thread.

#include "model/NotificationPresenter.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>
#include <functional>

namespace ostrel {

class MailLog;

class DesktopNotifications : public QObject, public NotificationPresenter {
    Q_OBJECT
public:
    enum class Permission { unknown, allowed, denied, notAsked };
    static QString name(Permission permission);

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    // Over the session bus and the process's log unless given; `serviceName` is the name the server
    // owns (tests name one nobody owns to stand for a missing server).
    explicit DesktopNotifications(MailLog &log, QDBusConnection bus = QDBusConnection::sessionBus(),
        const QString &serviceName = service, QObject *parent = nullptr);

    // The process's presenter, made on first use.
    static DesktopNotifications &shared();

    Permission permission() const { return m_permission; }
    // Called with the clicked banner's message; replaced by every main window, never cleared.
    std::function<void(const MessageRef &)> onOpen;
    // Brings the program forward and restores minimised windows; called on every banner click.
    std::function<void()> onActivate;

    // Whether there is a session bus to reach a server on ("a notification centre").
    bool hasCentre() const;
    // Asks whether a server answers; sets permission when the answer comes (finished() then).
    void requestAuthorizationIfNeeded();
    void refreshPermission();
    // Writes the settings line to the log.
    void logSettings();
    void present(const QString &sender, const QString &subject, const QString &preview,
        const std::optional<MessageRef> &ref) override;
    void sendTest();

signals:
    // The server answered a permission question.
    void permissionAnswered();
    // The server took (id > 0) or refused (id 0) a banner.
    void bannerAnswered(uint id);

private slots:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    void askServer();

    MailLog &m_log;
    QDBusConnection m_bus;
    QString m_service;
    Permission m_permission = Permission::unknown;
    QStringList m_capabilities;
    QHash<uint, std::optional<MessageRef>> m_shown;
};

} // namespace ostrel
