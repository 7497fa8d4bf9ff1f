#pragma once
// The images of the colour flags and toolbar symbols: a symbol drawn in one colour (not tinted by the
// toolbar), or as a template in the palette's text colour. Built once per colour or per symbol, colour
// and size, and kept for the life of the process; main thread only.

#include "core/FlagColor.h"

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <optional>

class QPainter;
class QRectF;

namespace ostrel::FlagImages {

// "flag.fill" in the colour of the flag, for the colour menus.
QIcon menuImage(FlagColor color);
// Any symbol at a point size; with a colour drawn in that colour, without one as a template.
QIcon toolbarImage(const QString &symbol, const std::optional<QColor> &color, qreal pointSize);
// The cache key of toolbarImage: the symbol, "-", the colour's name or "template", "-", the size.
QString toolbarKey(const QString &symbol, const std::optional<QColor> &color, qreal pointSize);
// A filled flag in `rect`, drawn directly (rows paint thousands of them).
void paintFlag(QPainter &painter, const QRectF &rect, const QColor &color);
// A symbol's theme icon recoloured into `color`, `size` device-independent pixels square.
QPixmap tinted(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio = 1.0);

} // namespace ostrel::FlagImages
