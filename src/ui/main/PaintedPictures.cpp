#include "ui/main/PaintedPictures.h"

#include <QtCore/QStringBuilder>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel {

namespace {

// A copy of fewer bytes is made with plain stores: a part of a row scrolled into view, say, lands on
// lines that are likely still in the cache, and the next scroll reads them again.
constexpr qsizetype streamedBytes = 48 * 1024;

// Copies one line with stores that go straight to memory. The window's pixels under a list of rows are
// rarely in the cache when a mailbox is selected; a plain copy first reads every line of them from
// memory only to overwrite it, which doubles the traffic of what is a copy bound by the memory's speed.
void streamLine(uchar *to, const uchar *from, qsizetype bytes)
{
#if defined(__SSE2__)
    const qsizetype head = qMin(bytes, qsizetype((64 - (quintptr(to) & 63)) & 63));
    std::memcpy(to, from, size_t(head));
    to += head;
    from += head;
    bytes -= head;
    for (; bytes >= 64; bytes -= 64, to += 64, from += 64) {
        const auto *in = reinterpret_cast<const __m128i *>(from);
        auto *out = reinterpret_cast<__m128i *>(to);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2),
                      d = _mm_loadu_si128(in + 3);
        _mm_stream_si128(out, a);
        _mm_stream_si128(out + 1, b);
        _mm_stream_si128(out + 2, c);
        _mm_stream_si128(out + 3, d);
    }
#endif
    std::memcpy(to, from, size_t(bytes));
}

// Copies an opaque picture into the image the painter draws on, when that is exactly what drawing it
// would do: a raster surface in the picture's format, the picture landing pixel for pixel (moved, or
// scaled by the surface's own pixel ratio), fully opaque painting, and the painter's and the system's
// clips honoured. False, having changed nothing, when any of that does not hold.
bool copiedStraight(QPainter &painter, const QRect &rect, const QImage &picture)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *surface = static_cast<QImage *>(device);
    if (surface->format() != picture.format() || surface->depth() != 32 || !surface->isDetached()
        || painter.opacity() != 1.0
        || (painter.compositionMode() != QPainter::CompositionMode_SourceOver
            && painter.compositionMode() != QPainter::CompositionMode_Source))
        return false;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale)
        return false;
    const QRectF landing = toDevice.mapRect(QRectF(QPointF(rect.topLeft()), picture.deviceIndependentSize()));
    const QRect at = landing.toAlignedRect();
    if (QRectF(at) != landing || at.size() != picture.size())
        return false;
    QRegion region = QRegion(at) & QRect(QPoint(0, 0), surface->size());
    if (const QRegion system = engine->systemClip(); !system.isEmpty())
        region &= system;
    if (painter.hasClipping())
        region &= toDevice.map(painter.clipRegion());
    qsizetype copied = 0;
    for (const QRect &part : region)
        copied += qsizetype(part.width()) * part.height() * 4;
    const bool streamed = copied >= streamedBytes;
    uchar *const to = const_cast<uchar *>(surface->constBits());
    const qsizetype toLine = surface->bytesPerLine();
    for (const QRect &part : region) {
        const qsizetype bytes = qsizetype(part.width()) * 4;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            uchar *line = to + y * toLine + qsizetype(part.left()) * 4;
            const uchar *from = picture.constScanLine(y - at.top()) + qsizetype(part.left() - at.left()) * 4;
            if (streamed)
                streamLine(line, from, bytes);
            else
                std::memcpy(line, from, size_t(bytes));
        }
    }
#if defined(__SSE2__)
    // The streamed lines are in memory before anyone, another thread showing the window included, reads them.
    if (streamed)
        _mm_sfence();
#endif
    return true;
}

} // namespace

void PaintedPictures::drawInStrips(QPainter &painter, const QPoint &at, const QImage &image)
{
    const QSize size = image.deviceIndependentSize().toSize();
    const bool vertical = size.height() >= size.width();
    const int length = vertical ? size.height() : size.width();
    if (length <= stripLines) {
        painter.drawImage(at, image);
        return;
    }
    const qreal ratio = image.devicePixelRatio();
    for (int from = 0; from < length; from += stripLines) {
        const int part = qMin(stripLines, length - from);
        const QRect into = vertical ? QRect(at.x(), at.y() + from, size.width(), part)
                                    : QRect(at.x() + from, at.y(), part, size.height());
        const QRectF source = vertical ? QRectF(0, from * ratio, image.width(), part * ratio)
                                       : QRectF(from * ratio, 0, part * ratio, image.height());
        painter.drawImage(QRectF(into), image, source);
    }
}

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
    // Opaque and in the format of the surface painted on, the picture is copied straight into it.
    const auto copy = [&](const Picture &picture) {
        if (!picture.opaque || !copiedStraight(painter, rect, picture.image))
            drawInStrips(painter, rect.topLeft(), picture.image);
    };
    if (const Picture *picture = m_pictures.object(full)) {
        copy(*picture);
        return;
    }
    const QPaintDevice *surface = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const QImage::Format format = surface && surface->devType() == QInternal::Image
        ? static_cast<const QImage *>(surface)->format()
        : QImage::Format_ARGB32_Premultiplied;
    auto picture = std::make_unique<Picture>();
    picture->image = QImage(rect.size() * ratio, format);
    picture->image.setDevicePixelRatio(ratio);
    picture->image.fill(background);
    picture->opaque = !picture->image.hasAlphaChannel() || background.alpha() == 255;
    {
        QPainter onPicture(&picture->image);
        onPicture.setFont(painter.font());
        paint(onPicture, QRect(QPoint(0, 0), rect.size()));
    }
    copy(*picture);
    const qsizetype cost = qMax<qsizetype>(1, picture->image.sizeInBytes() / 1024);
    m_pictures.insert(full, picture.release(), cost);
}

} // namespace ostrel
