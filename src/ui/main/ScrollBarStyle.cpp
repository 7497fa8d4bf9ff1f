#include "ui/main/ScrollBarStyle.h"

#include "app/ApplicationStyle.h"

#include <QtCore/QStringBuilder>
#include <QtGui/QPainter>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOptionSlider>

namespace ostrel {

namespace {

// Qt's raster engine hands any fill or blend taller than about a hundred lines to its thread pool and
// waits for it; on a busy desktop waking those threads takes far longer than the drawing. Strips of
// fewer lines are drawn at once on the calling thread.
constexpr int stripLines = 64;

void drawInStrips(QPainter &painter, const QRect &target, const QPixmap &pixmap)
{
    const qreal ratio = pixmap.devicePixelRatio();
    const bool vertical = target.height() >= target.width();
    const int length = vertical ? target.height() : target.width();
    for (int at = 0; at < length; at += stripLines) {
        const int part = qMin(stripLines, length - at);
        const QRect into = vertical ? QRect(target.left(), target.top() + at, target.width(), part)
                                    : QRect(target.left() + at, target.top(), part, target.height());
        const QRectF from = vertical ? QRectF(0, at * ratio, pixmap.width(), part * ratio)
                                     : QRectF(at * ratio, 0, part * ratio, pixmap.height());
        painter.drawPixmap(QRectF(into), pixmap, from);
    }
}

QString cacheKey(const char *part, const QSize &size, const QStyleOptionSlider &bar, qreal ratio)
{
    const QChar gap(u'-');
    return QLatin1String("ostrel-scrollbar-") % QLatin1String(part) % gap % QString::number(size.width()) % u'x'
        % QString::number(size.height()) % gap % QString::number(uint(bar.state)) % gap
        % QString::number(uint(bar.activeSubControls)) % gap % QString::number(bar.palette.cacheKey()) % gap
        % QString::number(qRound(ratio * 100)) % gap % QString::number(int(bar.direction));
}

// The part of a key that tells where a cut-out lies.
QString rectKey(const QRect &rect)
{
    const QChar gap(u'-');
    return gap % QString::number(rect.x()) % gap % QString::number(rect.y()) % gap % QString::number(rect.width()) % gap
        % QString::number(rect.height());
}

// A picture with no see-through pixel, in a format without alpha: the engine copies it rather than
// blending it over what lies beneath.
QPixmap opaqueIfCovered(const QPixmap &pixmap)
{
    QImage image = pixmap.toImage();
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return pixmap;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return pixmap;
    }
    QPixmap opaque = QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32));
    opaque.setDevicePixelRatio(pixmap.devicePixelRatio());
    return opaque;
}

} // namespace

ScrollBarStyle::ScrollBarStyle(QStyle *base)
    : QProxyStyle(base)
{
    // Fusion draws each part of the bar on its own when asked for it alone: the groove the same
    // whatever the value, the slider the same wherever it stands. Another style may draw the bar in
    // one piece, so it is left alone.
    m_cachesParts = ApplicationStyle::isFusion(base);
}

ScrollBarStyle *ScrollBarStyle::shared()
{
    static ScrollBarStyle *style = [] {
        auto *made
            = new ScrollBarStyle(QStyleFactory::create(ApplicationStyle::desktopStyleName(*QApplication::style())));
        made->setParent(qApp);
        return made;
    }();
    return style;
}

void ScrollBarStyle::install(QAbstractScrollArea &area)
{
    QScrollBar *bar = area.verticalScrollBar();
    bar->setStyle(shared());
    // Drawn from its parts, the bar covers itself with its groove: nothing under it is painted first.
    if (shared()->m_cachesParts)
        bar->setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScrollBarStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !m_cachesParts || !bar || option->rect.isEmpty()) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // One part of the bar drawn alone on a bar of its own, then cut out where it stands.
    const auto drawn = [&](SubControl part, const QRect &cut) {
        QPixmap whole(option->rect.size() * ratio);
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::transparent);
        QStyleOptionSlider alone = *bar;
        alone.subControls = part;
        alone.rect = QRect(QPoint(0, 0), option->rect.size());
        QPainter into(&whole);
        QProxyStyle::drawComplexControl(control, &alone, &into, widget);
        into.end();
        if (cut == option->rect)
            return part == SC_ScrollBarGroove ? opaqueIfCovered(whole) : whole;
        const QRect at = cut.translated(-option->rect.topLeft());
        QPixmap piece = whole.copy(QRect(at.topLeft() * ratio, at.size() * ratio));
        piece.setDevicePixelRatio(ratio);
        return piece;
    };
    // The same, made once and then taken from the pixmap cache under `key`.
    const auto kept = [&](const QString &key, SubControl part, const QRect &cut) {
        QPixmap made;
        if (!QPixmapCache::find(key, &made)) {
            made = drawn(part, cut);
            QPixmapCache::insert(key, made);
        }
        return made;
    };
    QStyleOptionSlider rest = *bar;
    if (bar->subControls & SC_ScrollBarGroove) {
        drawInStrips(*painter, option->rect,
            kept(cacheKey("groove", option->rect.size(), *bar, ratio), SC_ScrollBarGroove, option->rect));
        rest.subControls &= ~SC_ScrollBarGroove;
    }
    const QRect slider = subControlRect(control, bar, SC_ScrollBarSlider, widget);
    const int sliderLength = bar->orientation == Qt::Vertical ? slider.height() : slider.width();
    if (bar->subControls & SC_ScrollBarSlider && sliderLength > stripLines && option->rect.contains(slider)) {
        // The style draws the slider's edge a little outside its rectangle: the cut takes a margin,
        // as far as the bar reaches, and the key where the margin was cut short.
        const QRect around = slider.adjusted(-2, -2, 2, 2) & option->rect;
        const QString key
            = cacheKey("slider", slider.size(), *bar, ratio) % rectKey(around.translated(-slider.topLeft()));
        drawInStrips(*painter, around, kept(key, SC_ScrollBarSlider, around));
        rest.subControls &= ~SC_ScrollBarSlider;
    }
    // The arrow buttons at the ends look the same wherever the slider stands. They are drawn over the
    // slider: a slider the style still has to draw takes them along.
    for (const auto &[part, name] :
        { std::pair { SC_ScrollBarSubLine, "sub" }, std::pair { SC_ScrollBarAddLine, "add" } }) {
        if (!(bar->subControls & part) || (rest.subControls & SC_ScrollBarSlider))
            continue;
        const QRect button = subControlRect(control, bar, part, widget);
        if (button.isEmpty() || !option->rect.contains(button))
            continue;
        painter->drawPixmap(
            button, kept(cacheKey(name, option->rect.size(), *bar, ratio) % rectKey(button), part, button));
        rest.subControls &= ~part;
    }
    // What is left (a part too short to cut out) is drawn by the style itself; Fusion draws nothing of
    // its own for the pages on either side of the slider, which the groove already shows.
    if (rest.subControls & (SC_ScrollBarGroove | SC_ScrollBarSlider | SC_ScrollBarSubLine | SC_ScrollBarAddLine))
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}

} // namespace ostrel
