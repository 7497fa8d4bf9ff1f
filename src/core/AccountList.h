#pragma once
// The saved accounts: a JSON array under "accounts.v2" in the user defaults, without passwords, which
// live in the keyring under each account's keychainAccount(). Synchronous; called from the main thread.

#include "core/AccountCredentials.h"
#include "core/MailError.h"

#include <QtCore/QList>
#include <functional>
#include <optional>

namespace ostrel {

class UserDefaults;

// A password the keyring did not take. The account list itself was saved.
class KeychainError : public MailError {
public:
    KeychainError(QString keychainAccount, QString reason);
    const QString &keychainAccount() const noexcept { return m_account; }
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_account;
    QString m_reason;
};

class AccountList {
public:
    static inline const QString key = QStringLiteral("accounts.v2");
    // Where an "accounts.v2" value that cannot be read is kept before anything replaces it; a second
    // such value goes to "accounts.v2.unreadable.2", and so on.
    static inline const QString unreadableKey = QStringLiteral("accounts.v2.unreadable");

    // The saved accounts in stored order, each with its password from the keyring (empty when it has
    // none). While "accounts.v2" is absent, the earlier single-account keys are migrated once. A list
    // that cannot be read gives no accounts: it is logged and its bytes are kept under unreadableKey.
    static QList<AccountCredentials> load(UserDefaults &from);
    // Stores every non-empty password in the keyring, then the list under "accounts.v2" (an unreadable
    // earlier value is first kept under unreadableKey). Throws KeychainError, after the list is saved,
    // when a password could not be stored.
    static void save(const QList<AccountCredentials> &accounts, UserDefaults &to);
    // Drops the account from the saved list and returns the rest. Its keyring item is deleted unless
    // another saved account uses the same item (same user name and host). Throws KeychainError as save
    // does.
    static QList<AccountCredentials> remove(const AccountCredentials &account, UserDefaults &from);

    // Where load() looks for the password of a saved account when the keyring answers that it holds
    // none under the account's keychainAccount(): the application hands in the carry-over from the
    // earlier product at start-up. None by default (null removes it).
    using PasswordSource = std::function<std::optional<QString>(const QString &keychainAccount)>;
    static void setMissingPasswordSource(PasswordSource source);

    // The defaults store the callers hand in: UserDefaults::standard() unless replaced (null returns to
    // it).
    static UserDefaults &sharedDefaults();
    static void setSharedDefaults(UserDefaults *defaults);
};

} // namespace ostrel
