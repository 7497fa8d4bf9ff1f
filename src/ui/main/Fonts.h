#pragma once
// Fonts in the sizes the views name: a size is in device-independent pixels, the desktop's family.

#include <QtGui/QFont>

namespace ostrel::Fonts {

QFont system(qreal size, QFont::Weight weight = QFont::Normal);
// Digits of equal width, for counts that change.
QFont monospacedDigits(qreal size, QFont::Weight weight = QFont::Normal);

} // namespace ostrel::Fonts
