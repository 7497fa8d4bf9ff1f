#include "ui/main/FlagImages.h"

#include "app/MenuEntry.h"
#include "app/SymbolIcons.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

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

namespace {

// A symbol in two inks (the normal one, and the disabled one), each drawn at one or two times its size
// only when first asked for: a window's toolbar and menus hold many icons of which the first frame
// draws few, and each rendering of a theme's vector icon costs. Picks and scales as an icon of those
// four pictures would: the picture at twice the size for a request larger than the symbol, either one
// scaled down to fit a smaller request; the active mode is the normal one, the selected mode the
// normal one as the style marks a selected icon.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QString symbol, QColor normal, QColor disabled, int size)
        : m_symbol(std::move(symbol))
        , m_normal(std::move(normal))
        , m_disabled(std::move(disabled))
        , m_size(size)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const bool twice = size.width() > m_size || size.height() > m_size;
        QSize actual = QSize(m_size, m_size) * (twice ? 2 : 1);
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const bool twice = size.width() > m_size || size.height() > m_size;
        QPixmap made = tinted(m_symbol, mode == QIcon::Disabled ? m_disabled : m_normal, m_size, twice ? 2.0 : 1.0);
        const QSize actual = actualSize(size, mode, state);
        if (made.size() != actual) {
            const qreal ratio = made.devicePixelRatio();
            made = made.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            made.setDevicePixelRatio(ratio);
        }
        if (mode == QIcon::Selected) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            made = QApplication::style()->generatedIconPixmap(mode, made, &option);
        }
        return made;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return { QSize(m_size, m_size), QSize(m_size, m_size) * 2 };
    }

    QIconEngine *clone() const override { return new TintedIconEngine(m_symbol, m_normal, m_disabled, m_size); }
    QString key() const override { return QStringLiteral("ostrel-tinted"); }

private:
    QString m_symbol;
    QColor m_normal;
    QColor m_disabled;
    int m_size;
};

} // namespace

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
    const QIcon icon(new TintedIconEngine(symbol, tint, dimmed, size));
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
