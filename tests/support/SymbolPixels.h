#pragma once
// Checks on how a symbol is drawn, read from its pixels.

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <cstdlib>

namespace testpixels {

// Whether `icon` is drawn in one colour, `colour`: its clearly drawn pixels all have that colour's grey.
inline bool drawnIn(const QIcon &icon, const QSize &size, const QColor &colour)
{
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) <= 100)
                continue;
            ++drawn;
            if (std::abs(qGray(pixel) - qGray(colour.rgb())) > 24)
                return false;
        }
    return drawn > 0;
}

} // namespace testpixels
