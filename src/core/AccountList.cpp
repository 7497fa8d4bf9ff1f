#include "core/AccountList.h"

#include "core/JSONCoding.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "platform/UserDefaults.h"

#include <atomic>

namespace ostrel {

namespace {

const QString area = QStringLiteral("accounts");
const QString legacyServerURLKey = QStringLiteral("account.serverURL");
const QString legacyUsernameKey = QStringLiteral("account.username");
const QString legacyDisplayNameKey = QStringLiteral("account.displayName");

std::atomic<UserDefaults *> sharedStore { nullptr };
AccountList::PasswordSource missingPasswordSource;

void log(const QString &message)
{
    MailLog::shared().write(area, message);
}

QList<AccountCredentials> decodeList(const QByteArray &bytes)
{
    return decodeJSONText<QList<AccountCredentials>>(bytes);
}

// Keeps a value of "accounts.v2" that cannot be read under a key of its own, so that the next save,
// which replaces it, loses no account. A value already kept is not kept twice.
void keepUnreadable(UserDefaults &defaults, const UserDefaults::Value &value)
{
    for (int n = 1;; ++n) {
        const QString key
            = n == 1 ? AccountList::unreadableKey : AccountList::unreadableKey + QLatin1Char('.') + QString::number(n);
        const auto kept = defaults.value(key);
        if (kept == value)
            return;
        if (!kept) {
            defaults.setValue(key, value);
            defaults.synchronize();
            log(QStringLiteral("kept the unreadable account list under %1").arg(key));
            return;
        }
    }
}

// The keyring's password for the name, else what the missing-password source finds. Only a keyring
// that answered has no password: one that could not be read may hold one, which must not be replaced.
std::optional<QString> storedPassword(const QString &keychainAccount)
{
    std::optional<QString> password = Keychain::get(keychainAccount);
    if (!password && missingPasswordSource && Keychain::lastError().isEmpty())
        password = missingPasswordSource(keychainAccount);
    return password;
}

// The account of the single-account settings of earlier versions, which are removed once read.
std::optional<AccountCredentials> migrateLegacyAccount(UserDefaults &defaults)
{
    const QString serverURL = defaults.string(legacyServerURLKey).value_or(QString());
    const QString username = defaults.string(legacyUsernameKey).value_or(QString());
    if (serverURL.isEmpty() || username.isEmpty())
        return std::nullopt;
    const QString displayName = defaults.string(legacyDisplayNameKey).value_or(username);
    AccountCredentials account(QUuid::createUuid(), serverURL, username, QString(), displayName, QString());
    account.password = storedPassword(username + QLatin1Char('@') + serverURL).value_or(QString());
    defaults.remove(legacyServerURLKey);
    defaults.remove(legacyUsernameKey);
    defaults.remove(legacyDisplayNameKey);
    return account;
}

} // namespace

KeychainError::KeychainError(QString keychainAccount, QString reason)
    : MailError(
        QStringLiteral("The password for %1 could not be saved in the keyring: %2").arg(keychainAccount, reason))
    , m_account(std::move(keychainAccount))
    , m_reason(std::move(reason))
{
}

QList<AccountCredentials> AccountList::load(UserDefaults &from)
{
    const auto stored = from.value(key);
    if (!stored) {
        auto migrated = migrateLegacyAccount(from);
        if (!migrated)
            return {};
        const QList<AccountCredentials> accounts { *migrated };
        try {
            save(accounts, from);
        } catch (const KeychainError &) {
            // Already logged by the keyring; the account itself is saved.
        }
        return accounts;
    }

    QList<AccountCredentials> accounts;
    try {
        if (!std::holds_alternative<QByteArray>(*stored))
            throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("The stored value is not data."));
        accounts = decodeList(std::get<QByteArray>(*stored));
    } catch (const DecodingError &error) {
        log(QStringLiteral("could not be read: ") + error.message());
        keepUnreadable(from, *stored);
        return {};
    }

    for (AccountCredentials &account : accounts) {
        account.password = storedPassword(account.keychainAccount()).value_or(QString());
        if (account.password.isEmpty())
            log(account.label() + QStringLiteral(": no password in the keychain"));
    }
    return accounts;
}

void AccountList::save(const QList<AccountCredentials> &accounts, UserDefaults &to)
{
    std::optional<KeychainError> failure;
    for (const AccountCredentials &account : accounts) {
        if (account.password.isEmpty())
            continue;
        if (!Keychain::set(account.password, account.keychainAccount()) && !failure)
            failure.emplace(account.keychainAccount(), Keychain::lastError());
    }

    QByteArray bytes;
    try {
        bytes = encodeJSONText(accounts);
    } catch (const EncodingError &error) {
        log(QStringLiteral("could not be written: ") + error.message());
        return;
    }
    if (const auto previous = to.value(key)) {
        bool readable = std::holds_alternative<QByteArray>(*previous);
        if (readable) {
            try {
                decodeList(std::get<QByteArray>(*previous));
            } catch (const DecodingError &) {
                readable = false;
            }
        }
        if (!readable)
            keepUnreadable(to, *previous);
    }
    to.setData(key, bytes);
    // The list is rarely written and worth more than a settings change: it goes to disk now.
    to.synchronize();

    if (failure)
        throw *failure;
}

QList<AccountCredentials> AccountList::remove(const AccountCredentials &account, UserDefaults &from)
{
    // The list is read before the item is deleted: two accounts with the same user name and host share
    // one item, and the one that stays still needs it.
    QList<AccountCredentials> kept = load(from);
    kept.removeIf([&account](const AccountCredentials &other) { return other.id == account.id; });
    const QString item = account.keychainAccount();
    const bool shared = std::any_of(kept.cbegin(), kept.cend(),
        [&item](const AccountCredentials &other) { return other.keychainAccount() == item; });
    if (!shared)
        Keychain::remove(item);
    save(kept, from);
    return kept;
}

void AccountList::setMissingPasswordSource(PasswordSource source)
{
    missingPasswordSource = std::move(source);
}

UserDefaults &AccountList::sharedDefaults()
{
    UserDefaults *defaults = sharedStore.load();
    return defaults ? *defaults : UserDefaults::standard();
}

void AccountList::setSharedDefaults(UserDefaults *defaults)
{
    sharedStore.store(defaults);
}

} // namespace ostrel
