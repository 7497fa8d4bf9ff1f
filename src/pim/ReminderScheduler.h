#pragma once
// Event reminders: turns the alerts of calendar events into reminders, decides every 30 seconds which
// have come due, and remembers across launches which ones the user dismissed or snoozed.

#include "pim/CalendarEvent.h"

#include <QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <functional>
#include <optional>

class QTimer;

namespace ostrel {

class Clock;
class UserDefaults;

// One alert of one event, or one alert a server raised.
struct DueReminder {
    QString id; // "<event id>|<minutes>" for reminders built from events; opaque for server alerts
    QString eventId;
    QString title;
    QString location;
    QDateTime start;
    int minutesBefore = 0;

    // "now", "in 5 minutes", "1 minute ago": whole minutes from `now` to the start, however far.
    QString relativeStart(const QDateTime &now) const;

    // The id of a reminder a server's pushed alert raises, kept apart from those derived from loaded
    // events so that a repeated alert shows once: the event's id, "|", the alert's id (or "server"),
    // "|", and the start in seconds since 1970 as the shortest decimal that reads back to the same
    // double, always with a fractional part.
    static QString alertId(const QString &eventId, const std::optional<QString> &alertId, const QDateTime &start);
    // Whole minutes from `now` to `start`, truncated; 0 when less than a minute away or past.
    static int minutesUntil(const QDateTime &now, const QDateTime &start);

    friend bool operator==(const DueReminder &, const DueReminder &) = default;
};

size_t qHash(const DueReminder &reminder, size_t seed = 0);

enum class SnoozeInterval { five = 5, ten = 10, fifteen = 15, thirty = 30, hour = 60 };

QList<SnoozeInterval> allSnoozeIntervals();
std::optional<SnoozeInterval> snoozeIntervalFromRawValue(int minutes);
// "5 minutes" ... "30 minutes", "1 hour".
QString label(SnoozeInterval interval);

class ReminderScheduler : public QObject {
    Q_OBJECT
public:
    static inline const QString handledKey = QStringLiteral("reminders.handled");
    static inline const QString snoozedKey = QStringLiteral("reminders.snoozed");
    static constexpr int tickSeconds = 30;

    // Reads the events of a range (the model gives its calendars' reader); may fail, which keeps the
    // reminders the scheduler has.
    using EventSource = std::function<QCoro::Task<QList<CalendarEvent>>(QDateTime from, QDateTime to)>;

    // Reads the handled and snoozed maps from `defaults`. Both objects must outlive the scheduler.
    ReminderScheduler(UserDefaults &defaults, const Clock &clock, QObject *parent = nullptr);
    ~ReminderScheduler() override;

    // The reminders waiting for the user, sorted by start.
    const QList<DueReminder> &due() const { return m_due; }
    // Every reminder of the events of the last enabled update.
    const QList<DueReminder> &pending() const { return m_pending; }
    const QHash<QString, QDateTime> &handled() const { return m_handled; }
    const QHash<QString, QDateTime> &snoozedUntil() const { return m_snoozedUntil; }
    bool isRunning() const { return m_timer != nullptr; }

    // Called once each time a reminder comes due.
    std::function<void(const DueReminder &)> onRaise;

    // Takes the reminders of `events` (when enabled) and starts the clock, or (when not) empties due
    // and pending and stops it; the stored maps stay either way.
    void update(const QList<CalendarEvent> &events, bool enabled);
    // Raises what has come due at `now`.
    void tick(const QDateTime &now);
    // A reminder from outside (a server's alert): due at once unless handled, snoozed or due already.
    void raise(const DueReminder &reminder);
    void dismiss(const DueReminder &reminder);
    void dismissAll();
    void snooze(const DueReminder &reminder, int minutes);
    // Stops the clock; pending and due stay.
    void stop();

    // Reminders come from a range of their own, from one day back to `daysAhead` days ahead of the
    // clock, read again as time passes, so that what a calendar window happens to show (another month)
    // never silences or brings back today's reminders. The model gives the reader, switches the
    // schedule on or off after each event load, and has the range read again whenever the calendars
    // may have changed.
    static constexpr int daysAhead = 31;
    // How long a read range serves before it is read again.
    static constexpr int rangeRefreshSeconds = 3600;
    void setEventSource(EventSource source);
    // On: starts the clock and reads the range now, again when it was read before (a read still under
    // way is dropped). Off: as update() with reminders off.
    void setEnabled(bool enabled);
    // Reads the range around the clock's time and updates from it (when on and a reader is set).
    QCoro::Task<> refresh();
    // The range read at `now`: one day back to `daysAhead` days ahead in `zone`'s calendar, the time
    // of day kept.
    static std::pair<QDateTime, QDateTime> range(const QDateTime &now, const QTimeZone &zone);
    // The range of the last read, when there was one.
    std::optional<std::pair<QDateTime, QDateTime>> loadedRange() const { return m_loadedRange; }

signals:
    void dueChanged();

private:
    void start();
    void save();
    void forget(const QSet<QString> &ids);
    void setDue(QList<DueReminder> due);
    void startRefresh();
    bool isHandled(const DueReminder &reminder) const;

    UserDefaults &m_defaults;
    const Clock &m_clock;
    QList<DueReminder> m_due;
    QHash<QString, QDateTime> m_handled;
    QHash<QString, QDateTime> m_snoozedUntil;
    QList<DueReminder> m_pending;
    QTimer *m_timer = nullptr;
    EventSource m_source;
    bool m_enabled = false;
    quint64 m_refreshGeneration = 0;
    std::optional<std::pair<QDateTime, QDateTime>> m_loadedRange;
    QDateTime m_lastRead;
};

} // namespace ostrel
