#pragma once
// How a correspondent's picture is drawn, by the message header's avatar and by the message list's rows
// alike: the sender's logo in a rounded square with a faint edge, else a disc of the address's palette
// colour, a little lighter at the top, with its initials in white.

#include "core/EmailAddress.h"

#include <QtGui/QFont>
#include <optional>

class QColor;
class QImage;
class QPainter;
class QRectF;

namespace ostrel::AvatarPicture {

// The initials' font for a picture `size` pixels square, from the font the picture's owner uses.
QFont initialsFont(QFont base, int size);
// The logo as drawn in a picture `size` pixels square on a surface of `ratio` device pixels per pixel:
// scaled to fit, its proportions kept.
QImage fitted(const QImage &logo, int size, qreal ratio);
// Draws the picture in `box`: the logo when there is one (scaled to fit unless already fitted), else
// the initials' disc. `text` is the colour the logo's faint edge is made from.
void paint(QPainter &painter, const QRectF &box, const std::optional<EmailAddress> &address, const QImage *logo,
    const QColor &text, const QFont &initials);

} // namespace ostrel::AvatarPicture
