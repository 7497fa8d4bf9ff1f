/*
 * Keeps three states for reminders: pending ones built from events, due ones waiting for the user,
 * and stored maps of handled and snoozed ids. A refresh reads events for a range and hands them to
 * update(), which rebuilds the pending list and runs tick(); tick() moves what has come due into
 * the due list and starts the next refresh when the last read is too old. Changes to the due list
 * go through setDue(), which emits the signal. Reads overlap with other calls, so a generation
 * number decides whether a result still counts.
 */
#include "pim/ReminderScheduler.h"

#include <QtCore/QLocale>
#include <limits>

#include "core/Clock.h"
#include "platform/UserDefaults.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Stored as seconds since 1970 (a floating-point number); read back to the millisecond, so a start
// compares equal to the one it was stored for.
QHash<QString, QDateTime> load(const UserDefaults &defaults, const QString &key)
{
    QHash<QString, QDateTime> map;
    const auto stored = defaults.numberMap(key);
    if (!stored)
        return map;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        // NaN and infinity have no millisecond value to round to, so such an entry is dropped and
        // its reminder counts as neither handled nor snoozed.
        if (!std::isfinite(it.value()))
            continue;
        map.insert(it.key(), QDateTime::fromMSecsSinceEpoch(std::llround(it.value() * 1000.0), QTimeZone::utc()));
    }
    return map;
}

UserDefaults::NumberMap stored(const QHash<QString, QDateTime> &map)
{
    UserDefaults::NumberMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), double(it.value().toMSecsSinceEpoch()) / 1000.0);
    return result;
}

void sortByStart(QList<DueReminder> &reminders)
{
    // Stable, so reminders with the same start keep the order in which they were added.
    std::stable_sort(reminders.begin(), reminders.end(),
        [](const DueReminder &a, const DueReminder &b) { return a.start < b.start; });
}

bool holds(const QList<DueReminder> &reminders, const QString &id)
{
    return std::any_of(reminders.cbegin(), reminders.cend(), [&](const DueReminder &r) { return r.id == id; });
}

} // namespace

QString DueReminder::alertId(const QString &eventId, const std::optional<QString> &alertId, const QDateTime &start)
{
    const double seconds = double(start.toMSecsSinceEpoch()) / 1000.0;
    // The 'f' format avoids an exponent. A start 90500 ms after 1970 gives "90.5"; one at 90000 ms
    // gives "90" and needs the ".0" added below.
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return eventId + QLatin1Char('|') + alertId.value_or(QStringLiteral("server")) + QLatin1Char('|') + text;
}

int DueReminder::minutesUntil(const QDateTime &now, const QDateTime &start)
{
    const qint64 milliseconds = now.msecsTo(start);
    // 119999 ms gives 1. The cap keeps a start very far ahead from overflowing int.
    return milliseconds > 0 ? int(std::min<qint64>(milliseconds / 60000, std::numeric_limits<int>::max())) : 0;
}

