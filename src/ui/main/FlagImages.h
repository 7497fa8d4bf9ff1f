#pragma once
// The images of the colour flags and toolbar symbols: a symbol drawn in one colour (not tinted by the
// toolbar), or as a template in the palette's text colour. Built once per colour or per symbol, colour
// and size: icons for the life of the process, pictures in Qt's pixmap cache; main thread only. A
// template image is drawn in the text colour of its time: views that show one make it anew when the
// palette changes.

#include "core/FlagColor.h"

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <optional>

class QPainter;
class QRectF;

namespace ostrel {
struct MenuEntry;
}

namespace ostrel::FlagImages {

// "flag.fill" in the colour of the flag, for the colour menus.
QIcon menuImage(FlagColor color);
// Any symbol at a point size; with a colour drawn in that colour, without one as a template in the
// application palette's text colour. Its disabled mode is drawn in `disabled` (a palette's disabled
// text colour), else in the same colour faded, so that a button that cannot be used looks it.
QIcon toolbarImage(const QString &symbol, const std::optional<QColor> &color, qreal pointSize,
    const std::optional<QColor> &disabled = std::nullopt);
// A menu entry's symbol in its colour, or in the menu's text colour when it names none; no image for a
// symbol the theme table lacks (rather than the program's own icon). For MenuBuilder::fill.
QIcon menuEntryImage(const MenuEntry &entry);
// A filled flag in `rect`, drawn directly (rows paint thousands of them).
void paintFlag(QPainter &painter, const QRectF &rect, const QColor &color);
// A symbol's theme icon recoloured into `color`, `size` device-independent pixels square.
QPixmap tinted(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio = 1.0);

} // namespace ostrel::FlagImages
