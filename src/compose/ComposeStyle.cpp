#include "compose/ComposeStyle.h"

#include <QtCore/QHashFunctions>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// The size's whole points. A size from a damaged settings file may be anything: converting a value
// outside the integer range (or not a number at all) would be undefined, so it is clamped first.
qint64 wholePoints(double size)
{
    if (std::isnan(size))
        return 0;
    // 2^63 is the first double past the range; every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    if (size >= limit)
        return std::numeric_limits<qint64>::max();
    if (size < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(size));
}

} // namespace

QString ComposeStyle::css() const
{
    return QLatin1String("font-family: '") + fontName + QLatin1String("'; font-size: ")
        + QString::number(wholePoints(fontSize)) + QLatin1String("px;");
}

QString ComposeStyle::blankLines(int count) const
{
    const QString line = QLatin1String("<div style=\"") + css() + QLatin1String("\"><br></div>");
    return count >= 2 ? line.repeated(count) : line;
}

size_t qHash(const ComposeStyle &style, size_t seed)
{
    return qHashMulti(seed, style.fontName, style.fontSize);
}

} // namespace ostrel
