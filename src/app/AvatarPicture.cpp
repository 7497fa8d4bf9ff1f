/*
 * Draws one avatar into a painter, from a logo if there is a usable one and otherwise from the
 * address. A caller may pass a logo already run through fitted() for the same size and ratio, and
 * paint() then skips the scaling on each repaint.
 */
#include "app/AvatarPicture.h"

#include "core/AvatarPalette.h"

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>

namespace ostrel::AvatarPicture {

QFont initialsFont(QFont base, int size)
{
    // A picture 40 pixels square gets 16 pixel letters; the floor of 1 matters below size 3, where
    // the product truncates to 0.
    base.setPixelSize(std::max(1, int(size * 0.4)));
    base.setWeight(QFont::DemiBold);
    return base;
}

QImage fitted(const QImage &logo, int size, qreal ratio)
{
    // At size 40 and ratio 1.5 a 200 by 100 logo becomes 60 by 30 device pixels, which counts as
    // 40 by 20 when drawn.
    const int pixels = qRound(size * ratio);
    QImage scaled = logo.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

void paint(QPainter &painter, const QRectF &box, const std::optional<EmailAddress> &address, const QImage *logo,
    const QColor &text, const QFont &initials)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (logo && !logo->isNull()) {
        const qreal size = box.width();
        QPainterPath shape;
        // The half pixel inset puts the centre of the one pixel edge in the middle of a pixel, so
        // it stays sharp when the box lies on whole pixels.
        shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), size * 0.22, size * 0.22);
        painter.setClipPath(shape);
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSizeF shown = logo->deviceIndependentSize();
        const bool ready = qRound(std::max(shown.width(), shown.height())) == qRound(size)
            && qFuzzyCompare(logo->devicePixelRatio(), ratio);
        const QImage scaled = ready ? *logo : fitted(*logo, int(size), ratio);
        const QSizeF drawn = scaled.deviceIndependentSize();
        painter.drawImage(
            QPointF(box.left() + (size - drawn.width()) / 2.0, box.top() + (size - drawn.height()) / 2.0), scaled);
        // Clipping ends before the edge is stroked, or the outer half of the line would be cut
        // away.
        painter.setClipping(false);
        QColor edge = text;
        edge.setAlphaF(0.08);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        painter.restore();
        return;
    }
    const AvatarColor c = AvatarPalette::color(address ? address->email : QStringLiteral("?"));
    const QColor base = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, base.lighter(112));
    gradient.setColorAt(1, base.darker(108));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(box);
    painter.setFont(initials);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, address ? address->initials() : QStringLiteral("?"));
    painter.restore();
}

} // namespace ostrel::AvatarPicture
