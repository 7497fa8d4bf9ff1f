/*
 * Gives repeat rules their raw and displayed texts, and calendar events their derived values: the
 * day they fall on, their time span, a hash and a fresh draft. day() and draft() both turn
 * wall-clock times into points in time through existingLocalTime(), so a time skipped by a clock
 * change is handled alike in both. Reading a repeat rule back relies on the list of cases and on
 * the same texts that are written.
 */
#include "pim/CalendarEvent.h"

#include "core/Clock.h"
#include "pim/LocalTime.h"
#include "pim/MailCalendar.h"

#include <QtCore/QHashFunctions>
#include <algorithm>

namespace ostrel {

QString rawValue(EventRecurrence recurrence)
{
    switch (recurrence) {
    case EventRecurrence::never:
        return QStringLiteral("never");
    case EventRecurrence::daily:
        return QStringLiteral("daily");
    case EventRecurrence::weekly:
        return QStringLiteral("weekly");
    case EventRecurrence::monthly:
        return QStringLiteral("monthly");
    case EventRecurrence::yearly:
        return QStringLiteral("yearly");
    }
    return QString();
}

// The unnamed argument only selects the overload by enum type. The text is compared with
// rawValue() of each listed case, so capitals matter: "daily" is found, "Daily" gives none.
std::optional<EventRecurrence> fromRawValue(std::type_identity<EventRecurrence>, const QString &raw)
{
    for (EventRecurrence recurrence : allEventRecurrences())
        if (rawValue(recurrence) == raw)
            return recurrence;
    return std::nullopt;
}

QString label(EventRecurrence recurrence)
{
    switch (recurrence) {
    case EventRecurrence::never:
        return QStringLiteral("Does not repeat");
    case EventRecurrence::daily:
        return QStringLiteral("Every day");
    case EventRecurrence::weekly:
        return QStringLiteral("Every week");
    case EventRecurrence::monthly:
        return QStringLiteral("Every month");
    case EventRecurrence::yearly:
        return QStringLiteral("Every year");
    }
    return QString();
}

std::optional<QString> frequency(EventRecurrence recurrence)
{
    if (recurrence == EventRecurrence::never)
        return std::nullopt;
    return rawValue(recurrence);
}

// fromRawValue() searches this list, so a case left out here could be written but not read back.
QList<EventRecurrence> allEventRecurrences()
{
    return { EventRecurrence::never, EventRecurrence::daily, EventRecurrence::weekly, EventRecurrence::monthly,
        EventRecurrence::yearly };
}

// `end` reads `start`, so `start` must stay declared before it in the struct: members are
// initialised in declaration order.
CalendarEvent::CalendarEvent()
    : start(QDateTime::currentDateTimeUtc())
    , end(start.addSecs(3600))
{
}

CalendarEvent::CalendarEvent(QString id, QString calendarId, QString title, QString details, QString location,
    QDateTime start, QDateTime end, bool isAllDay, std::optional<QString> organizer, QStringList participants)
    : id(std::move(id))
    , calendarId(std::move(calendarId))
    , title(std::move(title))
    , details(std::move(details))
    , location(std::move(location))
    , start(std::move(start))
    , end(std::move(end))
    , isAllDay(isAllDay)
    , organizer(std::move(organizer))
    , participants(std::move(participants))
{
}

QDateTime CalendarEvent::existingLocalTime(QDate date, QTime time, const QTimeZone &zone)
{
    return LocalTime::existing(date, time, zone);
}

// The date is taken in `zone`, not in the zone `start` carries: 23:30 UTC on 14 March belongs to
// 15 March at UTC+1.
QDateTime CalendarEvent::day(const QTimeZone &zone) const
{
    // Midnight does not exist everywhere on every day (a gap at 00:00): the day starts when it does.
    return existingLocalTime(start.toTimeZone(zone).date(), QTime(0, 0), zone);
}

QString CalendarEvent::timeSpan(const std::function<QString(const QDateTime &)> &formatter) const
{
    if (isAllDay)
        return QStringLiteral("all-day");
    QString text = formatter(start);
    if (end > start)
        text += QStringLiteral(" – ") + formatter(end);
    return text;
}

QString CalendarEvent::reminderLabel(int minutes)
{
    switch (minutes) {
    case 0:
        return QStringLiteral("At the time of the event");
    case 60:
        return QStringLiteral("1 hour before");
    case 120:
        return QStringLiteral("2 hours before");
    case 1440:
        return QStringLiteral("1 day before");
    default:
        return QString::number(minutes) + QStringLiteral(" minutes before");
    }
}

CalendarEvent CalendarEvent::draft(const QDateTime &day, const QString &calendarId, const Clock &clock)
{
    CalendarEvent event;
    event.calendarId = calendarId;
    const QTimeZone zone = clock.timeZone();
    // 14:20 gives 15; 23:40 would give 24, which is no hour of the day, so it is held at 23 and
    // the draft stays on `day`.
    const int hour = std::min(clock.now().toTimeZone(zone).time().hour() + 1, 23);
    const QDate date = day.toTimeZone(zone).date();
    const QDateTime start = existingLocalTime(date, QTime(hour, 0), zone);
    // An invalid `day` yields no valid time; `day` itself is then kept as the start.
    event.start = start.isValid() ? start : day;
    event.end = event.start.addSecs(3600);
    return event;
}

QString CalendarEvent::calendarKey() const
{
    return ostrel::calendarKey(accountId, calendarId);
}

size_t qHash(const CalendarEvent &event, size_t seed)
{
    // The optional texts are hashed with a flag of their own, so that an absent text and an empty
    // one differ. Only what operator== compares may go in here, or equal events could get
    // different hashes.
    seed = qHashMulti(seed, event.id, event.uid.value_or(QString()), event.uid.has_value(), event.calendarId,
        event.title, event.details, event.location, event.meetingLink, event.start, event.end, event.isAllDay);
    seed = qHashMulti(seed, event.timeZoneId.value_or(QString()), event.timeZoneId.has_value(),
        event.organizer.value_or(QString()), event.organizer.has_value(), event.participants, int(event.recurrence));
    seed = qHashRange(event.reminderMinutes.begin(), event.reminderMinutes.end(), seed);
    seed = qHashMulti(seed, event.isEditable, event.serverObject.has_value(), event.accountId.value_or(QUuid()));
    if (event.serverObject)
        seed = qHash(*event.serverObject, seed);
    return seed;
}

} // namespace ostrel
