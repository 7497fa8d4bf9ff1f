#include "ui/main/BusyIndicator.h"

#include "ui/main/SystemColors.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmapCache>

namespace ostrel {

BusyIndicator::BusyIndicator(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    // Each of the twelve turns is drawn once per size, colour and pixel ratio and kept: stroking the
    // arc cost more than a whole row of the message list.
    const QColor color = SystemColors::secondary(palette());
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("ostrel-busy-%1-%2-%3-%4")
                            .arg(m_size)
                            .arg(m_angle)
                            .arg(color.rgba(), 0, 16)
                            .arg(ratio);
    QPixmap turn;
    if (!QPixmapCache::find(key, &turn)) {
        turn = QPixmap(QSize(m_size, m_size) * ratio);
        turn.setDevicePixelRatio(ratio);
        turn.fill(Qt::transparent);
        QPainter onTurn(&turn);
        onTurn.setRenderHint(QPainter::Antialiasing);
        const qreal width = qMax(1.5, m_size / 8.0);
        QPen pen(color, width);
        pen.setCapStyle(Qt::RoundCap);
        onTurn.setPen(pen);
        const QRectF circle = QRectF(0, 0, m_size, m_size).adjusted(width, width, -width, -width);
        onTurn.drawArc(circle, -m_angle * 16, 270 * 16);
        onTurn.end();
        QPixmapCache::insert(key, turn);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, turn);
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
    m_angle = (m_angle + 30) % 360;
    update();
}

} // namespace ostrel
