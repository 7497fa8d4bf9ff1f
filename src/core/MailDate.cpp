/*
 * Formats dates for display with ICU, in the locale, zone and calendar given at construction. The
 * constructor builds one formatter per style and sets them all to the same zone; afterwards every
 * stamp goes through format(), which picks the formatter and runs it under a mutex. listStamp()
 * alone compares the date with a given present moment to choose its style. A formatter that could
 * not be built stays null, and its style then gives an empty string.
 */
#include "core/MailDate.h"

#include "core/Clock.h"

#include <mutex>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace ostrel {

namespace {

// ICU's name for a Qt locale. The script is named only where it is not the language's usual one, since
// ICU's data for "en_Latn_US" would fall back to plain "en" and lose the region's patterns.
icu::Locale icuLocale(const QLocale &locale)
{
    // Qt's C locale has no language code ICU would know, so it gets ICU's POSIX locale.
    if (locale.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    QString name = QLocale::languageToCode(locale.language());
    // The script Qt assumes for this language and territory. Serbian in Serbia is usually
    // Cyrillic, so its Latin form becomes "sr_Latn_RS", while English in the United States stays
    // "en_US".
    const QLocale usual(locale.language(), locale.territory());
    if (locale.script() != QLocale::AnyScript && locale.script() != usual.script())
        name += QLatin1Char('_') + QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        name += QLatin1Char('_') + QLocale::territoryToCode(locale.territory());
    return icu::Locale(name.toLatin1().constData());
}

std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone &zone)
{
    const QByteArray id = zone.isValid() ? zone.id() : QByteArray("UTC");
    std::unique_ptr<icu::TimeZone> result(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    // createTimeZone() answers an unrecognised id with ICU's unknown zone, not with null, so the
    // result has to be compared.
    if (*result == icu::TimeZone::getUnknown()) {
        // A zone ICU does not know by name (a bare offset): keep its offset.
        const int offset = zone.isValid() ? zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) : 0;
        // Qt counts the offset in seconds and ICU in milliseconds: two hours east is 7200, passed
        // as 7200000. The offset is the one in force now and stays fixed for every date.
        result = std::make_unique<icu::SimpleTimeZone>(offset * 1000, icu::UnicodeString::fromUTF8(id.constData()));
    }
    return result;
}

// The locale's best pattern for `skeleton`; the generator is costly to make, so one serves every skeleton.
std::unique_ptr<icu::DateFormat> fromSkeleton(
    icu::DateTimePatternGenerator *generator, const char *skeleton, const icu::Locale &locale)
{
    if (!generator)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

QString toQString(const icu::UnicodeString &text)
{
    // ICU's buffer need not end in a null character, so the length is passed along; both sides
    // hold UTF-16 units, and QString copies them.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Whole days from `from` to `to` in local wall time, cut toward zero: 23 hours count as none.
qint64 wholeDays(const QDateTime &from, const QDateTime &to)
{
    // Swapping the ends makes the cut go toward zero for negative spans too.
    if (from > to)
        return -wholeDays(to, from);
    // Counts calendar days, then takes one back if the last is not complete. From Monday 18:00 to
    // Tuesday 17:00 the dates differ by 1, but Monday's time a day later is past the end, so the
    // result is 0.
    qint64 days = from.date().daysTo(to.date());
    if (days > 0 && QDateTime(from.date().addDays(days), from.time(), from.timeZone()) > to)
        --days;
    return days;
}

} // namespace

struct MailDate::Formatters {
    std::mutex mutex; // ICU formatters keep per-call state
    std::unique_ptr<icu::DateFormat> time, weekday, shortDate, dateWithYear, full, medium, month, fullDate, shortStamp;
};

MailDate::MailDate(const QLocale &locale, const QTimeZone &zone, const QCalendar &calendar)
    : m_formatters(std::make_unique<Formatters>())
    , m_zone(zone.isValid() ? zone : QTimeZone::utc())
    , m_calendar(calendar)
{
    const icu::Locale loc = icuLocale(locale);
    auto &f = *m_formatters;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    // Without a generator the skeleton styles stay null, while those made by the
    // create...Instance() calls still work.
    if (U_FAILURE(status))
        generator.reset();
    f.time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, loc));
    f.weekday = fromSkeleton(generator.get(), "EEEE", loc);
    f.shortDate = fromSkeleton(generator.get(), "dMMM", loc);
    f.dateWithYear = fromSkeleton(generator.get(), "dMMMyyyy", loc);
    f.full.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull, icu::DateFormat::kShort, loc));
    f.medium.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, loc));
    f.month = fromSkeleton(generator.get(), "MMMMyyyy", loc);
    f.fullDate.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, loc));
    f.shortStamp.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, loc));
    const std::unique_ptr<icu::TimeZone> tz = icuZone(m_zone);
    // setTimeZone() copies the zone, so one local object serves them all. A formatter missing from
    // this list would keep ICU's default zone instead of m_zone.
    for (auto *format : { &f.time, &f.weekday, &f.shortDate, &f.dateWithYear, &f.full, &f.medium, &f.month, &f.fullDate,
             &f.shortStamp }) {
        if (*format)
            (*format)->setTimeZone(*tz);
    }
}

