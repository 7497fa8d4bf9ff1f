#include "ui/main/FlagImages.h"

#include "app/MenuEntry.h"
#include "app/SymbolIcons.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtGui/QPixmapCache>

namespace ostrel::FlagImages {

static QPixmap render(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio);

void paintFlag(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = rect.width(), h = rect.height();
    const qreal pole = qMax(1.0, w * 0.12);
    painter.fillRect(QRectF(rect.left() + w * 0.08, rect.top(), pole, h), color);
    QPainterPath cloth;
    const qreal left = rect.left() + w * 0.08 + pole;
    cloth.moveTo(left, rect.top() + h * 0.04);
    cloth.cubicTo(left + w * 0.3, rect.top() - h * 0.06, left + w * 0.45, rect.top() + h * 0.2, rect.right(),
        rect.top() + h * 0.08);
    cloth.lineTo(rect.right(), rect.top() + h * 0.56);
    cloth.cubicTo(
        left + w * 0.45, rect.top() + h * 0.68, left + w * 0.3, rect.top() + h * 0.42, left, rect.top() + h * 0.54);
    cloth.closeSubpath();
    painter.fillPath(cloth, color);
    painter.restore();
}

QPixmap tinted(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio)
{
    // Rows draw the same few images over and over; rendering a theme's vector icon is not cheap.
    const QString key = QStringLiteral("ostrel-symbol|") + symbol + QLatin1Char('|') + color.name(QColor::HexArgb)
        + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + QString::number(devicePixelRatio);
    QPixmap made;
    if (QPixmapCache::find(key, &made))
        return made;
    made = render(symbol, color, size, devicePixelRatio);
    QPixmapCache::insert(key, made);
    return made;
}

static QPixmap render(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (symbol == QLatin1String("flag.fill")) {
        paintFlag(painter, QRectF(size * 0.12, size * 0.08, size * 0.76, size * 0.84), color);
        return pixmap;
    }
    const QIcon icon = SymbolIcons::symbolic(symbol);
    if (icon.isNull())
        return pixmap;
    icon.paint(&painter, QRect(0, 0, size, size));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, size, size), color);
    return pixmap;
}

QIcon menuImage(FlagColor color)
{
    static QHash<int, QIcon> cache;
    if (const auto found = cache.constFind(color.rawValue()); found != cache.cend())
        return *found;
    QIcon icon;
    const QColor tint = SystemColors::named(color.color(), QGuiApplication::palette());
    for (const int size : { 16, 22, 32 })
        icon.addPixmap(tinted(FlagColor::menuSymbol(), tint, size));
    cache.insert(color.rawValue(), icon);
    return icon;
}

QIcon toolbarImage(
    const QString &symbol, const std::optional<QColor> &color, qreal pointSize, const std::optional<QColor> &disabled)
{
    static QHash<QString, QIcon> cache;
    // A template is keyed by the colour it is drawn in, so that a dark palette gets light symbols.
    const QColor tint = color ? *color : QGuiApplication::palette().color(QPalette::WindowText);
    QColor dimmed = disabled.value_or(tint);
    if (dimmed == tint) {
        // Half as opaque reads as unavailable on light and dark windows alike.
        dimmed.setAlphaF(tint.alphaF() * 0.4);
    }
    const QString key = symbol + QLatin1Char('-') + tint.name(QColor::HexArgb) + QLatin1Char('-')
        + dimmed.name(QColor::HexArgb) + QLatin1Char('-') + QString::number(pointSize);
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    // A point is a device-independent pixel here; the symbol fills a square a little larger than its
    // font size, as symbols in text do.
    const int size = qMax(8, qRound(pointSize * 1.3));
    QIcon icon;
    for (const auto &[mode, ink] : { std::pair { QIcon::Normal, tint }, std::pair { QIcon::Disabled, dimmed } }) {
        icon.addPixmap(tinted(symbol, ink, size), mode);
        icon.addPixmap(tinted(symbol, ink, size * 2, 2.0), mode);
    }
    cache.insert(key, icon);
    return icon;
}

QIcon menuEntryImage(const MenuEntry &entry)
{
    if (entry.symbol.isEmpty() || SymbolIcons::themeName(entry.symbol).isEmpty())
        return {};
    const QPalette palette = QGuiApplication::palette();
    return toolbarImage(entry.symbol,
        SystemColors::named(entry.symbolColor.isEmpty() ? QStringLiteral("primary") : entry.symbolColor, palette), 13);
}

} // namespace ostrel::FlagImages
