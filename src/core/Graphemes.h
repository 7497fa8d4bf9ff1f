#pragma once
// Counting and cutting text by user-perceived characters (grapheme clusters), as lists and limits
// count them. Latin text takes a path without the boundary finder.

#include <QtCore/QStringView>

namespace ostrel::Graphemes {

// The number of user-perceived characters of the text.
qsizetype count(QStringView text);
// The length in code units of the first `n` user-perceived characters; the whole length when the text
// has `n` or fewer.
qsizetype prefixLength(QStringView text, qsizetype n);
// Whether a user-perceived character starts at `index` (0 < index < size), seen from the text before it
// and the code unit at it.
bool startsAt(QStringView text, qsizetype index);

} // namespace ostrel::Graphemes
