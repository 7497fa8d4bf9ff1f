/*
 * Reads and writes date-times by fixed position. date() scans the text from left to right, insists
 * that nothing is left over, checks the ranges and only then computes the seconds since 1970;
 * string() goes the other way from the UTC fields. decodeDate() and encodeDate() wrap the two for
 * JSON and turn their empty results into exceptions.
 */
#include "core/JMAPCoder.h"

#include "core/DecodingError.h"
#include "core/JSON.h"

namespace ostrel::JMAPCoder {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar arithmetic).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so 399 is taken off first to round down: January of year 0
    // becomes year -1 and era -1.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. For 1970-01-01, era is 4 and doe is 135080, so 584388 +
    // 135080 - 719468 gives 0.
    return era * 146097 + qint64(doe) - 719468;
}

bool isLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; date() tests it before calling.
int daysInMonth(int y, int m)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// A cursor over the text. digits() and literal() move it only on success; fraction() may have
// moved it when it fails, so the caller has to give up then.
class Scanner {
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    {
    }

    // Exactly `count` decimal digits.
    bool digits(int count, int &value)
    {
        if (m_pos + count > m_text.size())
            return false;
        value = 0;
        for (int i = 0; i < count; ++i) {
            const char16_t c = m_text[m_pos + i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        m_pos += count;
        return true;
    }
    bool literal(char16_t c)
    {
        if (m_pos < m_text.size() && m_text[m_pos].unicode() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool peek(char16_t c) const { return m_pos < m_text.size() && m_text[m_pos].unicode() == c; }
    bool atEnd() const { return m_pos == m_text.size(); }
    // One or more fraction digits; the milliseconds of the first three.
    bool fraction(int &milliseconds)
    {
        int count = 0;
        milliseconds = 0;
        while (m_pos < m_text.size()) {
            const char16_t c = m_text[m_pos].unicode();
            if (c < u'0' || c > u'9')
                break;
            // Later digits are consumed but dropped, so .1239 gives 123 without rounding.
            if (count < 3)
                milliseconds = milliseconds * 10 + (c - u'0');
            ++count;
            ++m_pos;
        }
        if (count == 0 || count > 9)
            return false;
        // Scales short fractions up: .5 is read as 5 and becomes 500.
        for (int i = count; i < 3; ++i)
            milliseconds *= 10;
        return true;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Fills the field from its right end, padding with zeros (5 at width 2 gives "05"), and moves the
// caller's cursor past it.
void put(char16_t *&out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

} // namespace

std::optional<QDateTime> date(QStringView text)
{
    Scanner s(text);
    int year, month, day, hour, minute, second;
    if (!s.digits(4, year) || !s.literal(u'-') || !s.digits(2, month) || !s.literal(u'-') || !s.digits(2, day)
        || !s.literal(u'T') || !s.digits(2, hour) || !s.literal(u':') || !s.digits(2, minute) || !s.literal(u':')
        || !s.digits(2, second))
        return std::nullopt;
    int milliseconds = 0;
    if (s.literal(u'.') && !s.fraction(milliseconds))
        return std::nullopt;
    int offsetMinutes = 0;
    if (!s.literal(u'Z')) {
        // Looked at before literal() consumes the sign.
        const bool negative = s.peek(u'-');
        if (!s.literal(u'+') && !s.literal(u'-'))
            return std::nullopt;
        int offsetHours, offsetMins;
        if (!s.digits(2, offsetHours) || !s.literal(u':') || !s.digits(2, offsetMins) || offsetHours > 23
            || offsetMins > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: -05:30 is -330.
        offsetMinutes = (offsetHours * 60 + offsetMins) * (negative ? -1 : 1);
    }
    if (!s.atEnd())
        return std::nullopt;
    // The month test comes before daysInMonth() on purpose. A leap second, written as 60, is
    // refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The offset is subtracted to reach UTC: 09:30 at +02:00 is 07:30Z.
    const qint64 seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60
        + second - qint64(offsetMinutes) * 60;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + milliseconds, Qt::UTC);
}

QString string(const QDateTime &from)
{
    if (!from.isValid())
        return QString();
    const QDateTime utc = from.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    if (d.year() < 0 || d.year() > 9999)
        return utc.toString(Qt::ISODate); // outside the four-digit years; never met in mail
    // The text is always 20 units long, and the writes below must fill every one, since the buffer
    // starts uninitialised.
    QString result(20, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    put(out, d.year(), 4);
    *out++ = u'-';
    put(out, d.month(), 2);
    *out++ = u'-';
    put(out, d.day(), 2);
    *out++ = u'T';
    put(out, t.hour(), 2);
    *out++ = u':';
    put(out, t.minute(), 2);
    *out++ = u':';
    put(out, t.second(), 2);
    *out++ = u'Z';
    return result;
}

QDateTime decodeDate(const JSON &value)
{
    if (value.type() != JSON::Type::String)
        throw DecodingError::typeMismatch(QStringLiteral("a string"), value);
    if (std::optional<QDateTime> parsed = date(value.toString()))
        return *parsed;
    throw DecodingError(
        DecodingError::Kind::DataCorrupted, QStringLiteral("Unparseable JMAP UTCDate: ") + value.toString());
}

JSON encodeDate(const QDateTime &date)
{
    // Without this test string() would return an empty text, which decodeDate() could not read
    // back.
    if (!date.isValid())
        throw EncodingError(QStringLiteral("An invalid date cannot be written as JSON."));
    return JSON(string(date));
}

} // namespace ostrel::JMAPCoder