// Rounds to the nearest minute, unlike minutesUntil(): 29 seconds either way is "now", 90 seconds
// ahead is "in 2 minutes", and 30 seconds past is "1 minute ago".
QString DueReminder::relativeStart(const QDateTime &now) const
{
    const double seconds = double(now.msecsTo(start)) / 1000.0;
    // std::llround takes a half away from zero.
    const long long minutes = std::llround(std::fabs(seconds) / 60.0);
    if (minutes == 0)
        return QStringLiteral("now");
    const QString amount
        = QString::number(minutes) + (minutes == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
    return seconds > 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

size_t qHash(const DueReminder &reminder, size_t seed)
{
    return qHashMulti(
        seed, reminder.id, reminder.eventId, reminder.title, reminder.location, reminder.start, reminder.minutesBefore);
}

QList<SnoozeInterval> allSnoozeIntervals()
{
    return { SnoozeInterval::five, SnoozeInterval::ten, SnoozeInterval::fifteen, SnoozeInterval::thirty,
        SnoozeInterval::hour };
}

std::optional<SnoozeInterval> snoozeIntervalFromRawValue(int minutes)
{
    // The enum values are the minutes themselves, so 15 matches and 7 gives none. A new interval
    // must also be in allSnoozeIntervals() to be found here.
    for (SnoozeInterval interval : allSnoozeIntervals())
        if (int(interval) == minutes)
            return interval;
    return std::nullopt;
}

QString label(SnoozeInterval interval)
{
    if (interval == SnoozeInterval::hour)
        return QStringLiteral("1 hour");
    return QString::number(int(interval)) + QStringLiteral(" minutes");
}

// Only loads the stored maps; the timer starts with the first enabling call to update() or
// setEnabled().
ReminderScheduler::ReminderScheduler(UserDefaults &defaults, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_handled(load(defaults, handledKey))
    , m_snoozedUntil(load(defaults, snoozedKey))
{
}

ReminderScheduler::~ReminderScheduler() = default;

void ReminderScheduler::setDue(QList<DueReminder> due)
{
    // Ticks come every 30 seconds and mostly change nothing; an equal list must not make listeners
    // redraw.
    if (due == m_due)
        return;
    m_due = std::move(due);
    emit dueChanged();
}

bool ReminderScheduler::isHandled(const DueReminder &reminder) const
{
    const auto it = m_handled.constFind(reminder.id);
    // The start must match as well as the id: a reminder dismissed for 10:00 counts as new once
    // its event moves to 11:00.
    return it != m_handled.cend() && *it == reminder.start;
}

void ReminderScheduler::update(const QList<CalendarEvent> &events, bool enabled)
{
    m_enabled = enabled;
    if (!enabled) {
        ++m_refreshGeneration; // a read still under way no longer counts
        m_pending.clear();
        delete m_timer;
        m_timer = nullptr;
        setDue({});
        return;
    }
    m_pending.clear();
    QSet<QString> ids;
    for (const CalendarEvent &event : events) {
        for (int minutes : event.reminderMinutes) {
            DueReminder reminder { event.id + QLatin1Char('|') + QString::number(minutes), event.id, event.title,
                event.location, event.start, minutes };
            ids.insert(reminder.id);
            m_pending.append(std::move(reminder));
        }
    }
    // Runs after the whole pending list is built, since ids missing from the set lose their
    // handled and snoozed entries. The disabled path returns before this, which is why the stored
    // maps survive switching off.
    forget(ids);
    if (!m_timer)
        start();
    // Raises what is already due now instead of up to 30 seconds later.
    tick(m_clock.now());
}

void ReminderScheduler::forget(const QSet<QString> &ids)
{
    const qsizetype before = m_handled.size() + m_snoozedUntil.size();
    m_handled.removeIf([&](const auto &entry) { return !ids.contains(entry.key()); });
    m_snoozedUntil.removeIf([&](const auto &entry) { return !ids.contains(entry.key()); });
    // removeIf() can only shrink the maps, so a smaller total means something was dropped and
    // needs writing.
    if (m_handled.size() + m_snoozedUntil.size() < before)
        save();
}

void ReminderScheduler::start()
{
    m_timer = new QTimer(this);
    m_timer->setInterval(tickSeconds * 1000);
    // Queued: a tick never runs inside another operation of the scheduler, and the connection dies
    // with the scheduler.
    connect(
        m_timer, &QTimer::timeout, this, [this] { tick(m_clock.now()); }, Qt::QueuedConnection);
    m_timer->start();
}

void ReminderScheduler::tick(const QDateTime &now)
{
    // Works on a copy, so setDue() can compare old with new and emits once for the whole pass. The
    // check below also sees reminders added in this pass, so a repeated id is raised once.
    QList<DueReminder> due = m_due;
    QList<DueReminder> raised;
    for (const DueReminder &reminder : std::as_const(m_pending)) {
        if (holds(due, reminder.id) || isHandled(reminder))
            continue;
        // A snoozed reminder follows its snooze time alone. It skips the lead time and the
        // one-hour limit below, so a snooze that ends long after the start still raises it.
        if (const auto snoozed = m_snoozedUntil.constFind(reminder.id); snoozed != m_snoozedUntil.cend()) {
            if (now < *snoozed)
                continue;
        } else {
            // With a start at 10:00 and 10 minutes of lead, the reminder is raised from 9:50 up
            // to, but not including, 11:00.
            if (now < reminder.start.addSecs(-qint64(reminder.minutesBefore) * 60))
                continue;
            // Unseen for an hour after its start: it is over, whatever the event's length.
            if (now >= reminder.start.addSecs(3600)) {
                m_handled.insert(reminder.id, reminder.start);
                continue;
            }
        }
        due.append(reminder);
        raised.append(reminder);
    }
    sortByStart(due);
    setDue(std::move(due));
    // Callbacks run after the due list is in place and go through a local list, so one that
    // dismisses or snoozes a reminder does not disturb the loop.
    for (const DueReminder &reminder : std::as_const(raised))
        if (onRaise)
            onRaise(reminder);

    // Reads again when nothing was read yet, when the last read is an hour old, or when the date
    // in the user's zone has changed, which moves the range.
    if (m_enabled && m_source
        && (!m_lastRead.isValid() || m_lastRead.secsTo(now) >= rangeRefreshSeconds
            || m_lastRead.toTimeZone(m_clock.timeZone()).date() != now.toTimeZone(m_clock.timeZone()).date()))
        startRefresh();
}

void ReminderScheduler::raise(const DueReminder &reminder)
{
    if (holds(m_due, reminder.id) || isHandled(reminder))
        return;
    if (const auto snoozed = m_snoozedUntil.constFind(reminder.id);
        snoozed != m_snoozedUntil.cend() && m_clock.now() < *snoozed)
        return;
    QList<DueReminder> due = m_due;
    due.append(reminder);
    sortByStart(due);
    setDue(std::move(due));
    if (onRaise)
        onRaise(reminder);
}

void ReminderScheduler::dismiss(const DueReminder &reminder)
{
    m_handled.insert(reminder.id, reminder.start);
    m_snoozedUntil.remove(reminder.id);
    save();
    // The argument may refer to an element of m_due. Removing from a copy keeps that element alive
    // while the ids are compared.
    QList<DueReminder> due = m_due;
    due.removeIf([&](const DueReminder &r) { return r.id == reminder.id; });
    setDue(std::move(due));
}

void ReminderScheduler::dismissAll()
{
    for (const DueReminder &reminder : std::as_const(m_due)) {
        m_handled.insert(reminder.id, reminder.start);
        m_snoozedUntil.remove(reminder.id);
    }
    save();
    setDue({});
}

void ReminderScheduler::snooze(const DueReminder &reminder, int minutes)
{
    // Counted from the present time, not from the event's start: 10 minutes chosen at 9:55 gives
    // 10:05. A pending reminder returns at the first tick from then on.
    m_snoozedUntil.insert(reminder.id, m_clock.now().addSecs(qint64(minutes) * 60));
    save();
    QList<DueReminder> due = m_due;
    due.removeIf([&](const DueReminder &r) { return r.id == reminder.id; });
    setDue(std::move(due));
}

void ReminderScheduler::stop()
{
    // Immediate deletion works because ticks are queued and so do not run inside the timer's own
    // signal.
    delete m_timer;
    m_timer = nullptr;
}

void ReminderScheduler::save()
{
    m_defaults.setNumberMap(handledKey, stored(m_handled));
    m_defaults.setNumberMap(snoozedKey, stored(m_snoozedUntil));
}

void ReminderScheduler::setEventSource(EventSource source)
{
    m_source = std::move(source);
    // Forgetting the last read makes the next tick read from the new source, if reminders are on.
    m_lastRead = QDateTime();
}

void ReminderScheduler::setEnabled(bool enabled)
{
    if (!enabled) {
        update({}, false);
        return;
    }
    m_enabled = true;
    if (!m_timer)
        start();
    // With a source, the tick comes from update() once the read succeeds; without one, the pending
    // reminders are checked directly.
    if (m_source)
        startRefresh();
    else
        tick(m_clock.now());
}

std::pair<QDateTime, QDateTime> ReminderScheduler::range(const QDateTime &now, const QTimeZone &zone)
{
    // Calendar days in the user's zone: across a daylight-saving change a day is 23 or 25 hours.
    const QDateTime local = now.toTimeZone(zone);
    const QDateTime from = local.addDays(-1);
    const QDateTime to = local.addDays(daysAhead);
    // For 15 March 09:00 the range runs from 14 March 09:00 to 15 April 09:00 local time. A bound
    // that cannot be represented falls back to the present time.
    return { (from.isValid() ? from : now).toUTC(), (to.isValid() ? to : now).toUTC() };
}

void ReminderScheduler::startRefresh()
{
    // Detached: the task ends by itself; it checks that the scheduler is alive after its wait.
    [[maybe_unused]] auto task = refresh();
}

QCoro::Task<> ReminderScheduler::refresh()
{
    if (!m_enabled || !m_source)
        co_return;
    // Each new read outdates those still waiting, so a slow earlier answer cannot overwrite a
    // later one.
    const quint64 generation = ++m_refreshGeneration;
    const QDateTime now = m_clock.now();
    const auto bounds = range(now, m_clock.timeZone());
    // Set before the wait, so ticks during the read do not start another, and neither does the
    // tick that update() runs at the end. A failed read counts too: ticks wait for the hour or a
    // new date before trying again.
    m_lastRead = now;
    m_loadedRange = bounds;
    QPointer<ReminderScheduler> self(this);
    EventSource source = m_source; // the reader may be replaced while this one runs
    QList<CalendarEvent> events;
    try {
        events = co_await source(bounds.first, bounds.second);
    } catch (...) {
        // A failed read keeps the reminders there are; the next refresh tries again.
        co_return;
    }
    // The pointer must be tested first: if the scheduler was destroyed during the wait, the other
    // two tests would read members that no longer exist.
    if (!self || generation != m_refreshGeneration || !m_enabled)
        co_return;
    update(events, true);
}

} // namespace ostrel
