#include "ui/main/Fonts.h"

#include <QtGui/QGuiApplication>

namespace ostrel::Fonts {

QFont system(qreal size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // Points of 1/72 inch at the desktop's 96 logical dots per inch.
    font.setPointSizeF(size * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QFont monospacedDigits(qreal size, QFont::Weight weight)
{
    // The desktop's sans families draw digits at equal widths by default; Qt 6.4 cannot ask for it.
    return system(size, weight);
}

} // namespace ostrel::Fonts
