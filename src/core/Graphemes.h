#pragma once
// Counting and cutting text by user-perceived characters (grapheme clusters), as lists and limits
// count them. Latin text takes a path without the boundary finder.

#include <QtCore/QStringView>

namespace ostrel::Graphemes {

// Whether the code unit is a user-perceived character of its own whatever stands around it (but for a
// carriage return before a line feed): below U+0300, the first combining mark, and the general
// punctuation block (dashes, quotes, the ellipsis ending a cut preview) but for the zero-width joiners,
// which join.
constexpr bool standsAlone(char16_t c)
{
    return c < 0x300 || (c >= 0x2000 && c <= 0x206f && c != 0x200c && c != 0x200d);
}

// The number of user-perceived characters of the text.
qsizetype count(QStringView text);
// The length in code units of the first `n` user-perceived characters; the whole length when the text
// has `n` or fewer.
qsizetype prefixLength(QStringView text, qsizetype n);
// Where the last user-perceived character that is `c` alone stands (a space followed by a combining
// mark is no space); -1 when there is none.
qsizetype lastIndexOf(QStringView text, QChar c);

} // namespace ostrel::Graphemes
