#pragma once
// The desktop's standard colours by the names the views give them ("red", "blue", "secondary", ...).
// The named hues are fixed; "accent", "secondary" and "tertiary" follow the palette, so dark mode works.

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPalette>

namespace ostrel::SystemColors {

// An unknown name gives the palette's text colour.
QColor named(const QString &name, const QPalette &palette);
QColor accent(const QPalette &palette);
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
// Thin lines between areas: a faint mix of the text and the window colour.
QColor separator(const QPalette &palette);
// The system yellow of search highlights.
QColor highlightYellow();

} // namespace ostrel::SystemColors
