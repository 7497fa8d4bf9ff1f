#pragma once
// One calendar event as the model, the calendar window, the event editor and the reminders see it,
// whatever its source, and the repeat rule it can carry.

#include "core/JSON.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>
#include <functional>
#include <optional>
#include <type_traits>

namespace ostrel {

class Clock;

enum class EventRecurrence { never, daily, weekly, monthly, yearly };

QString rawValue(EventRecurrence recurrence);
std::optional<EventRecurrence> fromRawValue(std::type_identity<EventRecurrence>, const QString &raw);
// The editor's text: "Does not repeat", "Every day", ...
QString label(EventRecurrence recurrence);
// The JSCalendar rule frequency; none for `never`.
std::optional<QString> frequency(EventRecurrence recurrence);
// Every case in the editor's order.
QList<EventRecurrence> allEventRecurrences();

struct CalendarEvent {
    QString id; // the server's id; empty until the event is saved
    std::optional<QString> uid; // sent only when the event is created
    QString calendarId;
    QString title;
    QString details;
    QString location;
    QString meetingLink;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    std::optional<QString> timeZoneId; // IANA zone the event was written in
    std::optional<QString> organizer;
    QStringList participants;
    EventRecurrence recurrence = EventRecurrence::never;
    QList<int> reminderMinutes; // minutes before start; 0 is at the start
    bool isEditable = true;
    // The event object as last read from a JMAP server, so that an update keeps what the editor does
    // not show (the organiser, participants' names and replies, the full repeat rule).
    std::optional<JSONObject> serverObject;
    // The account the event was read from, or whose calendar a new one goes to (set by the model and
    // the editor, never sent); none for the computer's events and where no account was named.
    std::optional<QUuid> accountId;

    // The key of its calendar among every account's (calendarKey()).
    QString calendarKey() const;

    // Starts now and lasts an hour.
    CalendarEvent();
    CalendarEvent(QString id, QString calendarId, QString title, QString details, QString location, QDateTime start,
        QDateTime end, bool isAllDay, std::optional<QString> organizer, QStringList participants);

    bool isNew() const { return id.isEmpty(); }
    // The point in time (UTC) a wall-clock time of `zone` names: of a time that occurs twice, the first;
    // of one that a daylight-saving gap skips, the next minute that exists. Invalid when the date is.
    static QDateTime existingLocalTime(QDate date, QTime time, const QTimeZone &zone);
    // The start of the day that holds `start`, in the given zone (the user's by default).
    QDateTime day(const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    // "all-day", else the start and, when the event ends later, " – " and the end.
    QString timeSpan(const std::function<QString(const QDateTime &)> &formatter) const;

    // "At the time of the event", "1 hour before", "2 hours before", "1 day before", "<n> minutes before".
    static QString reminderLabel(int minutes);
    // A new event for the editor on `day` at the next full hour of the clock's time (at most 23:00),
    // one hour long.
    static CalendarEvent draft(const QDateTime &day, const QString &calendarId, const Clock &clock);

    friend bool operator==(const CalendarEvent &, const CalendarEvent &) = default;
};

size_t qHash(const CalendarEvent &event, size_t seed = 0);

} // namespace ostrel
