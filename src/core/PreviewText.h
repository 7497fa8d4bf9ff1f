#pragma once
// The one-line preview under a message in the list: made from its HTML or plain-text body with markup,
// links and invisible characters taken out, cut to a limit of user-perceived characters. Pure text
// operations, callable from any thread; they run on every listed message, so each is a few linear
// passes with no pattern engine and no allocation per character.

#include "core/Email.h"

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <optional>

namespace ostrel::PreviewText {

inline constexpr int defaultLimit = 260;
// A preview of fewer user-perceived characters than this (the ellipsis included) is none.
inline constexpr int minimumLength = 12;

// From the first HTML body part when that gives a long enough preview, else from the first text body
// part; none when neither does.
std::optional<QString> make(const Email &from, int limit = defaultLimit);

// Head, style, script, title and noscript elements and comments go with their content (an unclosed one
// takes the rest of the text), an opened tag left at the end is cut off, the tags of elements that
// stay in the line of their text (a, span, b, em, font and the like) go without a trace so that the
// text joins as it shows, and every other tag becomes a space; then entities are read and the text
// finished.
QString fromHTML(QStringView html, int limit = defaultLimit);
QString fromPlainText(QStringView text, int limit = defaultLimit);

// The 25 named entities of the table, each applied in turn in any letter case, then numeric references
// (decimal, or hexadecimal after a lower-case x). A reference that names no Unicode scalar, or U+0000,
// becomes a space, so no NUL reaches the list or the cache.
QString decodeEntities(QStringView text);

// Links taken out, invisible and separator characters turned into spaces or dropped, white space runs
// made one space and trimmed; a text longer than the limit is cut at its last space within the limit
// (else at the limit) and ends with "…".
QString finish(QStringView text, int limit);

// The same steps as fromHTML, decodeEntities, the tag replacement of fromHTML and finish, done one
// whole-text pass per kind of element, per table row and per tag pattern, and finishing the whole text
// before the cut. Slow; the single-pass forms above fall back to the steps on input where one step's
// output could feed another, and the checks compare each pair.
namespace stepwise {
QString fromHTML(QStringView html, int limit = defaultLimit);
QString decodeEntities(QStringView text);
QString replaceTags(QStringView text);
QString finish(QStringView text, int limit);
} // namespace stepwise

} // namespace ostrel::PreviewText
