#include "ui/main/ScrollBarStyle.h"

#include "app/ApplicationStyle.h"
#include "ui/main/PaintedPictures.h"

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

// The part of a key that tells how the bar looks as a whole: its palette, state, the part the pointer
// is on or pressing, direction and orientation.
QString stateKey(const QStyleOptionSlider &bar)
{
    const QChar gap(u'-');
    return PaintedPictures::paletteKey(bar.palette) % gap % QString::number(uint(bar.state)) % gap
        % QString::number(uint(bar.activeSubControls)) % gap % QString::number(int(bar.direction)) % gap
        % QString::number(int(bar.orientation));
}

// The key of a part of the bar in the pixmap cache.
QString cacheKey(const char *part, const QSize &size, const QStyleOptionSlider &bar, qreal ratio)
{
    const QChar gap(u'-');
    return QLatin1String("ostrel-scrollbar-") % QLatin1String(part) % gap % QString::number(size.width()) % u'x'
        % QString::number(size.height()) % gap % QString::number(qRound(ratio * 100)) % gap % stateKey(bar);
}

// The part of a key that tells where a cut-out lies.
QString rectKey(const QRect &rect)
{
    const QChar gap(u'-');
    return gap % QString::number(rect.x()) % gap % QString::number(rect.y()) % gap % QString::number(rect.width()) % gap
        % QString::number(rect.height());
}

} // namespace

ScrollBarStyle::ScrollBarStyle(QStyle *base)
    : QProxyStyle(base)
    , m_pictures(std::make_unique<PaintedPictures>(1024))
{
    // Fusion draws each part of the bar on its own when asked for it alone: the groove the same
    // whatever the value, the slider the same wherever it stands. Another style may draw the bar in
    // one piece, so it is left alone.
    m_cachesParts = ApplicationStyle::isFusion(base);
}

ScrollBarStyle::~ScrollBarStyle() = default;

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
    // The whole bar is kept as a picture for each place of its slider: a list shown again, or scrolled
    // back, copies it in one go. The groove covers the bar, so the picture is opaque over the bar's own
    // colour.
    const QChar gap(u'-');
    const QString key = QLatin1String("bar") % gap % stateKey(*bar) % gap
        % rectKey(subControlRect(control, bar, SC_ScrollBarSlider, widget)) % gap
        % QString::number(uint(bar->subControls));
    m_pictures->draw(*painter, option->rect, bar->palette.color(QPalette::Window), key,
        [&](QPainter &onPicture, const QRect &at) {
            QStyleOptionSlider moved = *bar;
            moved.rect = at;
            drawParts(moved, &onPicture, widget);
        });
}

void ScrollBarStyle::drawParts(const QStyleOptionSlider &bar, QPainter *painter, const QWidget *widget) const
{
    const ComplexControl control = CC_ScrollBar;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // One part of the bar drawn alone on a bar of its own, then cut out where it stands.
    const auto drawn = [&](SubControl part, const QRect &cut) {
        QPixmap whole(bar.rect.size() * ratio);
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::transparent);
        QStyleOptionSlider alone = bar;
        alone.subControls = part;
        alone.rect = QRect(QPoint(0, 0), bar.rect.size());
        QPainter into(&whole);
        QProxyStyle::drawComplexControl(control, &alone, &into, widget);
        into.end();
        if (cut == bar.rect)
            return whole;
        const QRect at = cut.translated(-bar.rect.topLeft());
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
    QStyleOptionSlider rest = bar;
    if (bar.subControls & SC_ScrollBarGroove) {
        // The groove is the same wherever the slider stands: a bar drawn for another place of its slider
        // copies it.
        m_pictures->draw(*painter, bar.rect, bar.palette.color(QPalette::Window),
            QLatin1String("groove-") % stateKey(bar), [&](QPainter &onPicture, const QRect &at) {
                QStyleOptionSlider alone = bar;
                alone.subControls = SC_ScrollBarGroove;
                alone.rect = at;
                QProxyStyle::drawComplexControl(control, &alone, &onPicture, widget);
            });
        rest.subControls &= ~SC_ScrollBarGroove;
    }
    const QRect slider = subControlRect(control, &bar, SC_ScrollBarSlider, widget);
    const int sliderLength = bar.orientation == Qt::Vertical ? slider.height() : slider.width();
    if (bar.subControls & SC_ScrollBarSlider && sliderLength > PaintedPictures::stripLines && bar.rect.contains(slider)) {
        // The style draws the slider's edge a little outside its rectangle: the cut takes a margin,
        // as far as the bar reaches, and the key where the margin was cut short.
        const QRect around = slider.adjusted(-2, -2, 2, 2) & bar.rect;
        const QString key
            = cacheKey("slider", slider.size(), bar, ratio) % rectKey(around.translated(-slider.topLeft()));
        PaintedPictures::drawInStrips(*painter, around.topLeft(), kept(key, SC_ScrollBarSlider, around).toImage());
        rest.subControls &= ~SC_ScrollBarSlider;
    }
    // The arrow buttons at the ends look the same wherever the slider stands. They are drawn over the
    // slider: a slider the style still has to draw takes them along.
    for (const auto &[part, name] :
        { std::pair { SC_ScrollBarSubLine, "sub" }, std::pair { SC_ScrollBarAddLine, "add" } }) {
        if (!(bar.subControls & part) || (rest.subControls & SC_ScrollBarSlider))
            continue;
        const QRect button = subControlRect(control, &bar, part, widget);
        if (button.isEmpty() || !bar.rect.contains(button))
            continue;
        painter->drawPixmap(
            button, kept(cacheKey(name, bar.rect.size(), bar, ratio) % rectKey(button), part, button));
        rest.subControls &= ~part;
    }
    // What is left (a part too short to cut out) is drawn by the style itself; Fusion draws nothing of
    // its own for the pages on either side of the slider, which the groove already shows.
    if (rest.subControls & (SC_ScrollBarGroove | SC_ScrollBarSlider | SC_ScrollBarSubLine | SC_ScrollBarAddLine))
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}

} // namespace ostrel
