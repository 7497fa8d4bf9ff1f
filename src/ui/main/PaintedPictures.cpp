#include "ui/main/PaintedPictures.h"

#include <QtCore/QStringBuilder>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

namespace ostrel {

PaintedPictures::PaintedPictures(qsizetype kilobytes)
{
    m_pictures.setMaxCost(kilobytes);
}

QString PaintedPictures::paletteKey(const QPalette &palette)
{
    return QString::number(palette.cacheKey()) % QLatin1Char('/') % QString::number(int(palette.currentColorGroup()));
}

void PaintedPictures::draw(QPainter &painter, const QRect &rect, const QColor &background, const QString &key,
    const std::function<void(QPainter &, const QRect &)> &paint)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString full = key % QChar(0x1f) % QString::number(rect.width()) % QLatin1Char('x')
        % QString::number(rect.height()) % QLatin1Char('@') % QString::number(qRound(ratio * 100));
    // Opaque and in the format of the surface painted on, the picture takes the engine's quickest way.
    const auto copy = [&](const QImage &picture) { painter.drawImage(rect.topLeft(), picture); };
    if (const QImage *picture = m_pictures.object(full)) {
        copy(*picture);
        return;
    }
    const QPaintDevice *surface = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const QImage::Format format = surface && surface->devType() == QInternal::Image
        ? static_cast<const QImage *>(surface)->format()
        : QImage::Format_ARGB32_Premultiplied;
    auto picture = std::make_unique<QImage>(rect.size() * ratio, format);
    picture->setDevicePixelRatio(ratio);
    picture->fill(background);
    {
        QPainter onPicture(picture.get());
        onPicture.setFont(painter.font());
        paint(onPicture, QRect(QPoint(0, 0), rect.size()));
    }
    copy(*picture);
    const qsizetype cost = qMax<qsizetype>(1, picture->sizeInBytes() / 1024);
    m_pictures.insert(full, picture.release(), cost);
}

} // namespace ostrel
