/*
 * Moves the earlier product's folders, copies its settings and arranges for its passwords to be
 * fetched on demand. The first three steps act at once and do nothing where the new place is
 * already taken; the last one only registers a function that the account list calls later. A
 * folder that cannot be moved is logged, and the steps after it still run.
 */
#include "app/Migration.h"

#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/StrictUtf8.h"
#include "platform/Folders.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <syslog.h>

namespace ostrel {

namespace {

// Created at first use and shared by the setter and the writer; an empty function means syslog.
std::function<void(const QString &)> &logSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

void systemLog(const QString &line)
{
    if (logSink()) {
        logSink()(line);
        return;
    }
    // The line goes in as an argument, so a percent sign in a path is not read as a format.
    syslog(LOG_USER | LOG_NOTICE, "%s", line.toUtf8().constData());
}

bool exists(const QString &path)
{
    // A dangling link still occupies the name.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Compared as case-sensitive prefixes: a key "NSWindow" is left behind, "nsWindow" is carried.
const QStringList neverCopied = { QStringLiteral("NS"), QStringLiteral("Apple"), QStringLiteral("com.apple") };

} // namespace

void Migration::setSystemLog(std::function<void(const QString &)> sink)
{
    logSink() = std::move(sink);
}

void Migration::move(const QString &base)
{
    if (base.isEmpty())
        return;
    const QString earlier = base + u'/' + earlierFolder;
    const QString current = base + u'/' + currentFolder;
    // After a successful move the earlier folder is gone and the current one exists, so a later
    // start stops here. An existing current folder is never merged into or replaced.
    if (!exists(earlier) || exists(current))
        return;
    QString reason;
    if (!Folders::makeFolders(base))
        reason = QStringLiteral("the folder %1 could not be created").arg(base);
    else if (::rename(QFile::encodeName(earlier).constData(), QFile::encodeName(current).constData()) == 0) {
        Folders::makePrivateTree(current);
        return;
    } else
        reason = QString::fromLocal8Bit(strerror(errno));
    systemLog(QStringLiteral("Ostrel migration: could not move ") + earlier + QStringLiteral(" — ") + reason);
}

void Migration::copySettings(UserDefaults &standard, UserDefaults &earlier)
{
    // The account list marks settings as already in use; copying past this point would overwrite
    // values under the same keys.
    if (standard.contains(AccountList::key))
        return;
    // An earlier suite that does not exist, or whose file cannot be read, cannot be opened.
    if (earlier.filePath().isEmpty() ? earlier.keys().isEmpty() : !QFileInfo::exists(earlier.filePath()))
        return;
    if (!earlier.lastError().isEmpty())
        return;
    int count = 0;
    for (const QString &key : earlier.keys()) {
        if (std::any_of(neverCopied.begin(), neverCopied.end(), [&](const QString &p) { return key.startsWith(p); }))
            continue;
        // Only keys that yield a value are counted: with "AppleLocale", "theme" and "accounts" in
        // the earlier suite, the line reports 2.
        if (const auto value = earlier.value(key)) {
            standard.setValue(key, *value);
            ++count;
        }
    }
    systemLog(QStringLiteral("Ostrel migration: carried %1 preference(s) from %2").arg(count).arg(earlierService));
}

// A store that fails with an error gives the same answer as a missing item, so the caller cannot
// tell the two apart.
std::optional<QString> Migration::password(const QString &account)
{
    try {
        const auto bytes = Keychain::store()->read({ earlierService, account, std::nullopt });
        if (!bytes)
            return std::nullopt;
        return strictUtf8(*bytes);
    } catch (const SecretStoreError &) {
        return std::nullopt;
    }
}

// The password found is returned whatever became of storing it, so the account can use it in this
// session.
std::optional<QString> Migration::carryPassword(const QString &account)
{
    std::optional<QString> earlier = password(account);
    if (earlier)
        Keychain::set(*earlier, account);
    return earlier;
}

void Migration::carryPasswords()
{
    AccountList::setMissingPasswordSource(&Migration::carryPassword);
}

// The earlier suite is open only for the copy; the password step keeps a plain function and needs
// nothing from this scope.
void Migration::run(UserDefaults &standard)
{
    move(Folders::applicationSupport());
    move(Folders::logs());
    UserDefaults earlier(UserDefaults::earlierSuite);
    copySettings(standard, earlier);
    carryPasswords();
}

} // namespace ostrel
