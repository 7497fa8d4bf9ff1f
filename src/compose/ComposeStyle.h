#pragma once
// The compose font (from "compose.fontName" and "compose.fontSize") as the editor's HTML writes it.

#include <QtCore/QString>

namespace ostrel {

struct ComposeStyle {
    QString fontName;
    double fontSize = 14; // points

    // "font-family: '<name>'; font-size: <whole size>px;"; the name is not escaped.
    QString css() const;
    // One empty line in this font (a div holding a line break); `count` of them when it is 2 or more.
    QString blankLines(int count) const;

    friend bool operator==(const ComposeStyle &, const ComposeStyle &) = default;
};

size_t qHash(const ComposeStyle &style, size_t seed = 0);

} // namespace ostrel
