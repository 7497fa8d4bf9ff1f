#pragma once
// Texts that must not be blank are tested with spaces and tabs trimmed from both ends; line breaks are
// text (an editor's field may hold one on purpose). What is stored stays as typed.

#include <QtCore/QString>

namespace ostrel {

inline QString trimmingBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

inline bool isBlank(const QString &text)
{
    return trimmingBlanks(text).isEmpty();
}

} // namespace ostrel
