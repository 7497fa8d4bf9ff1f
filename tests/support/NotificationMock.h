#pragma once
// The notification server of notify-mock-run.sh (python3-dbusmock on a private session bus): what it
// was asked to show, and a click on one of its banners.

#include "app/DesktopNotifications.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

namespace ostrel::test {

inline QDBusInterface notificationMock()
{
    return QDBusInterface(DesktopNotifications::service, DesktopNotifications::path,
        QStringLiteral("org.freedesktop.DBus.Mock"), QDBusConnection::sessionBus());
}

// The arguments of every Notify call the server received, in order: application, replaced id, icon,
// summary, body, actions, hints, timeout.
inline QList<QVariantList> notifyCalls()
{
    QList<QVariantList> calls;
    QDBusMessage reply = notificationMock().call(QStringLiteral("GetMethodCalls"), QStringLiteral("Notify"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return calls;
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        quint64 stamp;
        QVariantList args;
        arg.beginStructure();
        arg >> stamp;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant value;
            arg >> value;
            args << value.variant();
        }
        arg.endArray();
        arg.endStructure();
        calls.append(args);
    }
    arg.endArray();
    return calls;
}

// The server tells its clients that the user clicked the banner `id` (its default action).
inline void clickBanner(uint id, const QString &action = QStringLiteral("default"))
{
    notificationMock().call(QStringLiteral("EmitSignal"), DesktopNotifications::service,
        QStringLiteral("ActionInvoked"), QStringLiteral("us"),
        QVariant::fromValue(
            QVariantList { QVariant::fromValue(QDBusVariant(id)), QVariant::fromValue(QDBusVariant(action)) }));
}

} // namespace ostrel::test
