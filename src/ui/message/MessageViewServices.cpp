/*
 * Supplies the desktop side of the message view as a set of replaceable functions. desktop() fills
 * the set from the helpers above it. The application list is read from the desktop's MIME caches
 * and entry files, and openWith later goes back from the chosen id to the same entry files for the
 * command to run. Both rely on the folder order of applicationFolders(), so that the menu and the
 * launch settle on the same entry.
 */
#include "ui/message/MessageViewServices.h"

#include "app/ModalDialogs.h"
#include "app/URLOpener.h"
#include "core/MailtoLink.h"
#include "platform/DesktopLaunch.h"
#include "ui/message/MessageBodyView.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSet>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFileDialog>

namespace ostrel {

namespace {

// The user's folder comes first and the system ones follow in the order of XDG_DATA_DIRS; the
// searches below stop at the first match, so an entry of the user's overrides a system entry with
// the same id.
QStringList applicationFolders()
{
    QStringList folders;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    folders << home + QStringLiteral("/applications");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

// The value of `key` in the [Desktop Entry] group of a desktop file.
QString desktopEntryValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inEntry = false;
    // The equals sign is part of the prefix, so that asking for "Name" does not match "Name[de]="
    // or "NameSuffix=". Groups other than [Desktop Entry], such as those of desktop actions, may
    // hold a Name and Exec of their own, which is why the group is tracked.
    const QString prefix = key + QLatin1Char('=');
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == u"[Desktop Entry]";
        else if (inEntry && line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

QString desktopFile(const QString &id)
{
    for (const QString &folder : applicationFolders()) {
        const QString path = folder + QLatin1Char('/') + id;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QList<DesktopApplication> applicationsFor(const QString &fileName)
{
    // MatchExtension judges by the name alone, so the file need not exist yet. Aliases are wanted
    // too, as a cache may list an application under an older name of the type.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QStringList wanted { type.name() };
    wanted += type.aliases();
    QList<DesktopApplication> found;
    QSet<QString> seen;
    for (const QString &folder : applicationFolders()) {
        QFile cache(folder + QStringLiteral("/mimeinfo.cache"));
        if (!cache.open(QIODevice::ReadOnly))
            continue;
        while (!cache.atEnd()) {
            const QString line = QString::fromUtf8(cache.readLine()).trimmed();
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals < 0 || !wanted.contains(line.left(equals)))
                continue;
            // A line "application/pdf=a.desktop;b.desktop;" yields two ids; the empty part after
            // the last semicolon is skipped. An id already seen under an alias or in an earlier
            // folder is not listed twice.
            for (const QString &id : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                const QString path = desktopFile(id);
                QString name = path.isEmpty() ? QString() : desktopEntryValue(path, QStringLiteral("Name"));
                // An id whose entry file or Name cannot be found still gets a label:
                // "org.gnome.Evince.desktop" becomes "org.gnome.Evince".
                if (name.isEmpty())
                    name = QFileInfo(id).completeBaseName();
                found.append({ id, name });
            }
        }
    }
    return found;
}

// The Exec line split into arguments as the desktop entry format quotes them, with the file put in
// place of its field codes. The file is always one argument of its own, never part of a command text.
QStringList execArguments(const QString &exec, const QString &path)
{
    QStringList words;
    QString word;
    // `started` tells an empty quoted argument from no argument: "" sets it and gives one empty
    // word, while a run of several blanks gives none. For example, app "a b" %U splits into app, a
    // b and %U.
    bool quoted = false, started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = started = true;
        } else if (c == u' ' || c == u'\t') {
            if (started)
                words << word;
            word.clear();
            started = false;
        } else {
            word += c;
            started = true;
        }
    }
    if (started)
        words << word;
    QStringList arguments;
    bool placed = false;
    for (const QString &each : std::as_const(words)) {
        // The %u and %U codes receive a file: URL, %f and %F the plain path. Splitting is finished
        // by now, so blanks or quotes in the path cannot break it into more arguments.
        if (each == u"%f" || each == u"%F" || each == u"%u" || each == u"%U") {
            arguments << (each.endsWith(u'u', Qt::CaseInsensitive) ? QUrl::fromLocalFile(path).toString() : path);
            placed = true;
        } else if (each.size() == 2 && each.startsWith(u'%')) {
            continue; // %i, %c, %k and the deprecated codes carry nothing we pass
        } else {
            QString plain = each;
            arguments << plain.replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
    }
    // A command without a file code gets the path at its end: "app --new" becomes app, --new,
    // path. An empty command stays empty; otherwise the path itself would come first and be
    // started as the program.
    if (!placed && !arguments.isEmpty())
        arguments << path;
    return arguments;
}

void revealPaths(const QList<QString> &paths)
{
    if (paths.isEmpty())
        return;
    QStringList uris;
    for (const QString &path : paths)
        uris << QUrl::fromLocalFile(path).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << uris << QString();
    // The caller waits here for up to three seconds. An error reply, which is also what a timeout
    // or an absent file manager service gives, falls back to opening the folder of the first path,
    // without a selection.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        DesktopLaunch::open(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
}

} // namespace

MessageViewServices MessageViewServices::desktop()
{
    MessageViewServices services;
    services.openLink = [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == u"mailto") {
            if (const std::optional<MailtoLink> link = MailtoLink::parse(url))
                URLOpener::shared().receive(*link);
            return;
        }
        // Mail links have returned by now, including those that did not parse. A relative link has
        // no scheme and is dropped here with the ones that must not reach the desktop.
        if (scheme.isEmpty() || scheme == u"file" || scheme == u"data" || scheme == u"javascript" || scheme == u"about"
            || scheme == u"blob" || scheme == QLatin1String(messageSchemeName))
            return;
        DesktopLaunch::open(url);
    };
    services.openFile = [](const QString &path) { return DesktopLaunch::open(QUrl::fromLocalFile(path)); };
    services.applications = applicationsFor;
    services.openWith = [](const QString &path, const DesktopApplication &application) {
        // The entry is looked up again from the id at launch. If it has gone, or has no Exec, the
        // argument list is empty and nothing is started; the check also guards first().
        const QString entry = desktopFile(application.id);
        const QStringList arguments = execArguments(desktopEntryValue(entry, QStringLiteral("Exec")), path);
        if (!arguments.isEmpty())
            DesktopLaunch::start(arguments.first(), arguments.mid(1));
    };
    services.reveal = revealPaths;
    services.chooseSaveFile = [](const QString &name, const QString &folder, const QString &message) {
        return ModalDialogs::saveFile(nullptr, message, QDir(folder).filePath(name));
    };
    services.chooseFolder = [](const QString &folder, const QString &prompt, const QString &message) {
        return ModalDialogs::folder(nullptr, message, folder, prompt);
    };
    services.copyText = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    return services;
}

MessageViewServices &MessageViewServices::shared()
{
    // Built on the first call and returned by reference, so replacing a member changes what later
    // callers use.
    static MessageViewServices services = desktop();
    return services;
}

} // namespace ostrel
