#pragma once
// The reminder a calendar alert pushed by a server becomes: the event it is about, the start of the
// occurrence the alert fired for, and an id of its own, so that the scheduler keeps it apart from the
// reminders it derives from the loaded events and shows a repeated alert once.

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct AlertReminder {
    QString id;
    QString eventId;
    QString title;
    QString location;
    QDateTime start;
    int minutesBefore = 0;

    // The event's id, "|", the alert's id (or "server"), "|", and the start in seconds since 1970 as
    // the shortest decimal that reads back to the same double, always with a fractional part.
    static QString makeId(const QString &eventId, const std::optional<QString> &alertId, const QDateTime &start);
    // Whole minutes from `now` to `start`, truncated; 0 when less than a minute away or past.
    static int minutesUntil(const QDateTime &now, const QDateTime &start);

    friend bool operator==(const AlertReminder &, const AlertReminder &) = default;
};

} // namespace ostrel
