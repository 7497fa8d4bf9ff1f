#pragma once
// The fonts the settings name, as this desktop has them. The defaults and the earlier product's
// settings name the Mac's families ("Helvetica", "Menlo"), which a Linux desktop seldom has: a page
// that asks for one alone is drawn in the browser's serif face, and a font menu shows nothing chosen.
// Where such a family is missing, the desktop's own sans-serif (or monospace) family stands in.

#include <QtCore/QString>

namespace ostrel::DesktopFonts {

// The family the desktop draws "sans-serif" with (through fontconfig), e.g. "DejaVu Sans"; the
// generic name itself without a QGuiApplication.
QString sansSerifFamily();
QString monospaceFamily();
// `family` when it is installed or not one of the Mac's; else the desktop's family of its kind.
QString resolved(const QString &family);

} // namespace ostrel::DesktopFonts
