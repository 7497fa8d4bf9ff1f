#include "pim/LocalTime.h"

#include <optional>

namespace ostrel {

namespace {

// The earliest point in time that shows `wall` (written as if it were UTC). The instants that show it
// are `wall` minus an offset the zone uses near it; offsets from a day either side cover a change
// just before or after.
std::optional<QDateTime> earliest(const QDateTime &wall, const LocalTime::Offset &offsetAt)
{
    std::optional<QDateTime> found;
    for (const qint64 around : { -86400, 0, 86400 }) {
        const QDateTime candidate = wall.addSecs(-offsetAt(wall.addSecs(around)));
        if (candidate.addSecs(offsetAt(candidate)) == wall && (!found || candidate < *found))
            found = candidate;
    }
    return found;
}

} // namespace

QDateTime LocalTime::existing(QDate date, QTime time, const QTimeZone &zone)
{
    if (!zone.isValid())
        return QDateTime();
    return existing(date, time, [&zone](const QDateTime &utc) { return zone.offsetFromUtc(utc); });
}

QDateTime LocalTime::existing(QDate date, QTime time, const Offset &offsetAt)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const QDateTime wall(date, time, QTimeZone::utc());
    if (const auto found = earliest(wall, offsetAt))
        return *found;
    // Skipped by a change: changes last hours, a whole day when a zone moved across the date line.
    const QDateTime minute = wall.addMSecs(-(wall.time().second() * 1000 + wall.time().msec()));
    for (int step = 1; step <= 48 * 60; ++step)
        if (const auto found = earliest(minute.addSecs(60 * step), offsetAt))
            return *found;
    return QDateTime();
}

} // namespace ostrel
