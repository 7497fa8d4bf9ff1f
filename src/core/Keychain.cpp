/*
 * Wraps a replaceable SecretStore so that its exceptions become plain results. get(), set() and
 * remove() first clear the recorded failure, then address their item through itemName(); a
 * SecretStoreError ends in logFailure(), which records the message for lastError() and logs it.
 * The store pointer and the failure text are shared between calls under one mutex.
 */
#include "core/Keychain.h"

#include "core/MailLog.h"
#include "core/StrictUtf8.h"
#include "platform/LibsecretStore.h"

#include <mutex>

namespace ostrel {

namespace {

// Guards both variables below. It is not recursive, so code holding it must not call
// setLastError() or store().
std::mutex storeMutex;
std::shared_ptr<SecretStore> currentStore;
QString lastFailure;

void setLastError(const QString &message)
{
    std::lock_guard lock(storeMutex);
    lastFailure = message;
}

void logFailure(const QString &what, const QString &account, const SecretStoreError &error)
{
    setLastError(error.message());
    MailLog::shared().write(QStringLiteral("accounts"),
        QStringLiteral("keyring: could not %1 the password of %2: %3").arg(what, account, error.message()));
}

SecretItemName itemName(const QString &account, bool withGroup = true)
{
    return { Keychain::service, account, withGroup ? Keychain::accessGroup : std::nullopt };
}

} // namespace

void Keychain::setStore(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(storeMutex);
    currentStore = std::move(store);
}

std::shared_ptr<SecretStore> Keychain::store()
{
    std::lock_guard lock(storeMutex);
    if (!currentStore)
        currentStore = std::make_shared<LibsecretStore>();
    return currentStore;
}

QString Keychain::lastError()
{
    std::lock_guard lock(storeMutex);
    return lastFailure;
}

std::optional<QString> Keychain::get(const QString &account)
{
    // This copy of the pointer keeps the store alive through the whole move, even if setStore()
    // replaces it meanwhile.
    const auto secrets = store();
    try {
        setLastError({});
        if (const auto bytes = secrets->read(itemName(account)))
            return strictUtf8(*bytes);
        // Without a group both names are the same, so a second read would only repeat the first.
        if (!accessGroup)
            return std::nullopt;
        // An item from before the group was set: move it into the group.
        const auto ungrouped = secrets->read(itemName(account, false));
        if (!ungrouped)
            return std::nullopt;
        // Decoded before anything is removed, so an item that is not UTF-8 stays where it is.
        const auto password = strictUtf8(*ungrouped);
        if (!password)
            return std::nullopt;
        // A name without the group matches the grouped item too, so the old item goes first; should the
        // grouped one then not be stored, the old one is put back rather than lost.
        secrets->remove(itemName(account, false));
        // set() catches the store's error and answers false, so control comes back here and the
        // original bytes can be written again. Its message then stays in lastError() although the
        // password is returned.
        if (!set(*password, account))
            secrets->write(itemName(account, false), *ungrouped);
        return password;
    } catch (const SecretStoreError &error) {
        logFailure(QStringLiteral("read"), account, error);
        return std::nullopt;
    }
}

bool Keychain::set(const QString &password, const QString &account)
{
    try {
        setLastError({});
        store()->write(itemName(account), password.toUtf8());
        return true;
    } catch (const SecretStoreError &error) {
        logFailure(QStringLiteral("store"), account, error);
        return false;
    }
}

bool Keychain::remove(const QString &account)
{
    try {
        setLastError({});
        return store()->remove(itemName(account));
    } catch (const SecretStoreError &error) {
        logFailure(QStringLiteral("remove"), account, error);
        return false;
    }
}

} // namespace ostrel
