/*
 * Finds desktop theme icons for the symbol names the program uses, and can recolour them. A symbol
 * is first translated to a theme icon name through a fixed table; that name, then a substitute for
 * it, is looked up in the current theme. The theme set-up runs before each look-up but does its
 * work only once. There are two ways through: one prefers full-colour icons and falls back to the
 * application's own, the other prefers monochrome icons and may return a null icon, and the
 * tinting builds on the second.
 */
#include "app/SymbolIcons.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QStandardPaths>
#include <QtGui/QPainter>

namespace ostrel {

namespace {

// The table is built at the first call and shared afterwards. Several symbols may share an icon,
// as "flag" and "flag.fill" do. Most values are base names to which the look-ups add "-symbolic"
// themselves; a value that already ends so, such as "view-reveal-symbolic" for "eye", is found by
// the look-up of the name as it stands. If a symbol were listed twice, the later entry would win.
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
        { QStringLiteral("flag"), QStringLiteral("flag") },
        { QStringLiteral("flag.fill"), QStringLiteral("flag") },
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
        { QStringLiteral("at"), QStringLiteral("mail-unread") },
        { QStringLiteral("at.circle.fill"), QStringLiteral("mail-unread") },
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
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear") },
        { QStringLiteral("bell.slash"), QStringLiteral("notifications-disabled-symbolic") },
        { QStringLiteral("mappin.and.ellipse"), QStringLiteral("mark-location-symbolic") },
        { QStringLiteral("rectangle.compress.vertical"), QStringLiteral("view-restore") },
        { QStringLiteral("rectangle.expand.vertical"), QStringLiteral("view-fullscreen") },
        // The main window's sidebar, list, category bar and menus.
        { QStringLiteral("tray.2"), QStringLiteral("folder-download") },
        { QStringLiteral("tray.full.fill"), QStringLiteral("view-list") },
        { QStringLiteral("doc.text"), QStringLiteral("x-office-document") },
        { QStringLiteral("exclamationmark.circle"), QStringLiteral("emblem-important") },
        { QStringLiteral("star"), QStringLiteral("starred") },
        { QStringLiteral("checkmark"), QStringLiteral("object-select") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("checkbox-checked") },
        { QStringLiteral("line.3.horizontal.decrease"), QStringLiteral("view-list-bullet") },
        { QStringLiteral("line.3.horizontal.decrease.circle.fill"), QStringLiteral("view-list-ordered") },
        { QStringLiteral("flag.slash"), QStringLiteral("non-starred") },
        { QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal") },
        { QStringLiteral("person.fill"), QStringLiteral("avatar-default") },
        { QStringLiteral("cart.fill"), QStringLiteral("emblem-documents") },
        { QStringLiteral("text.bubble.fill"), QStringLiteral("chat-message-new") },
        { QStringLiteral("megaphone.fill"), QStringLiteral("audio-speakers") },
        { QStringLiteral("clock.fill"), QStringLiteral("alarm") },
        // The main window's commands and context menus.
        { QStringLiteral("plus.rectangle.on.folder"), QStringLiteral("folder-new") },
        { QStringLiteral("bookmark"), QStringLiteral("bookmark-new") },
        { QStringLiteral("bookmark.slash"), QStringLiteral("edit-delete") },
        { QStringLiteral("pencil"), QStringLiteral("document-edit") },
        { QStringLiteral("arrow.up.trash"), QStringLiteral("user-trash-full") },
        { QStringLiteral("info.circle"), QStringLiteral("dialog-information") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("object-select") },
        // The compose window, its format bar and its attachment chips.
        { QStringLiteral("paperplane.fill"), QStringLiteral("mail-send") },
        { QStringLiteral("tray.and.arrow.down"), QStringLiteral("document-save") },
        { QStringLiteral("macwindow"), QStringLiteral("window-new") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning") },
        { QStringLiteral("bold"), QStringLiteral("format-text-bold") },
        { QStringLiteral("italic"), QStringLiteral("format-text-italic") },
        { QStringLiteral("underline"), QStringLiteral("format-text-underline") },
        { QStringLiteral("strikethrough"), QStringLiteral("format-text-strikethrough") },
        { QStringLiteral("highlighter"), QStringLiteral("color-select-symbolic") },
        { QStringLiteral("eraser"), QStringLiteral("edit-clear-all") },
        { QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left") },
        { QStringLiteral("text.aligncenter"), QStringLiteral("format-justify-center") },
        { QStringLiteral("text.alignright"), QStringLiteral("format-justify-right") },
        { QStringLiteral("text.justify"), QStringLiteral("format-justify-fill") },
        { QStringLiteral("list.bullet"), QStringLiteral("view-list-bullet-symbolic") },
        { QStringLiteral("list.number"), QStringLiteral("view-list-ordered-symbolic") },
        { QStringLiteral("decrease.indent"), QStringLiteral("format-indent-less") },
        { QStringLiteral("increase.indent"), QStringLiteral("format-indent-more") },
        { QStringLiteral("face.smiling"), QStringLiteral("face-smile") },
        { QStringLiteral("link"), QStringLiteral("insert-link") },
        { QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic") },
        { QStringLiteral("arrow.up.circle"), QStringLiteral("go-up") },
        { QStringLiteral("photo"), QStringLiteral("image-x-generic") },
        { QStringLiteral("doc.richtext"), QStringLiteral("x-office-document") },
        { QStringLiteral("doc.zipper"), QStringLiteral("package-x-generic") },
        // The message view.
        { QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy") },
        { QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic") },
        { QStringLiteral("eye.slash"), QStringLiteral("view-conceal-symbolic") },
    };
    return names;
}

// Names some themes lack, with the nearest one they commonly have: a box for the archive, the flag of
// the emoji picker for a flag (rather than an envelope marked important).
QString nearest(const QString &name)
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("mail-inbox"), QStringLiteral("folder-download") },
        { QStringLiteral("mail-archive"), QStringLiteral("package-x-generic") },
        { QStringLiteral("flag"), QStringLiteral("emoji-flags") },
    };
    // A name without a substitute gives an empty string, which both look-up loops skip.
    return names.value(name);
}

// Window systems without a desktop theme (offscreen, bare X sessions) still find the installed one.
// Set before the first look-up: a change of the search paths drops every theme index read so far,
// and the large hicolor index would be read again.
void useTheme()
{
    // The static's initialiser is the whole set-up, so it runs at the first call only, and the
    // language makes other threads wait for it to finish.
    static const bool themed = [] {
        QStringList paths = QIcon::themeSearchPaths();
        bool added = false;
        // Each data folder can hold themes in its "icons" subfolder, /usr/share giving
        // /usr/share/icons. Folders found here go after the paths Qt already has, so those keep
        // their precedence; ones already listed or not on disk are left out.
        for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = folder + QStringLiteral("/icons");
            if (!paths.contains(icons) && QFileInfo(icons).isDir()) {
                paths << icons;
                added = true;
            }
        }
        if (added)
            QIcon::setThemeSearchPaths(paths);
        // "hicolor" is the fallback theme that others build on and holds mainly application icons,
        // so it counts as having no theme here. A theme the desktop has chosen is kept.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(themed);
}

} // namespace

// An unknown symbol gives an empty name, which the callers test for: symbolic() then returns a
// null icon and icon() the application's.
QString SymbolIcons::themeName(const QString &symbol)
{
    return table().value(symbol);
}

QIcon SymbolIcons::applicationIcon()
{
    useTheme();
    const QString program = QCoreApplication::applicationDirPath();
    // Both places are relative to the executable, so the program can be moved: one in /usr/bin
    // looks in /usr/share/icons first, then in an "icons" folder beside itself.
    for (const QString &path :
        { program + QStringLiteral("/../share/icons/hicolor/scalable/apps/com.ostrel.client.svg"),
            program + QStringLiteral("/icons/com.ostrel.client.svg") }) {
        // The first file that exists ends the search, but it serves only as the fallback: an icon
        // of this name in the theme still comes first.
        if (QFileInfo(path).isFile())
            return QIcon::fromTheme(QStringLiteral("com.ostrel.client"), QIcon(path));
    }
    return QIcon::fromTheme(QStringLiteral("com.ostrel.client"));
}

// Tries the monochrome form of a name before its full form, and both before the substitute. For
// "archivebox" the order is mail-archive-symbolic, mail-archive, package-x-generic-symbolic,
// package-x-generic. When none is found the icon is null rather than the application's, which
// tinted() relies on to return an empty pixmap.
QIcon SymbolIcons::symbolic(const QString &symbol)
{
    useTheme();
    const QString name = themeName(symbol);
    if (name.isEmpty())
        return {};
    for (const QString &candidate : { name, nearest(name) }) {
        if (candidate.isEmpty())
            continue;
        const QIcon single = QIcon::fromTheme(candidate + QStringLiteral("-symbolic"));
        if (!single.isNull())
            return single;
        const QIcon full = QIcon::fromTheme(candidate);
        if (!full.isNull())
            return full;
    }
    return {};
}

QPixmap SymbolIcons::tinted(const QString &symbol, const QSize &size, const QColor &colour, qreal ratio)
{
    const QIcon icon = symbolic(symbol);
    if (icon.isNull())
        return {};
    // The size is in logical pixels: 16 by 16 at a ratio of 2 asks for 32 by 32 device pixels.
    QPixmap pixmap = icon.pixmap(size, ratio);
    QPainter painter(&pixmap);
    // SourceIn keeps the opacity of what is already painted and replaces its colour, so a
    // half-transparent edge pixel becomes the new colour at half strength. A full-colour icon
    // therefore also comes out as a flat silhouette.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle is in device pixels while the painter counts logical ones, so at a ratio of 2
    // it reaches past the edges and is clipped; the whole pixmap is still covered.
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

// Holds four pixmaps, the normal and the disabled colour at ratios 1 and 2, so that ordinary and
// high-density screens both get a sharp one. For a symbol without an icon the pixmaps are null,
// addPixmap() ignores them and the result is a null icon.
QIcon SymbolIcons::tintedIcon(const QString &symbol, const QSize &size, const QColor &colour, const QColor &disabled)
{
    QIcon icon;
    for (const qreal ratio : { 1.0, 2.0 }) {
        icon.addPixmap(tinted(symbol, size, colour, ratio));
        // Without a disabled pixmap of its own, Qt would derive one by greying the normal one, not
        // use the colour asked for.
        icon.addPixmap(tinted(symbol, size, disabled, ratio), QIcon::Disabled);
    }
    return icon;
}

// Unlike symbolic(), this prefers the full-colour form. For "flag" it asks for flag,
// flag-symbolic, emoji-flags and emoji-flags-symbolic, in that order, and returns the first the
// theme has.
QIcon SymbolIcons::icon(const QString &symbol)
{
    useTheme();
    const QString name = themeName(symbol);
    if (name.isEmpty())
        return applicationIcon();
    for (const QString &candidate : { name, nearest(name) }) {
        if (candidate.isEmpty())
            continue;
        if (QIcon::hasThemeIcon(candidate))
            return QIcon::fromTheme(candidate);
        // Newer themes (Adwaita) ship many icons only in their symbolic form.
        const QString symbolic = candidate + QStringLiteral("-symbolic");
        if (QIcon::hasThemeIcon(symbolic))
            return QIcon::fromTheme(symbolic);
    }
    // Neither name is in the theme in either form, so the application's icon stands in, as it does
    // for an unknown symbol.
    return QIcon::fromTheme(name, applicationIcon());
}

} // namespace ostrel
