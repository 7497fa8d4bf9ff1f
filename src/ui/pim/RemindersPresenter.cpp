/*
 * Turns the scheduler's due list into a title and rows, and passes snooze and dismiss back to it.
 * RemindersPresenter stores no rows: views read again after changed(). ReminderWindowPresenter
 * listens to the same signal but remembers the count and whether it opened the window, so it acts
 * only when reminders appear or run out.
 */
#include "ui/pim/RemindersPresenter.h"

#include "core/Clock.h"

namespace ostrel {

RemindersPresenter::RemindersPresenter(
    ReminderScheduler &scheduler, const Clock &clock, const QLocale &locale, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_clock(clock)
    , m_dates(std::make_unique<MailDate>(locale, clock.timeZone(), clock.calendar()))
{
    connect(&m_scheduler, &ReminderScheduler::dueChanged, this, &RemindersPresenter::changed);
}

RemindersPresenter::~RemindersPresenter() = default;

QString RemindersPresenter::windowTitle() const
{
    return m_scheduler.due().size() == 1 ? QStringLiteral("Reminder") : QStringLiteral("Reminders");
}

QList<RemindersPresenter::Row> RemindersPresenter::rows() const
{
    // One reading of the clock serves all rows, so their relative times agree with each other.
    const QDateTime now = m_clock.now();
    QList<Row> rows;
    for (const DueReminder &reminder : m_scheduler.due())
        rows.append({ reminder.id, reminder.title,
            QStringLiteral("Starts ") + reminder.relativeStart(now) + QStringLiteral(" · ")
                + m_dates->shortStamp(reminder.start),
            reminder.location });
    return rows;
}

QList<RemindersPresenter::SnoozeChoice> RemindersPresenter::snoozeChoices()
{
    QList<SnoozeChoice> choices;
    for (SnoozeInterval interval : allSnoozeIntervals())
        choices.append({ label(interval), int(interval) });
    return choices;
}

// Returns a copy, so snooze() and dismiss() hand the scheduler an object that stays valid while
// the due list changes.
std::optional<DueReminder> RemindersPresenter::find(const QString &id) const
{
    for (const DueReminder &reminder : m_scheduler.due())
        if (reminder.id == id)
            return reminder;
    return std::nullopt;
}

void RemindersPresenter::snooze(const QString &id, int minutes)
{
    if (const auto reminder = find(id))
        m_scheduler.snooze(*reminder, minutes);
}

void RemindersPresenter::dismiss(const QString &id)
{
    if (const auto reminder = find(id))
        m_scheduler.dismiss(*reminder);
}

void RemindersPresenter::dismissAll()
{
    m_scheduler.dismissAll();
}

// The count at construction is the baseline: with two reminders already due nothing opens until
// the count becomes, say, 3.
ReminderWindowPresenter::ReminderWindowPresenter(
    ReminderScheduler &scheduler, WindowAction openWindow, WindowAction dismissWindow, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_open(std::move(openWindow))
    , m_dismiss(std::move(dismissWindow))
    , m_count(scheduler.due().size())
{
    connect(&m_scheduler, &ReminderScheduler::dueChanged, this, [this] { countChanged(m_scheduler.due().size()); });
}

void ReminderWindowPresenter::countChanged(qsizetype count)
{
    if (count == m_count)
        return;
    // Count and flag are stored before the callbacks run, so a change of the due list made inside
    // one is compared with current values. Going 0, 1, 3, 0 opens once at 1 and closes once at the
    // last 0.
    m_count = count;
    if (count >= 1 && !m_isShown) {
        m_isShown = true;
        if (m_open)
            m_open();
    } else if (count == 0 && m_isShown) {
        m_isShown = false;
        if (m_dismiss)
            m_dismiss();
    }
}

} // namespace ostrel
