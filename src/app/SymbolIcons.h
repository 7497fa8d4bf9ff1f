#pragma once
// The one table from the symbol names the program's views ask for to the desktop's icon theme
// (freedesktop names), with the program's own icon where the theme has none.

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

namespace ostrel {

class SymbolIcons {
public:
    // The freedesktop icon name for a symbol; empty when the table has none.
    static QString themeName(const QString &symbol);
    // The theme's icon for the symbol, else the program's own icon.
    static QIcon icon(const QString &symbol);
    // The theme's one-colour variant of the symbol, for drawing in a colour of the view's choosing; the
    // full-colour one when the theme has no such variant; a null icon when the table has no entry.
    static QIcon symbolic(const QString &symbol);
    // The one-colour variant drawn in `colour` (a full-colour icon becomes its silhouette), for icons
    // that must read on light and dark palettes alike; a null pixmap when the table has no entry.
    static QPixmap tinted(const QString &symbol, const QSize &size, const QColor &colour, qreal ratio = 2.0);
    // An icon of the symbol drawn in `colour`, and in `disabled` where its button cannot be used, at
    // single and double pixel density; redrawn by the caller when the palette changes.
    static QIcon tintedIcon(const QString &symbol, const QSize &size, const QColor &colour, const QColor &disabled);
    // The program's icon: the theme's, else the file installed with the program or in the source tree.
    static QIcon applicationIcon();
};

} // namespace ostrel
