/*
 * Finds a colour in three ways: fixed hues from a table, the accent from the application's
 * palette, and the greys by mixing the given palette's text colour towards its window colour. A
 * name is looked up among the hues first and then among the palette-based names. Nothing drawn
 * from a palette is kept, so a caller must ask again after a palette change.
 */
#include "ui/main/SystemColors.h"

#include <QtGui/QGuiApplication>

namespace ostrel::SystemColors {

namespace {

// Mixes each channel linearly and leaves the alpha of both inputs out, so the result is opaque.
// With black text on a white window, 0.45 gives channels of 0.45, a mid grey, while 0.85 gives a
// faint 0.85.
QColor blend(const QColor &a, const QColor &b, qreal amountOfB)
{
    return QColor::fromRgbF(a.redF() * (1 - amountOfB) + b.redF() * amountOfB,
        a.greenF() * (1 - amountOfB) + b.greenF() * amountOfB, a.blueF() * (1 - amountOfB) + b.blueF() * amountOfB);
}

} // namespace

QColor accent(const QPalette &)
{
    // The desktop's accent, not the view's: list views clear their own highlight to draw selections.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

QColor secondary(const QPalette &palette)
{
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.45);
}

QColor tertiary(const QPalette &palette)
{
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.65);
}

QColor separator(const QPalette &palette)
{
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.85);
}

QColor highlightYellow()
{
    return QColor(255, 204, 0);
}

QColor named(const QString &name, const QPalette &palette)
{
    // Built on the first call and shared afterwards; names match exactly, case included.
    static const QHash<QString, QColor> hues = {
        { QStringLiteral("red"), QColor(255, 59, 48) },
        { QStringLiteral("orange"), QColor(255, 149, 0) },
        { QStringLiteral("yellow"), QColor(255, 204, 0) },
        { QStringLiteral("green"), QColor(52, 199, 89) },
        { QStringLiteral("blue"), QColor(0, 122, 255) },
        { QStringLiteral("purple"), QColor(175, 82, 222) },
        { QStringLiteral("gray"), QColor(142, 142, 147) },
        { QStringLiteral("pink"), QColor(255, 45, 85) },
        { QStringLiteral("indigo"), QColor(88, 86, 214) },
    };
    if (const auto found = hues.constFind(name); found != hues.cend())
        return *found;
    if (name == QLatin1String("accent"))
        return accent(palette);
    if (name == QLatin1String("secondary"))
        return secondary(palette);
    if (name == QLatin1String("tertiary"))
        return tertiary(palette);
    return palette.color(QPalette::WindowText);
}

} // namespace ostrel::SystemColors
