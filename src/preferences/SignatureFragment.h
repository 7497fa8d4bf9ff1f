#pragma once
// What of a stored signature goes into a message: the HTML as it is, or, for a whole document (what a
// rich-text box of the toolkit's own once stored, with its style sheet), the inside of its body alone.

#include <QtCore/QString>

namespace ostrel {

QString signatureFragment(const QString &html);

} // namespace ostrel