MailDate::MailDate(const Clock &clock, const QLocale &locale)
    : MailDate(locale, clock.timeZone(), clock.calendar())
{
}

// Defaulted here, where Formatters is a complete type and can be destroyed.
MailDate::~MailDate() = default;

const MailDate &MailDate::shared()
{
    // Built on the first call, which is thread-safe for a local static; the clock's zone and
    // calendar are taken once, at that moment.
    static const MailDate formatters(Clock::system());
    return formatters;
}

QString MailDate::format(Style style, const QDateTime &date) const
{
    auto &f = *m_formatters;
    icu::DateFormat *format = nullptr;
    switch (style) {
    case Style::time:
        format = f.time.get();
        break;
    case Style::weekday:
        format = f.weekday.get();
        break;
    case Style::shortDate:
        format = f.shortDate.get();
        break;
    case Style::dateWithYear:
        format = f.dateWithYear.get();
        break;
    case Style::full:
        format = f.full.get();
        break;
    case Style::medium:
        format = f.medium.get();
        break;
    case Style::month:
        format = f.month.get();
        break;
    case Style::fullDate:
        format = f.fullDate.get();
        break;
    case Style::shortStamp:
        format = f.shortStamp.get();
        break;
    }
    if (!format || !date.isValid())
        return {};
    icu::UnicodeString text;
    {
        // One lock covers all the formatters, and only for the ICU call; the text is local to the
        // caller.
        std::lock_guard lock(f.mutex);
        // ICU takes milliseconds since the epoch and applies the formatter's own zone, so the zone
        // carried by the date does not affect the text.
        format->format(UDate(date.toMSecsSinceEpoch()), text);
    }
    return toQString(text);
}

QString MailDate::listStamp(const QDateTime &date, const QDateTime &now) const
{
    // Both moments are moved to m_zone first, so that day boundaries agree with the zone the
    // formatters print in.
    const QDateTime local = date.toTimeZone(m_zone);
    const QDateTime localNow = now.toTimeZone(m_zone);
    const QDate day = local.date();
    const QDate today = localNow.date();
    if (day == today)
        return format(Style::time, date);
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // Counts elapsed days, not dates. If now is Wednesday 10:00, last Wednesday 11:00 is 6 days
    // back and shows its weekday, while 09:00 is 7 and shows a date. A moment tomorrow but less
    // than a day ahead counts as 0; later ones are negative and show a date.
    const qint64 days = wholeDays(local, localNow);
    if (days >= 0 && days <= 6)
        return format(Style::weekday, date);
    // The year is that of m_calendar. In the Gregorian one, 20 December 2024 seen on 10 January
    // 2025 is 21 days old but gets its year.
    if (day.year(m_calendar) == today.year(m_calendar))
        return format(Style::shortDate, date);
    return format(Style::dateWithYear, date);
}

// Unlike listStamp(), this stamp and those below depend on the date alone, so their text does not
// change as time passes.
QString MailDate::headerStamp(const QDateTime &date) const
{
    return format(Style::full, date);
}

QString MailDate::mediumStamp(const QDateTime &date) const
{
    return format(Style::medium, date);
}

QString MailDate::monthTitle(const QDateTime &date) const
{
    return format(Style::month, date);
}

QString MailDate::fullDate(const QDateTime &date) const
{
    return format(Style::fullDate, date);
}

QString MailDate::shortTime(const QDateTime &date) const
{
    return format(Style::time, date);
}

QString MailDate::shortStamp(const QDateTime &date) const
{
    return format(Style::shortStamp, date);
}

} // namespace ostrel
