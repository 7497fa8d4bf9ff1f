/*
 * Each function first checks with isSimple() whether code units can be counted directly, and
 * otherwise walks the text with Qt's grapheme boundary finder. The direct path has one special
 * case, the carriage return and line feed pair, which crlfAt() detects.
 */
#include "core/Graphemes.h"

#include <QtCore/QTextBoundaryFinder>

namespace ostrel::Graphemes {

namespace {

// Every code unit a character of its own, but for a carriage return followed by a line feed.
bool isSimple(QStringView text)
{
    for (const QChar c : text) {
        if (!standsAlone(c.unicode()))
            return false;
    }
    return true;
}

bool crlfAt(QStringView text, qsizetype index)
{
    return index > 0 && text[index] == u'\n' && text[index - 1] == u'\r';
}

} // namespace

qsizetype count(QStringView text)
{
    if (isSimple(text)) {
        qsizetype n = text.size();
        // Takes one off per pair: "a\r\nb" has four units but three characters.
        for (qsizetype i = 1; i < text.size(); ++i)
            n -= crlfAt(text, i);
        return n;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

qsizetype prefixLength(QStringView text, qsizetype n)
{
    if (n <= 0)
        return 0;
    if (isSimple(text)) {
        qsizetype seen = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Skipping the line feed before the test keeps a pair whole: for "a\r\nb" and n = 2
            // the result is 3, not 2.
            if (crlfAt(text, i))
                continue;
            if (seen == n)
                return i;
            ++seen;
        }
        return text.size();
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < n && (position = finder.toNextBoundary()) > 0)
        ++seen;
    // The finder returns -1 once the text has run out before n characters, hence the whole length.
    return position > 0 ? position : text.size();
}

qsizetype lastIndexOf(QStringView text, QChar c)
{
    if (isSimple(text))
        return text.lastIndexOf(c);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype found = -1;
    qsizetype start = 0;
    for (qsizetype end; (end = finder.toNextBoundary()) > 0; start = end) {
        if (end == start + 1 && text[start] == c)
            found = start;
    }
    return found;
}

} // namespace ostrel::Graphemes
