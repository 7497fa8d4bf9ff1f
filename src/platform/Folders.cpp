#include "platform/Folders.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>

namespace ostrel {

namespace {

QMutex rootMutex;
QString testRoot;

QString currentTestRoot()
{
    QMutexLocker lock(&rootMutex);
    return testRoot;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below home.
QString xdgFolder(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

QString pick(const char *testName, const char *variable, const char *fallback)
{
    const QString root = currentTestRoot();
    if (!root.isEmpty())
        return root + QLatin1Char('/') + QLatin1String(testName);
    return xdgFolder(variable, fallback);
}

} // namespace

QString Folders::applicationSupport() { return pick("data", "XDG_DATA_HOME", ".local/share"); }
QString Folders::logs() { return pick("state", "XDG_STATE_HOME", ".local/state"); }
QString Folders::caches() { return pick("cache", "XDG_CACHE_HOME", ".cache"); }
QString Folders::config() { return pick("config", "XDG_CONFIG_HOME", ".config"); }

QString Folders::downloads()
{
    const QString root = currentTestRoot();
    if (!root.isEmpty())
        return root + QStringLiteral("/downloads");
    const QString xdg = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!xdg.isEmpty() && xdg != QDir::homePath())
        return xdg;
    return QDir::homePath() + QStringLiteral("/Downloads");
}

QString Folders::privateTemporary()
{
    const QString path = caches() + QStringLiteral("/Ostrel/tmp");
    if (!QDir().mkpath(path))
        return {};
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QFile::setPermissions(path, owner))
        return {};
    return path;
}

void Folders::setTestRoot(const QString &root)
{
    QMutexLocker lock(&rootMutex);
    testRoot = root;
}

} // namespace ostrel
