#pragma once
// Carries over what the earlier product left behind, at every start before the settings object and
// the model exist: its data and log folders, its settings suite and its keyring items. Nothing is asked
// and nothing is shown; what goes wrong goes to the system log, never to the program's own log.

#include <QtCore/QString>
#include <functional>
#include <optional>

namespace ostrel {

class UserDefaults;

class Migration {
public:
    static inline const QString earlierFolder = QStringLiteral("Tamrisk");
    static inline const QString currentFolder = QStringLiteral("Ostrel");
    static inline const QString earlierService = QStringLiteral("com.tamrisk.client");

    // Moves base/Tamrisk to base/Ostrel while the latter does not exist.
    static void move(const QString &base);
    // Copies the earlier suite's settings into `standard` while it holds no account list.
    static void copySettings(UserDefaults &standard, UserDefaults &earlier);
    // The earlier product's password for a keyring account name, or none.
    static std::optional<QString> password(const QString &account);
    // Gives every saved account that has no password the earlier product's one. Never overwrites.
    static void carryPasswords(UserDefaults &accounts);

    // The four steps in order: the data folder, the log folder, the settings, the passwords.
    static void run(UserDefaults &standard);

    // Where the lines go: the system log (syslog) unless replaced; none returns to it.
    static void setSystemLog(std::function<void(const QString &)> sink);
};

} // namespace ostrel
