#pragma once
// Wall-clock times of a time zone as points in time, across daylight-saving changes: a time that
// occurs twice is its first occurrence, and one that a change skips moves to the next minute that
// exists, so an event written at such a time is kept rather than dropped.

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>
#include <QtCore/QTimeZone>
#include <functional>

namespace ostrel {

class LocalTime {
public:
    LocalTime() = delete;

    // A zone as its offset from UTC, in seconds, at each point in time (a zone of the system's
    // database, or one an iCalendar file defines).
    using Offset = std::function<int(const QDateTime &utc)>;

    // The point in time (UTC) at which `zone` shows `date` and `time`; invalid when the date or time
    // is, or when no minute within two days after it exists.
    static QDateTime existing(QDate date, QTime time, const QTimeZone &zone);
    static QDateTime existing(QDate date, QTime time, const Offset &offsetAt);
};

} // namespace ostrel
