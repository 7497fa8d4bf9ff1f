#include "core/DateGrouping.h"

namespace ostrel {

namespace {

constexpr const char *raws[] = { "today", "yesterday", "lastWeek", "lastMonth", "older" };
constexpr const char *titles[] = { "Today", "Yesterday", "Last Week", "Last Month", "Older" };

// Whether the zone sets its clocks back over a midnight between the two instants: a later instant
// then falls on an earlier day.
bool setsDayBack(const QTimeZone &zone, const QDateTime &from, const QDateTime &to)
{
    if (!zone.hasTransitions())
        return false;
    for (const QTimeZone::OffsetData &change : zone.transitions(from, to)) {
        const QDateTime before = change.atUtc.addMSecs(-1);
        const int offsetBefore = zone.offsetFromUtc(before);
        if (change.offsetFromUtc < offsetBefore
            && change.atUtc.addSecs(change.offsetFromUtc).date() < before.addSecs(offsetBefore).date())
            return true;
    }
    return false;
}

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

DateGrouping::Grouper::Grouper(const QDateTime &now, const QTimeZone &zone)
    : m_now(now)
    , m_zone(zone)
{
    const QDate today = now.toTimeZone(zone).date();
    if (!today.isValid())
        return;
    const QDate days[] = { today, today.addDays(-1), today.addDays(-7), today.addDays(-30) };
    for (size_t i = 0; i < std::size(days); ++i) {
        const QDateTime start = days[i].startOfDay(zone);
        if (!start.isValid())
            return;
        m_starts[i] = start.toMSecsSinceEpoch();
    }
    // A day later than these (rows dated ahead), and days before them: a clock set back by up to a day
    // there could still move a date across one of the starts.
    m_byInstant = !setsDayBack(zone, days[3].addDays(-2).startOfDay(zone), now.addDays(2));
}

DateGroup DateGrouping::Grouper::operator()(const QDateTime &date) const
{
    if (!m_byInstant)
        return group(date, m_now, m_zone);
    if (!date.isValid())
        return DateGroup::older;
    const qint64 instant = date.toMSecsSinceEpoch();
    if (instant >= m_starts[0])
        return DateGroup::today;
    if (instant >= m_starts[1])
        return DateGroup::yesterday;
    if (instant >= m_starts[2])
        return DateGroup::lastWeek;
    if (instant >= m_starts[3])
        return DateGroup::lastMonth;
    return DateGroup::older;
}

} // namespace ostrel
