#include "core/DateGrouping.h"

namespace ostrel {

namespace {

constexpr const char *raws[] = { "today", "yesterday", "lastWeek", "lastMonth", "older" };
constexpr const char *titles[] = { "Today", "Yesterday", "Last Week", "Last Month", "Older" };

} // namespace

std::optional<DateGroup> DateGroup::fromRawValue(const QString &raw)
{
    for (int i = 0; i < int(std::size(raws)); ++i) {
        if (raw == QLatin1String(raws[i]))
            return DateGroup(Value(i));
    }
    return std::nullopt;
}

QString DateGroup::rawValue() const
{
    return QLatin1String(raws[m_value]);
}

QString DateGroup::title() const
{
    return QLatin1String(titles[m_value]);
}

const QList<DateGroup> &DateGroup::allCases()
{
    static const QList<DateGroup> cases { today, yesterday, lastWeek, lastMonth, older };
    return cases;
}

DateGroup DateGrouping::group(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    // Days are compared as dates in the zone, so a 23- or 25-hour day still counts as one.
    const QDate day = date.toTimeZone(zone).date();
    const QDate todayDate = now.toTimeZone(zone).date();
    if (!day.isValid() || !todayDate.isValid())
        return DateGroup::older;
    if (day >= todayDate)
        return DateGroup::today;
    const qint64 days = day.daysTo(todayDate);
    if (days < 1)
        return DateGroup::today;
    if (days == 1)
        return DateGroup::yesterday;
    if (days <= 7)
        return DateGroup::lastWeek;
    if (days <= 30)
        return DateGroup::lastMonth;
    return DateGroup::older;
}

} // namespace ostrel
