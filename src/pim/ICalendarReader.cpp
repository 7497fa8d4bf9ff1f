/*
 * Turns iCalendar text into the events that fall in a range of time, expanding repeating ones into
 * single occurrences. read() parses the text with libical and makes two passes over each calendar:
 * the first notes which occurrences are replaced by a component of their own, the second builds
 * the events and leaves those occurrences out. The file's date-times go through a choice of zone
 * and then pointInTime(), so starts, exclusions and replacements can be compared as points in
 * time. Problems are collected as messages while reading goes on. Zones looked up are cached in
 * the reader across calls.
 */
#include "pim/ICalendarReader.h"

#include "pim/LocalTime.h"
#include "pim/MailContact.h"

#include <QtCore/QSet>
#include <algorithm>
#include <cstring>
#include <libical/ical.h>
#include <memory>
#include <mutex>

namespace ostrel {

namespace {

// Frees the whole tree. Components, properties and file-defined zones taken from it are borrowed
// pointers, valid only while the root lives.
struct ComponentFree {
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
struct IteratorFree {
    void operator()(icalrecur_iterator *iterator) const { icalrecur_iterator_free(iterator); }
};

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// The zone a date-time is written in.
struct Zone {
    // `system` is set only for Kind::system and `file` only for Kind::file. Kind::local also
    // stands for a named zone that could not be found.
    enum class Kind { local, utc, system, file } kind = Kind::local;
    QTimeZone system;
    icaltimezone *file = nullptr;
};

// A point in time of the value of `property`, read in `zone`; dates are midnight of `local`.
QDateTime pointInTime(const icaltimetype &value, const Zone &zone, const QTimeZone &local)
{
    const QDate date(value.year, value.month, value.day);
    // A date carries no zone, so `zone` is ignored and an all-day event stays on its written date
    // for the user.
    if (value.is_date)
        return LocalTime::existing(date, QTime(0, 0), local);
    const QTime time(value.hour, value.minute, value.second);
    switch (zone.kind) {
    case Zone::Kind::utc:
        return date.isValid() && time.isValid() ? QDateTime(date, time, QTimeZone::utc()) : QDateTime();
    case Zone::Kind::system:
        return LocalTime::existing(date, time, zone.system);
    case Zone::Kind::file:
        // Such a zone has no QTimeZone, so LocalTime gets a function instead, giving the offset in
        // seconds that the file's own definition has at a UTC moment.
        return LocalTime::existing(date, time, [&zone](const QDateTime &utc) {
            icaltimetype at
                = icaltime_from_timet_with_zone(time_t(utc.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
            int daylight = 0;
            return icaltimezone_get_utc_offset_of_utc_time(zone.file, &at, &daylight);
        });
    case Zone::Kind::local:
        break;
    }
    return LocalTime::existing(date, time, local);
}

// "20260315T090000Z": an occurrence's part of its event's id.
QString stamp(const QDateTime &start)
{
    // Taken to UTC first, so one moment has one stamp whatever zone it was written in. read() also
    // recognises replaced occurrences by it, so both sides must use this form.
    return start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// The range includes `from` and excludes `to`. An event from 09:00 to 10:00 is outside a range
// that begins at 10:00, while one without length at 10:00 is inside.
bool overlaps(const QDateTime &start, const QDateTime &end, const QDateTime &from, const QDateTime &to)
{
    if (start >= to)
        return false;
    return end > start ? end > from : start >= from;
}

// libical can abort the process on an error when errors are fatal. The setting is process-wide, so
// making it once is enough.
void errorsAreNotFatal()
{
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

} // namespace

ICalendarReader::ICalendarReader(QTimeZone local)
    : m_local(std::move(local))
{
    errorsAreNotFatal();
}

QTimeZone ICalendarReader::systemZone(const QString &tzid)
{
    // Failed lookups are cached too, as an invalid zone, so callers must test isValid().
    if (const auto cached = m_zones.constFind(tzid); cached != m_zones.cend())
        return *cached;
    QTimeZone zone;
    // Calendar programs write their own prefixes before the IANA name
    // ("/mozilla.org/20050126_1/Europe/Berlin"): try the name from each "/" on.
    for (QString name = tzid; !name.isEmpty();) {
        // The longest ending that names a zone wins: the example fails three times before
        // "Europe/Berlin" is left, while "America/Argentina/Buenos_Aires" is found whole, before
        // any cutting.
        if (QTimeZone::isTimeZoneIdAvailable(name.toUtf8())) {
            zone = QTimeZone(name.toUtf8());
            break;
        }
        const qsizetype slash = name.indexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        name = name.mid(slash + 1);
    }
    if (!zone.isValid()) {
        // Some programs write Windows names such as "W. Europe Standard Time"; the whole id is
        // looked up here, not a shortened one.
        const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(tzid.toUtf8());
        if (!iana.isEmpty())
            zone = QTimeZone(iana);
    }
    m_zones.insert(tzid, zone);
    return zone;
}

ICalendarReader::Read ICalendarReader::read(const QByteArray &bytes, const QString &idBase, const QString &calendarId,
    const QDateTime &from, const QDateTime &to)
{
    Read result;
    // The parser takes a string that ends at its first zero byte, so anything after one would be
    // dropped unnoticed.
    if (std::memchr(bytes.constData(), '\0', size_t(bytes.size()))) {
        result.problems.append(QStringLiteral("The file holds binary data, not iCalendar text."));
        return result;
    }
    const std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(bytes.constData()));
    if (!root) {
        result.problems.append(QStringLiteral("The file holds no iCalendar data."));
        return result;
    }
    // One calendar, or several one after the other (the parser then wraps them).
    QList<icalcomponent *> calendars;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        calendars.append(root.get());
    } else {
        for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars.append(c);
    }
    if (calendars.isEmpty()) {
        result.problems.append(QStringLiteral("The file holds no VCALENDAR."));
        return result;
    }

    // Counted across the calendars, not per calendar, so that the main events of two calendars get
    // different ids.
    int masters = 0;
    for (icalcomponent *calendar : std::as_const(calendars)) {
        // Tried in turn: a UTC value, no zone name, a zone Qt knows, the file's own definition
        // under that name. When nothing fits, the zone stays local and a problem is noted. `value`
        // is needed only for the UTC test.
        const auto zoneOf = [&](icalproperty *property, const icaltimetype &value) {
            Zone zone;
            if (icaltime_is_utc(value)) {
                zone.kind = Zone::Kind::utc;
                return zone;
            }
            icalparameter *parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
            const char *tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
            if (!tzid || !*tzid)
                return zone; // floating: the user's zone
            if (const QTimeZone system = systemZone(QString::fromUtf8(tzid)); system.isValid()) {
                zone.kind = Zone::Kind::system;
                zone.system = system;
            } else if (icaltimezone *file = icalcomponent_get_timezone(calendar, tzid)) {
                zone.kind = Zone::Kind::file;
                zone.file = file;
            } else {
                result.problems.append(QStringLiteral("The time zone %1 is not known; the user's zone is used.")
                                           .arg(QString::fromUtf8(tzid)));
            }
            return zone;
        };
        const auto timeOf = [&](icalproperty *property, const icaltimetype &value) {
            return pointInTime(value, zoneOf(property, value), m_local);
        };

        // Occurrences a separate component replaces ("RECURRENCE-ID"), by UID and start.
        QSet<QString> replaced;
        QList<icalcomponent *> events;
        // A full pass of its own, since a replacement may stand before or after the repeating
        // event in the file.
        for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            events.append(event);
            if (icalproperty *rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
                const QDateTime at = timeOf(rid, icalproperty_get_recurrenceid(rid));
                replaced.insert(text(icalcomponent_get_uid(event)) + QLatin1Char('\n') + stamp(at));
            }
        }

        for (icalcomponent *event : std::as_const(events)) {
            icalproperty *startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
            if (!startProperty) {
                result.problems.append(QStringLiteral("An event has no start and is left out."));
                continue;
            }
            const icaltimetype startValue = icalproperty_get_dtstart(startProperty);
            const QDateTime start = timeOf(startProperty, startValue);
            if (!start.isValid()) {
                result.problems.append(QStringLiteral("An event's start cannot be read; the event is left out."));
                continue;
            }
            const bool isAllDay = startValue.is_date;
            QDateTime end;
            // DTEND comes first, then DURATION; an all-day event with neither lasts one day. A
            // timed event with neither leaves `end` invalid and is given its start as end below.
            if (icalproperty *endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
                end = timeOf(endProperty, icalproperty_get_dtend(endProperty));
            } else if (icalproperty *duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
                const icaldurationtype length = icalproperty_get_duration(duration);
                // A length in whole days is counted on the calendar: one week is 7 dates on,
                // ending at the start of that day. Adding seconds would miss it by an hour when
                // the clocks change in between.
                end = isAllDay && length.is_neg == 0 && !length.hours && !length.minutes && !length.seconds
                    ? LocalTime::existing(
                        start.toTimeZone(m_local).date().addDays(length.days + 7 * length.weeks), QTime(0, 0), m_local)
                    : start.addSecs(icaldurationtype_as_int(length));
            } else if (isAllDay) {
                end = LocalTime::existing(start.toTimeZone(m_local).date().addDays(1), QTime(0, 0), m_local);
            }
            // Also covers an end before the start, so the length used for occurrences below is
            // never negative.
            if (!end.isValid() || end < start)
                end = start;

            CalendarEvent base(QString(), calendarId, QString(), text(icalcomponent_get_description(event)),
                text(icalcomponent_get_location(event)), start, end, isAllDay, std::nullopt, {});
            const char *summary = icalcomponent_get_first_property(event, ICAL_SUMMARY_PROPERTY)
                ? icalcomponent_get_summary(event)
                : nullptr;
            base.title = summary ? QString::fromUtf8(summary) : QStringLiteral("(no title)");
            if (icalproperty *organizer = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY)) {
                icalparameter *cn = icalproperty_get_first_parameter(organizer, ICAL_CN_PARAMETER);
                if (cn && icalparameter_get_cn(cn))
                    base.organizer = QString::fromUtf8(icalparameter_get_cn(cn));
            }
            for (icalproperty *attendee = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); attendee;
                 attendee = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
                icalparameter *cn = icalproperty_get_first_parameter(attendee, ICAL_CN_PARAMETER);
                if (cn && icalparameter_get_cn(cn))
                    base.participants.append(QString::fromUtf8(icalparameter_get_cn(cn)));
            }
            std::stable_sort(base.participants.begin(), base.participants.end(), scalarLess);

            const bool isOverride = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
            const QString uid = text(icalcomponent_get_uid(event));
            QString id = idBase;
            // The first main event gets `idBase` itself, the second "#1" after it, the third "#2".
            // The order of the test matters: a replacement must not advance the counter.
            if (!isOverride && masters++ > 0)
                id += QLatin1Char('#') + QString::number(masters - 1);
            icalproperty *rule = isOverride ? nullptr : icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
            icalproperty *extra = isOverride ? nullptr : icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
            if (isOverride) {
                // A cancelled replacement adds no event, and its entry in `replaced` still keeps
                // the original occurrence out, so the occurrence disappears.
                if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED)
                    continue;
                icalproperty *rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
                // Named after the time it replaces, not its own start, so the id does not change
                // when the occurrence is moved.
                base.id = id + QLatin1Char('@') + stamp(timeOf(rid, icalproperty_get_recurrenceid(rid)));
                if (overlaps(base.start, base.end, from, to))
                    result.events.append(base);
                continue;
            }
            if (!rule && !extra) {
                base.id = id;
                if (overlaps(base.start, base.end, from, to))
                    result.events.append(base);
                continue;
            }

