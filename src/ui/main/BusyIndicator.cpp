/*
 * Draws a three-quarter arc at the current angle; showing the widget starts a timer whose ticks
 * advance that angle and ask for a repaint, and hiding it stops the timer.
 */
#include "ui/main/BusyIndicator.h"

#include "ui/main/SystemColors.h"

#include <QtGui/QPainter>

namespace ostrel {

BusyIndicator::BusyIndicator(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = qMax(1.5, m_size / 8.0);
    QPen pen(SystemColors::secondary(palette()), width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF circle = QRectF(rect()).adjusted(width, width, -width, -width);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
    // makes the arc turn clockwise.
    painter.drawArc(circle, -m_angle * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *)
{
    m_timer.start(50, this);
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

void BusyIndicator::timerEvent(QTimerEvent *)
{
    // Twelve 50 ms steps make one turn, about 0.6 seconds.
    m_angle = (m_angle + 30) % 360;
    update();
}

} // namespace ostrel
