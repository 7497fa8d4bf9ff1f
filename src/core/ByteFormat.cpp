#include "core/ByteFormat.h"

#include <array>

namespace ostrel {

QString ByteFormat::string(std::optional<qint64> count, const QLocale &locale)
{
    if (!count)
        return {};
    if (*count == 0)
        return QStringLiteral("Zero KB");
    // Units of 1000, as file sizes are shown; kilobytes whole, megabytes with one digit, larger with two.
    static const std::array<const char *, 7> units { "bytes", "KB", "MB", "GB", "TB", "PB", "EB" };
    static const std::array<int, 7> digits { 0, 0, 1, 2, 2, 2, 2 };
    const bool negative = *count < 0;
    // Wide enough for the magnitude of the most negative count times 100.
    const __int128 magnitude = negative ? -__int128(*count) : __int128(*count);

    size_t unit = 0;
    __int128 scaled = magnitude; // the count in the unit, times 10^digits, rounded half up
    __int128 divisor = 1;
    int places = 0;
    for (; unit < units.size(); ++unit, divisor *= 1000) {
        places = digits[unit];
        __int128 factor = 1;
        for (int i = 0; i < places; ++i)
            factor *= 10;
        scaled = (magnitude * factor + divisor / 2) / divisor;
        // A count that rounds up to 1000 of a unit reads as 1 of the next one.
        if (scaled < 1000 * factor || unit + 1 == units.size())
            break;
    }
    __int128 factor = 1;
    for (int i = 0; i < places; ++i)
        factor *= 10;
    const qint64 whole = qint64(scaled / factor);
    qint64 fraction = qint64(scaled % factor);
    QString number = locale.toString(whole);
    if (fraction != 0) {
        // Fraction digits without trailing zeros: 1.50 GB is shown as 1.5 GB.
        QString fractionText = QString::number(fraction).rightJustified(places, QLatin1Char('0'));
        while (fractionText.endsWith(QLatin1Char('0')))
            fractionText.chop(1);
        QString digitsText;
        for (QChar c : fractionText)
            digitsText += locale.toString(c.digitValue());
        number += locale.decimalPoint() + digitsText;
    }
    if (negative)
        number.prepend(locale.negativeSign());
    QString unitText = QLatin1String(units[unit]);
    if (unit == 0 && magnitude == 1)
        unitText = QStringLiteral("byte");
    return number + QLatin1Char(' ') + unitText;
}

} // namespace ostrel
