/*
 * Fills a rounded rectangle and strokes its edge, taking both colours from the palette at each
 * paint.
 */
#include "ui/compose/RoundedBox.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace ostrel {

RoundedBox::RoundedBox(double radius, double edgeOpacity, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_radius(radius)
    , m_edgeOpacity(edgeOpacity)
{
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in, the 1-pixel pen covers whole pixels: a 100-wide box has its side edges
    // centred on 0.5 and 99.5.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor edge = palette().color(QPalette::Text);
    edge.setAlphaF(m_edgeOpacity);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
}

} // namespace ostrel
