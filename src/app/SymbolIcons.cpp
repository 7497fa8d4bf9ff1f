#include "app/SymbolIcons.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

namespace ostrel {

namespace {

const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("envelope"), QStringLiteral("mail-unread") },
        { QStringLiteral("envelope.open"), QStringLiteral("mail-read") },
        { QStringLiteral("envelope.badge"), QStringLiteral("mail-mark-unread") },
        { QStringLiteral("square.and.pencil"), QStringLiteral("mail-message-new") },
        { QStringLiteral("arrowshape.turn.up.left"), QStringLiteral("mail-reply-sender") },
        { QStringLiteral("arrowshape.turn.up.left.2"), QStringLiteral("mail-reply-all") },
        { QStringLiteral("arrowshape.turn.up.right"), QStringLiteral("mail-forward") },
        { QStringLiteral("archivebox"), QStringLiteral("mail-archive") },
        { QStringLiteral("trash"), QStringLiteral("user-trash") },
        { QStringLiteral("xmark.bin"), QStringLiteral("mail-mark-junk") },
        { QStringLiteral("flag"), QStringLiteral("mail-mark-important") },
        { QStringLiteral("flag.fill"), QStringLiteral("mail-mark-important") },
        { QStringLiteral("tray"), QStringLiteral("mail-inbox") },
        { QStringLiteral("tray.full"), QStringLiteral("mail-inbox") },
        { QStringLiteral("paperplane"), QStringLiteral("mail-send") },
        { QStringLiteral("doc"), QStringLiteral("text-x-generic") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("edit-find") },
        { QStringLiteral("gearshape"), QStringLiteral("preferences-system") },
        { QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default") },
        { QStringLiteral("person.2"), QStringLiteral("x-office-address-book") },
        { QStringLiteral("calendar"), QStringLiteral("x-office-calendar") },
        { QStringLiteral("bell"), QStringLiteral("preferences-system-notifications") },
        { QStringLiteral("paperclip"), QStringLiteral("mail-attachment") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning") },
        { QStringLiteral("questionmark.circle"), QStringLiteral("help-browser") },
        // The message view.
        { QStringLiteral("photo"), QStringLiteral("image-x-generic") },
        { QStringLiteral("doc.richtext"), QStringLiteral("x-office-document") },
        { QStringLiteral("doc.text"), QStringLiteral("text-x-generic") },
        { QStringLiteral("doc.zipper"), QStringLiteral("package-x-generic") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy") },
        { QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic") },
        { QStringLiteral("eye.slash"), QStringLiteral("view-conceal-symbolic") },
        { QStringLiteral("xmark"), QStringLiteral("window-close") },
        { QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic") },
    };
    return names;
}

} // namespace

QString SymbolIcons::themeName(const QString &symbol)
{
    return table().value(symbol);
}

QIcon SymbolIcons::applicationIcon()
{
    const QString program = QCoreApplication::applicationDirPath();
    for (const QString &path :
        { program + QStringLiteral("/../share/icons/hicolor/scalable/apps/com.ostrel.client.svg"),
            program + QStringLiteral("/icons/com.ostrel.client.svg") }) {
        if (QFileInfo(path).isFile())
            return QIcon::fromTheme(QStringLiteral("com.ostrel.client"), QIcon(path));
    }
    return QIcon::fromTheme(QStringLiteral("com.ostrel.client"));
}

QIcon SymbolIcons::icon(const QString &symbol)
{
    const QString name = themeName(symbol);
    return name.isEmpty() ? applicationIcon() : QIcon::fromTheme(name, applicationIcon());
}

} // namespace ostrel
