#pragma once
// Account passwords in the system keyring, one item per service and account name. The calls are
// synchronous and made from the main thread. Failures of the keyring itself (no session bus, a locked
// or missing keyring) are logged and kept in lastError() as the keyring words them; passwords never go
// anywhere else.

#include <QtCore/QString>
#include <memory>
#include <optional>

namespace ostrel {

class SecretStore;

class Keychain {
public:
    // The service every item of the program is stored under.
    static inline const QString service = QStringLiteral("com.ostrel.client");
    // The group items are stored in and asked for; absent by default and nothing sets it.
    static inline std::optional<QString> accessGroup;

    // The password stored under the account name; absent when there is none, when its bytes are not
    // UTF-8 or when the keyring cannot be read.
    static std::optional<QString> get(const QString &account);
    // Stores or replaces the password; false when the keyring did not take it.
    static bool set(const QString &password, const QString &account);
    // Deletes the account name's items; false when there was none or the keyring refused.
    static bool remove(const QString &account);

    // Why the last call failed, in the keyring's words; empty when it succeeded or simply found nothing.
    static QString lastError();

    // The store behind the calls: the Secret Service unless replaced (tests hand in a store in memory;
    // a null pointer returns to the Secret Service).
    static void setStore(std::shared_ptr<SecretStore> store);
    static std::shared_ptr<SecretStore> store();
};

} // namespace ostrel
