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
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("plus.circle"), QStringLiteral("list-add") },
        { QStringLiteral("minus.circle"), QStringLiteral("list-remove") },
        { QStringLiteral("lock"), QStringLiteral("changes-prevent") },
        // Settings and account setup.
        { QStringLiteral("at"), QStringLiteral("mail-send-receive") },
        { QStringLiteral("at.circle.fill"), QStringLiteral("mail-send-receive") },
        { QStringLiteral("textformat"), QStringLiteral("preferences-desktop-font") },
        { QStringLiteral("eyeglasses"), QStringLiteral("preferences-desktop-display") },
        { QStringLiteral("signature"), QStringLiteral("document-edit") },
        { QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-list") },
        { QStringLiteral("hand.raised"), QStringLiteral("preferences-system-privacy") },
        { QStringLiteral("envelope.badge.shield.half.filled"), QStringLiteral("channel-secure") },
        // Calendar, contacts and reminders windows.
        { QStringLiteral("minus"), QStringLiteral("list-remove") },
        { QStringLiteral("chevron.left"), QStringLiteral("go-previous") },
        { QStringLiteral("chevron.right"), QStringLiteral("go-next") },
        { QStringLiteral("xmark"), QStringLiteral("window-close") },
        { QStringLiteral("bell.slash"), QStringLiteral("notifications-disabled-symbolic") },
        { QStringLiteral("mappin.and.ellipse"), QStringLiteral("mark-location-symbolic") },
        { QStringLiteral("rectangle.compress.vertical"), QStringLiteral("view-restore") },
        { QStringLiteral("rectangle.expand.vertical"), QStringLiteral("view-fullscreen") },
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
    if (name.isEmpty())
        return applicationIcon();
    // Newer themes (Adwaita) ship many icons only in their symbolic form.
    const QString symbolic = name + QStringLiteral("-symbolic");
    if (!QIcon::hasThemeIcon(name) && QIcon::hasThemeIcon(symbolic))
        return QIcon::fromTheme(symbolic);
    return QIcon::fromTheme(name, applicationIcon());
}

} // namespace ostrel
