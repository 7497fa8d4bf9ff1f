#pragma once
// Carries over what the earlier product left behind, at every start before the settings object and
// the model exist: its data and log folders and its settings suite; its keyring items as the saved
// accounts are loaded, so that a start reads no keyring item for the carry-over. Nothing is asked and
// nothing is shown; what goes wrong goes to the system log, never to the program's own log.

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
    // The earlier product's password for a saved account the keyring has none for, stored under the
    // program's service (a refused store is left for the account's next load), or none.
    static std::optional<QString> carryPassword(const QString &account);
    // Has the account list carry each saved account's password over as it loads an account the
    // keyring holds none for: a password is never overwritten, and a start reads no keyring item for
    // it (the model reads each account's password as it starts anyway).
    static void carryPasswords();

    // The four steps in order: the data folder, the log folder, the settings, the passwords.
    static void run(UserDefaults &standard);

    // Where the lines go: the system log (syslog) unless replaced; none returns to it.
    static void setSystemLog(std::function<void(const QString &)> sink);
};

} // namespace ostrel
