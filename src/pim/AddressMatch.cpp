/*
 * Ranks address-book entries against the text typed in an address field and returns the best ones.
 * suggestions() turns the typed text into a query, gives each entry a rank from 0 to 5 or none,
 * and sorts by it. Both sides of a comparison must be lower-cased and composed alike: query()
 * lowers the typed text, while rank() does both for the address and the name but only composes the
 * query. No state is kept between calls.
 */
#include "pim/AddressMatch.h"

#include <QtCore/QStringView>
#include <QtCore/QTextBoundaryFinder>
#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <vector>

namespace ostrel {

namespace {

// Canonically equivalent texts (a precomposed letter, or the letter and a combining mark) compare
// equal in their composed form.
QString comparable(const QString &text)
{
    return AddressMatch::lowerCased(text).normalized(QString::NormalizationForm_C);
}

// Whether the text holds at least two user-perceived characters (an emoji of two code units is one).
bool hasTwoCharacters(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() returns the new position, or -1 once it stands at the end. "a" gives 1 and
    // then -1, so it is too short; "ab" gives 1 and then 2.
    return finder.toNextBoundary() > 0 && finder.toNextBoundary() > 0;
}

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString AddressMatch::lowerCased(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Most text needs no more room; a few letters grow when lowered (U+0130 becomes two units).
    QString result(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()),
        reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()), "", &status);
    // ICU reports the length it needs: a lone U+0130 has room for 1 unit and asks for 2. The
    // status must be reset before the second try, as ICU functions return at once when handed a
    // failing one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(length);
        status = U_ZERO_ERROR;
        length = u_strToLower(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()),
            reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()), "", &status);
    }
    if (U_FAILURE(status))
        return text.toLower();
    result.resize(length);
    return result;
}

QString AddressMatch::query(const QString &typed)
{
    qsizetype begin = 0, end = typed.size();
    while (begin < end && isHorizontalSpace(typed[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(typed[end - 1]))
        --end;
    return lowerCased(typed.mid(begin, end - begin));
}

std::optional<int> AddressMatch::rank(const QString &address, const std::optional<QString> &name, const QString &query)
{
    const QString a = comparable(address);
    const QString n = name ? comparable(*name) : QString();
    const QString q = query.normalized(QString::NormalizationForm_C);

    if (a == q)
        return 0;
    // An empty query would match any non-empty address here; suggestions() turns it away
    // beforehand.
    if (a.startsWith(q))
        return 1;

    if (const qsizetype at = q.indexOf(QLatin1Char('@')); at >= 0) {
        const QStringView queryLocal = QStringView(q).left(at);
        const QStringView queryDomain = QStringView(q).mid(at + 1);
        // The address's own "@": the first one with something before it.
        qsizetype split = 0;
        while (split < a.size() && a[split] == QLatin1Char('@'))
            ++split;
        split = a.indexOf(QLatin1Char('@'), std::max<qsizetype>(split, 1));
        if (split < 1 || split + 1 >= a.size())
            return std::nullopt;
        const QStringView local = QStringView(a).left(split);
        const QStringView domain = QStringView(a).mid(split + 1);
        // Either half of the query may be empty: "@ex" asks for the domain alone, "an@" for the
        // local part alone.
        if (!queryDomain.isEmpty() && !domain.startsWith(queryDomain))
            return std::nullopt;
        if (queryLocal.isEmpty() || local.startsWith(queryLocal))
            return 2;
        return std::nullopt;
    }

    if (n.startsWith(q))
        return 3;
    for (const QStringView word : QStringView(n).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (word.startsWith(q))
            return 4;
    if (a.contains(q) || n.contains(q))
        return 5;
    return std::nullopt;
}

QList<EmailAddress> AddressMatch::suggestions(const QList<EmailAddress> &addressBook, const QString &typed, int limit)
{
    const QString q = query(typed);
    if (limit <= 0 || !hasTwoCharacters(q))
        return {};
    struct Match {
        int rank;
        qsizetype position;
    };
    std::vector<Match> matches;
    for (qsizetype i = 0; i < addressBook.size(); ++i)
        if (const auto r = rank(addressBook[i].email, addressBook[i].name, q))
            matches.push_back({ *r, i });
    // The list is cut to the limit only after sorting, or a better match late in the book would be
    // lost.
    std::stable_sort(matches.begin(), matches.end(), [](const Match &x, const Match &y) { return x.rank < y.rank; });
    QList<EmailAddress> result;
    for (const Match &match : matches) {
        if (result.size() >= limit)
            break;
        result.append(addressBook[match.position]);
    }
    return result;
}

} // namespace ostrel
