/*
 * Works out where the program keeps its files and closes those places to other users. Each path
 * comes from the test root when one is set, otherwise from the XDG variable or its fallback below
 * home. The root is looked up at every call, so paths handed out earlier do not follow a change.
 * Modes are changed in one helper, which passes over links and entries of other users.
 */
#include "platform/Folders.h"

#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A relative value is ignored: XDG_DATA_HOME set to "data" still gives ".local/share" below
    // home.
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

// With the test root "/tmp/t", the data folder is "/tmp/t/data" and the environment is not
// consulted.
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
    // Home itself as the answer means there is no separate download folder, so the usual name
    // below home is used.
    if (!xdg.isEmpty() && xdg != QDir::homePath())
        return xdg;
    return QDir::homePath() + QStringLiteral("/Downloads");
}

QString Folders::privateTemporary()
{
    const QString path = caches() + QStringLiteral("/Ostrel/tmp");
    // An empty string tells the caller that the folder could not be made private.
    return makePrivateFolder(path) ? path : QString();
}

QString Folders::installedData(const QString &programFolder)
{
    return QDir::cleanPath(programFolder + u'/' + QStringLiteral(OSTREL_DATA_FROM_BINDIR));
}

namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

// Gives an entry of this user the mode, unless it is a link; true when it has the mode afterwards.
bool giveMode(const QByteArray &native, const struct stat &info, mode_t mode)
{
    // chmod follows links, so a link has to be refused first. The caller must fill `info` with
    // lstat; stat would describe the target and hide the link.
    if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // The mask includes the set-id and sticky bits, so 02700 does not pass for 0700 and is reset.
    return (info.st_mode & 07777) == mode || ::chmod(native.constData(), mode) == 0;
}

} // namespace

bool Folders::makeFolders(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty())
        return false;
    // Each missing folder from the top down, made 0700 from the start so it is never open to others.
    QStringList missing;
    QString at = clean;
    struct stat info { };
    // Climbs until something exists: for "/home/u/a/b" with only "/home/u" present, the list
    // becomes "/home/u/a", "/home/u/a/b". A path that is its own parent ends the climb.
    while (!at.isEmpty() && ::stat(QFile::encodeName(at).constData(), &info) != 0) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        // Another process may make the folder between the check and this call, so EEXIST is no
        // failure; the stat below settles whether a folder really stands there.
        if (::mkdir(QFile::encodeName(folder).constData(), folderMode) != 0 && errno != EEXIST)
            return false;
    }
    return ::stat(QFile::encodeName(clean).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Folders::makePrivateFolder(const QString &path)
{
    if (!makeFolders(path))
        return false;
    // Cleaning drops a trailing slash, with which lstat would follow a link instead of describing
    // it.
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat info { };
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && giveMode(native, info, folderMode);
}

bool Folders::makePrivateFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the call fail on an existing file, whose content stays untouched; the check
    // below then decides for old and new files alike.
    const int created = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, fileMode);
    if (created >= 0)
        ::close(created);
    struct stat info { };
    return ::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && giveMode(native, info, fileMode);
}

void Folders::makePrivateTree(const QString &path)
{
    const QByteArray top = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(top.constData(), &info) != 0)
        return;
    // A single file may be given too, as tightenProgramFiles does for the settings.
    if (!S_ISDIR(info.st_mode)) {
        giveMode(top, info, fileMode);
        return;
    }
    // A folder that is not this user's own (or a link to one) is left as it is, with what it holds.
    if (!giveMode(top, info, folderMode))
        return;
    // Hidden entries are asked for by flag, or dot files would keep their modes. Linked folders
    // are listed but not entered, as FollowSymlinks is not given.
    QDirIterator entries(
        path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QByteArray native = QFile::encodeName(entries.next());
        // An entry can vanish between the listing and this call; the rest is still handled.
        if (::lstat(native.constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            giveMode(native, info, folderMode);
        else if (S_ISREG(info.st_mode))
            giveMode(native, info, fileMode);
    }
}

void Folders::tightenProgramFiles()
{
    // The base folders are shared with other programs, so only the program's own subfolder is
    // touched.
    for (const QString &base : { applicationSupport(), logs(), caches() })
        makePrivateTree(base + QStringLiteral("/Ostrel"));
    const QDir settings(config());
    // The trailing star also takes in files whose names go on after ".json".
    for (const QString &name :
        settings.entryList({ UserDefaults::programSuite + QStringLiteral(".json*") }, QDir::Files))
        makePrivateTree(settings.filePath(name));
}

void Folders::setTestRoot(const QString &root)
{
    QMutexLocker lock(&rootMutex);
    // An empty root brings the XDG folders back.
    testRoot = root;
}

} // namespace ostrel
