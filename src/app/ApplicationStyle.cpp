#include "app/ApplicationStyle.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <functional>

namespace ostrel {

namespace {

// How far from the window towards its text a dark palette's outlines lie.
constexpr qreal outlineShare = 0.3;
// Fusion takes its outline as the window colour made darker by this factor (as QColor::darker).
constexpr int fusionOutlineFactor = 140;

// Set while a mended option is being drawn: the parts a control draws through this style again are
// already mended and must not be lightened twice.
thread_local bool drawingMended = false;

bool mendsPrimitive(QStyle::PrimitiveElement element)
{
    switch (element) {
    case QStyle::PE_IndicatorCheckBox:
    case QStyle::PE_IndicatorItemViewItemCheck:
    case QStyle::PE_IndicatorRadioButton:
    case QStyle::PE_FrameLineEdit:
    case QStyle::PE_PanelButtonCommand:
    case QStyle::PE_Frame:
        return true;
    default:
        return false;
    }
}

// `palette` with a window colour from which the style derives the dark outline in every group. Only
// the options of the parts above get it: they use the window colour for their outline alone.
QPalette mended(const QPalette &palette)
{
    QPalette result = palette;
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        QPalette inGroup = palette;
        inGroup.setCurrentColorGroup(group);
        result.setColor(group, QPalette::Window, ApplicationStyle::darkOutline(inGroup).lighter(fusionOutlineFactor));
    }
    return result;
}

bool mends(const QStyleOption *option)
{
    return !drawingMended && option && ApplicationStyle::isDark(option->palette)
        && option->palette.window().style() == Qt::SolidPattern;
}

// Draws a copy of `option`, of its own kind, with the mended palette; false for a kind not known here.
template <class Option> bool drawAs(const QStyleOption *option, const std::function<void(const QStyleOption *)> &draw)
{
    const auto *typed = qstyleoption_cast<const Option *>(option);
    if (!typed)
        return false;
    Option copy = *typed;
    copy.palette = mended(typed->palette);
    drawingMended = true;
    draw(&copy);
    drawingMended = false;
    return true;
}

bool drawMended(const QStyleOption *option, const std::function<void(const QStyleOption *)> &draw)
{
    // The style reads each option as its own kind: a copy cut down to the base would lose the rest.
    switch (option->type) {
    case QStyleOption::SO_Default:
        return drawAs<QStyleOption>(option, draw);
    case QStyleOption::SO_Button:
        return drawAs<QStyleOptionButton>(option, draw);
    case QStyleOption::SO_Frame:
        return drawAs<QStyleOptionFrame>(option, draw);
    case QStyleOption::SO_ViewItem:
        return drawAs<QStyleOptionViewItem>(option, draw);
    case QStyleOptionComplex::SO_ComboBox:
        return drawAs<QStyleOptionComboBox>(option, draw);
    case QStyleOptionComplex::SO_SpinBox:
        return drawAs<QStyleOptionSpinBox>(option, draw);
    default:
        return false;
    }
}

// Scales a length in points of a 96 dpi screen to the widget's screen.
int scaled(int points, const QWidget *widget)
{
    return qRound(points * (widget ? widget->logicalDpiX() : 96) / 96.0);
}

} // namespace

ApplicationStyle::ApplicationStyle(QStyle *base)
    : QProxyStyle(base)
{
    // Only Fusion's way of deriving its outlines is known here; another style is left as it draws.
    m_mendsOutlines = isFusion(base);
}

void ApplicationStyle::install()
{
    if (qobject_cast<ApplicationStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new ApplicationStyle(QStyleFactory::create(desktopStyleName(*QApplication::style()))));
}

QString ApplicationStyle::desktopStyleName(const QStyle &style)
{
    const auto *proxy = qobject_cast<const QProxyStyle *>(&style);
    return proxy && proxy->baseStyle() ? desktopStyleName(*proxy->baseStyle()) : style.name();
}

bool ApplicationStyle::isFusion(const QStyle *style)
{
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

bool ApplicationStyle::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor ApplicationStyle::darkOutline(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window), text = palette.color(QPalette::WindowText);
    const auto towards = [](qreal from, qreal to) { return from + (to - from) * outlineShare; };
    return QColor::fromRgbF(float(towards(window.redF(), text.redF())), float(towards(window.greenF(), text.greenF())),
        float(towards(window.blueF(), text.blueF())));
}

void ApplicationStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    // A combo box's list draws its frame as a menu, which fills with the window colour.
    const bool popup = element == PE_Frame && widget && widget->inherits("QComboBoxPrivateContainer");
    if (m_mendsOutlines && mendsPrimitive(element) && !popup && mends(option)
        && drawMended(
            option, [&](const QStyleOption *copy) { QProxyStyle::drawPrimitive(element, copy, painter, widget); }))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ApplicationStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const bool framed = control == CC_ComboBox || control == CC_SpinBox;
    if (m_mendsOutlines && framed && mends(option) && drawMended(option, [&](const QStyleOption *copy) {
            QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex *>(copy), painter, widget);
        }))
        return;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void ApplicationStyle::drawControl(
    ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (!m_mendsOutlines || element != CE_MenuItem)
        return;
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item || item->menuItemType != QStyleOptionMenuItem::Separator || !isDark(item->palette))
        return;
    // Fusion's separator is a translucent shadow, lost on a dark menu: the same line again, in the
    // outline colour. It starts after a section's title, as Fusion's does, and keeps its margins.
    const int margin = qRound(5 * (widget ? widget->logicalDpiX() : 96) / 96.0);
    const int title = item->text.isEmpty() ? 0 : item->fontMetrics.horizontalAdvance(item->text) + margin;
    const bool reverse = item->direction == Qt::RightToLeft;
    const qreal y = item->rect.center().y() + 0.5;
    painter->save();
    painter->setPen(darkOutline(item->palette));
    painter->drawLine(QPointF(item->rect.left() + margin + (reverse ? 0 : title), y),
        QPointF(item->rect.right() - margin - (reverse ? title : 0), y));
    painter->restore();
}

QSize ApplicationStyle::sizeFromContents(
    ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (!m_mendsOutlines || type != CT_PushButton)
        return result;
    // Fusion leaves a long title a few pixels from the bevel: keep a clear gap at either side.
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (button && !button->text.isEmpty())
        result.setWidth(qMax(result.width(), size.width() + scaled(24, widget)));
    return result;
}

} // namespace ostrel
