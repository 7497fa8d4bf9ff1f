/*
 * Turns a label text into a launcher count and broadcasts it as a D-Bus signal; nothing is sent
 * without a bus connection.
 */
#include "app/LauncherBadge.h"

#include <QtDBus/QDBusMessage>

namespace ostrel {

LauncherBadge::LauncherBadge(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

void LauncherBadge::setLabel(const std::optional<QString> &label)
{
    if (!m_bus.isConnected())
        return;
    bool isNumber = false;
    // Text that isn't a whole number leaves isNumber false: "12" shows 12, while "0", "-3" and
    // "new" send a hidden 0.
    const qint64 count = label ? label->toLongLong(&isNumber) : 0;
    const bool visible = isNumber && count > 0;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/ostrel/client"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties { { QStringLiteral("count"), visible ? count : qint64(0) },
        { QStringLiteral("count-visible"), visible } };
    signal << desktopEntry << properties;
    m_bus.send(signal);
}

} // namespace ostrel
