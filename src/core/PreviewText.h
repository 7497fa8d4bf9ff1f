#pragma once
// The short plain-text preview shown under a message in the list, made from its decoded bodies.

#include "core/Email.h"

#include <QtCore/QString>
#include <optional>

namespace ostrel::PreviewText {

// From the first HTML body (markup, style and script removed, entities read) or, when that gives 11
// characters or fewer, from the first text body; white space runs become one space. A text longer
// than the limit is cut at the last space before it and ends with an ellipsis. Absent when neither
// body gives more than 11 characters.
std::optional<QString> make(const Email &from, int limit);

} // namespace ostrel::PreviewText
