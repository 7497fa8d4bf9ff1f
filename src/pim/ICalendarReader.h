#pragma once
// Reads the events of iCalendar files (RFC 5545) through libical: one event per occurrence in a range,
// repeating events expanded, times in the event's own zone (the system's zone database, else the
// file's VTIMEZONE), floating times and dates in the user's zone. A start that a daylight-saving change
// skips moves to the next minute that exists. One reader serves many files and keeps the zones it has
// looked up; it is not shared between threads.

#include "pim/CalendarEvent.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

namespace ostrel {

class ICalendarReader {
public:
    // Steps of one repeat rule, and occurrences near the range, taken at most from a file; the rest of
    // the rule is dropped, so a hostile rule (every second since the year 125) costs a bounded time.
    static constexpr int stepLimit = 200000;
    static constexpr int occurrenceLimit = 10000;

    explicit ICalendarReader(QTimeZone local = QTimeZone::systemTimeZone());

    struct Read {
        QList<CalendarEvent> events;
        QStringList problems; // one sentence for each thing the file did wrong
    };
    // The events of one file that overlap [from, to). Each gets the id `idBase`; an occurrence of a
    // repeating event adds "@" and its start in UTC ("20260315T090000Z"), a second event of the same
    // file "#" and its position.
    Read read(const QByteArray &bytes, const QString &idBase, const QString &calendarId, const QDateTime &from,
        const QDateTime &to);

    // The zone of the system's database a TZID names: an IANA id, one behind a path prefix
    // ("/mozilla.org/20050126_1/Europe/Berlin"), or a Windows name; invalid when none.
    QTimeZone systemZone(const QString &tzid);

private:
    QTimeZone m_local;
    QHash<QString, QTimeZone> m_zones;
};

} // namespace ostrel
