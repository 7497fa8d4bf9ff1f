#pragma once
// The unread badge on the program's launcher icon: the com.canonical.Unity.LauncherEntry signal on the
// session bus, which docks and task managers (KDE, Dash to Dock) listen for.

#include "model/DockBadge.h"

#include <QtDBus/QDBusConnection>

namespace ostrel {

class LauncherBadge : public DockBadge {
public:
    static inline const QString desktopEntry = QStringLiteral("application://com.ostrel.client.desktop");

    explicit LauncherBadge(QDBusConnection bus = QDBusConnection::sessionBus());
    // A number shows as the count; any other text, or none, hides the count.
    void setLabel(const std::optional<QString> &label) override;

private:
    QDBusConnection m_bus;
};

} // namespace ostrel