            // A repeating event: every occurrence keeps the first one's length.
            const qint64 length = start.secsTo(end);
            const Zone zone = zoneOf(startProperty, startValue);
            // Compared as points in time, so an exclusion written in UTC also hits an occurrence
            // written in a named zone.
            QSet<QDateTime> excluded;
            for (icalproperty *ex = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); ex;
                 ex = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
                excluded.insert(timeOf(ex, icalproperty_get_exdate(ex)));
            QSet<QDateTime> emitted;
            const auto occurrence = [&](const QDateTime &at) {
                if (!at.isValid() || excluded.contains(at) || emitted.contains(at)
                    || replaced.contains(uid + QLatin1Char('\n') + stamp(at)))
                    return;
                emitted.insert(at);
                // All-day lengths are counted in dates: 1 to 4 March is 3, and each occurrence
                // ends 3 dates on at the start of the day, even across a day of 23 hours.
                const QDateTime occurrenceEnd = isAllDay
                    ? LocalTime::existing(at.toTimeZone(m_local).date().addDays(
                                              start.toTimeZone(m_local).date().daysTo(end.toTimeZone(m_local).date())),
                        QTime(0, 0), m_local)
                    : at.addSecs(length);
                if (!overlaps(at, occurrenceEnd, from, to))
                    return;
                CalendarEvent copy = base;
                copy.id = id + QLatin1Char('@') + stamp(at);
                copy.start = at;
                copy.end = occurrenceEnd;
                result.events.append(std::move(copy));
            };
            // With extra dates alone the start is an occurrence as well; with a rule, it is left
            // to the rule's iterator.
            if (!rule)
                occurrence(start);
            // An event may hold several rules; each gets its own iterator and counters, and
            // `emitted` drops a moment that two of them produce.
            for (; rule; rule = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
                const icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
                if (recurrence.freq == ICAL_NO_RECURRENCE) {
                    result.problems.append(
                        QStringLiteral("A repeat rule cannot be read; only the first occurrence is shown."));
                    occurrence(start);
                    continue;
                }
                icaltimetype wall = startValue;
                wall.zone = nullptr; // the rule runs on the wall clock of the event's zone
                const std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(
                    icalrecur_iterator_new(recurrence, wall));
                if (!iterator) {
                    result.problems.append(
                        QStringLiteral("A repeat rule cannot be read; only the first occurrence is shown."));
                    occurrence(start);
                    continue;
                }
                // Far from the first occurrence, the rule starts near the range (not possible with a count).
                if (recurrence.count == 0 && zone.kind != Zone::Kind::file) {
                    // The jump has to be given on the wall clock the rule runs on. A zone defined
                    // by the file has no QTimeZone to convert with, hence its exclusion above.
                    const QTimeZone wallZone = zone.kind == Zone::Kind::utc ? QTimeZone::utc()
                        : zone.kind == Zone::Kind::system                   ? zone.system
                                                                            : m_local;
                    // Goes back by the event's length so that an occurrence already running at
                    // `from` is found, and two days more as margin. A one-hour event and a range
                    // from 10 June 00:00 UTC give 7 June 23:00 UTC.
                    const QDateTime near = from.addSecs(-length - 2 * 86400).toTimeZone(wallZone);
                    // The jump may only go forward, or the rule could start before the event does.
                    if (near > start) {
                        icaltimetype jump = wall;
                        jump.year = near.date().year();
                        jump.month = near.date().month();
                        jump.day = near.date().day();
                        if (!wall.is_date) {
                            jump.hour = near.time().hour();
                            jump.minute = near.time().minute();
                            jump.second = near.time().second();
                        }
                        // A jump to or past the rule's last moment is not made; the iterator then
                        // runs from the start and ends by itself. A null `until` means the rule
                        // has no end date.
                        if (icaltime_is_null_time(recurrence.until) || icaltime_compare(jump, recurrence.until) < 0)
                            icalrecur_iterator_set_start(iterator.get(), jump);
                    }
                }
                // Occurrences days before the range are stepped over on their wall-clock date alone:
                // turning each into a point in time costs far more than the rule's own step.
                const QDate skipBefore = from.addSecs(-length).addDays(-2).toUTC().date();
                // `steps` counts the iterator's moves, dates skipped below included, and so bounds
                // a rule without end; `converted` counts only the dates turned into points in
                // time.
                int steps = 0;
                int converted = 0;
                for (icaltimetype next = icalrecur_iterator_next(iterator.get()); !icaltime_is_null_time(next);
                     next = icalrecur_iterator_next(iterator.get())) {
                    if (++steps > stepLimit) {
                        result.problems.append(
                            QStringLiteral("An event repeats too often; later occurrences are left out."));
                        break;
                    }
                    // `next` is a date in the event's zone and `skipBefore` one in UTC; the two
                    // days taken off cover that difference, as no zone is a full day away from
                    // UTC.
                    if (QDate(next.year, next.month, next.day) < skipBefore)
                        continue;
                    if (++converted > occurrenceLimit) {
                        result.problems.append(
                            QStringLiteral("An event repeats too often; later occurrences are left out."));
                        break;
                    }
                    const QDateTime at = pointInTime(next, zone, m_local);
                    // The iterator runs forward, so the first time at or after `to` ends the rule.
                    // An invalid time cannot be compared and goes on to occurrence(), which drops
                    // it.
                    if (at.isValid() && at >= to)
                        break;
                    occurrence(at);
                }
            }
            for (; extra; extra = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
                const icaldatetimeperiodtype value = icalproperty_get_rdate(extra);
                // An extra date is either a time or a period; a period gives its start, and the
                // length is again that of the event.
                const icaltimetype at = icaltime_is_null_time(value.time) ? value.period.start : value.time;
                occurrence(timeOf(extra, at));
            }
        }
    }
    // Occurrences were added event by event, so they are put in time order here; those that start
    // together keep the order they were added in.
    std::stable_sort(result.events.begin(), result.events.end(),
        [](const CalendarEvent &a, const CalendarEvent &b) { return a.start < b.start; });
    result.problems.removeDuplicates(); // an unknown zone is named once, however often it is used
    return result;
}

} // namespace ostrel
