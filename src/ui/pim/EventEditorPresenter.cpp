/*
 * Applies the user's edits to m_event and keeps its times, lists and calendar consistent. A setter
 * that changes something ends in update(), whose signal carries no detail, so a view has to read
 * the getters again. save() and confirmDelete() are coroutines that suspend while the model works;
 * the presenter can be destroyed in that time, so both test a QPointer before they go on. The
 * sheet ends through m_onFinish: true after a successful save or a delete attempt, false from
 * cancel().
 */
#include "ui/pim/EventEditorPresenter.h"

#include "model/MailModel.h"
#include "pim/LocalTime.h"

#include <QtCore/QPointer>
#include <algorithm>

namespace ostrel {

QString trimmedBlanks(const QString &text)
{
    // Only space and tab count as blank. A line break stops the scan, so " \n" becomes "\n" and is
    // not empty.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    // The bound on `from` matters for text of blanks alone: both ends meet and mid() returns an
    // empty string.
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

const QList<int> &EventEditorPresenter::offeredReminders()
{
    static const QList<int> offsets { 0, 5, 10, 15, 30, 60, 120, 1440 };
    return offsets;
}

EventEditorPresenter::EventEditorPresenter(
    MailModel &model, CalendarEvent event, Finish onFinish, const QTimeZone &zone, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_event(std::move(event))
    , m_onFinish(std::move(onFinish))
    , m_zone(zone)
{
}

void EventEditorPresenter::update()
{
    emit changed();
}

QString EventEditorPresenter::title() const
{
    return isNew() ? QStringLiteral("Create Event") : QStringLiteral("Edit Event");
}

bool EventEditorPresenter::canSave() const
{
    // Being false during a save is also what makes save() turn down a second call. A title of
    // spaces and tabs counts as empty, though the title itself is stored as typed.
    return !m_isSaving && !trimmedBlanks(m_event.title).isEmpty();
}

bool EventEditorPresenter::showsCalendarMenu() const
{
    return m_model.calendars().size() >= 2;
}

QList<EventEditorPresenter::Choice> EventEditorPresenter::calendarChoices() const
{
    QList<Choice> choices;
    // The value is key(), not the bare id, so calendars of two accounts that share an id stay
    // distinct when setCalendarId() gets the choice back.
    for (const MailCalendar &calendar : m_model.calendars())
        choices.append({ m_model.calendarLabel(calendar), calendar.key() });
    return choices;
}

QList<EventEditorPresenter::ReminderChoice> EventEditorPresenter::reminderRows() const
{
    QList<ReminderChoice> rows;
    for (int minutes : m_event.reminderMinutes)
        rows.append({ CalendarEvent::reminderLabel(minutes), minutes });
    return rows;
}

QList<EventEditorPresenter::ReminderChoice> EventEditorPresenter::reminderMenu() const
{
    QList<ReminderChoice> items;
    for (int minutes : offeredReminders())
        items.append({ CalendarEvent::reminderLabel(minutes), minutes });
    return items;
}

bool EventEditorPresenter::canAddParticipant() const
{
    // Looser than addParticipant(): an address already listed passes here and is turned down only
    // there.
    return m_participantText.contains(QLatin1Char('@'));
}

QString EventEditorPresenter::deleteTitle() const
{
    return QStringLiteral("Delete “") + m_event.title + QStringLiteral("”?");
}

QString EventEditorPresenter::deleteMessage()
{
    return QStringLiteral("This removes the event from your calendar on the server.");
}

void EventEditorPresenter::setTitle(const QString &text)
{
    m_event.title = text;
    update();
}

void EventEditorPresenter::setDetails(const QString &text)
{
    m_event.details = text;
    update();
}

void EventEditorPresenter::setLocation(const QString &text)
{
    m_event.location = text;
    update();
}

void EventEditorPresenter::setMeetingLink(const QString &text)
{
    m_event.meetingLink = text;
    update();
}

void EventEditorPresenter::setRecurrence(EventRecurrence recurrence)
{
    m_event.recurrence = recurrence;
    update();
}

void EventEditorPresenter::setCalendarId(const QString &id)
{
    if (!isNew())
        return; // a stored event stays in its calendar
    // A calendar's key (account and id), else the id of the first calendar that has it.
    const QList<MailCalendar> &calendars = m_model.calendars();
    // The whole list is searched by key before any bare id is tried, so an exact match wins over
    // an earlier calendar that merely has an equal id.
    auto chosen = std::find_if(
        calendars.cbegin(), calendars.cend(), [&](const MailCalendar &calendar) { return calendar.key() == id; });
    if (chosen == calendars.cend())
        chosen = std::find_if(
            calendars.cbegin(), calendars.cend(), [&](const MailCalendar &calendar) { return calendar.id == id; });
    // When neither search finds a calendar, the id is kept as given and the account is cleared.
    m_event.calendarId = chosen != calendars.cend() ? chosen->id : id;
    m_event.accountId = chosen != calendars.cend() ? chosen->accountId : std::nullopt;
    update();
}

void EventEditorPresenter::setAllDay(bool allDay)
{
    // Repeating the current value must not realign the start or extend the end a second time.
    if (m_event.isAllDay == allDay)
        return;
    m_event.isAllDay = allDay;
    if (allDay) {
        // Only the user's own changes of the start move the end, so the event keeps at least a day.
        const QDateTime dayStart = LocalTime::existing(m_event.start.toTimeZone(m_zone).date(), QTime(0, 0), m_zone);
        if (dayStart.isValid())
            m_event.start = dayStart;
        // Tuesday 14:00 to 15:00 becomes Tuesday 00:00 to Wednesday 00:00 on a 24-hour day. An end
        // on Thursday 09:00 is already later than that and stays.
        m_event.end = std::max(m_event.start.addSecs(86400), m_event.end);
    }
    update();
}

void EventEditorPresenter::setStart(const QDateTime &start)
{
    if (!start.isValid())
        return;
    // Measured before the start is overwritten. Moving 10:00–11:00 to start at 14:30 gives 16200
    // seconds, so the end becomes 15:30; an earlier start gives a negative shift.
    const qint64 moved = m_event.start.secsTo(start);
    m_event.start = start;
    m_event.end = m_event.end.addSecs(moved);
    update();
}

void EventEditorPresenter::setEnd(const QDateTime &end)
{
    if (!end.isValid())
        return;
    // With a start of 10:00, a picked end of 09:00 becomes 10:00, which leaves an event of zero
    // length.
    m_event.end = std::max(end, m_event.start);
    update();
}

void EventEditorPresenter::setParticipantText(const QString &text)
{
    m_participantText = text;
    update();
}

bool EventEditorPresenter::addParticipant()
{
    const QString address = trimmedBlanks(m_participantText);
    // On refusal the typed text stays in place and no signal is sent. The comparison is
    // case-sensitive, so two spellings of one address count as different.
    if (!address.contains(QLatin1Char('@')) || m_event.participants.contains(address))
        return false;
    m_event.participants.append(address);
    m_participantText.clear();
    update();
    return true;
}

void EventEditorPresenter::removeParticipant(int index)
{
    if (index < 0 || index >= m_event.participants.size())
        return;
    m_event.participants.removeAt(index);
    update();
}

void EventEditorPresenter::addReminder(int minutes)
{
    // Keeps the offsets unique and ascending: adding 15 to 10, 30 gives 10, 15, 30, and adding it
    // again does nothing.
    if (m_event.reminderMinutes.contains(minutes))
        return;
    m_event.reminderMinutes.append(minutes);
    std::sort(m_event.reminderMinutes.begin(), m_event.reminderMinutes.end());
    update();
}

void EventEditorPresenter::removeReminder(int minutes)
{
    m_event.reminderMinutes.removeAll(minutes);
    update();
}

QCoro::Task<> EventEditorPresenter::save()
{
    if (!canSave())
        co_return;
    const QPointer<EventEditorPresenter> self(this);
    // Set before the coroutine suspends, so canSave() is already false for a second click while
    // the model works.
    m_isSaving = true;
    update();
    // The default calendar goes into this copy only. After a failed save m_event still names no
    // calendar, and the next attempt asks for the default again.
    CalendarEvent saving = m_event;
    if (saving.calendarId.isEmpty())
        if (const std::optional<MailCalendar> calendar = m_model.defaultCalendar()) {
            saving.calendarId = calendar->id;
            saving.accountId = calendar->accountId;
        }
    const bool saved = co_await m_model.saveEvent(std::move(saving));
    if (!self)
        co_return;
    // Cleared on failure too, so the sheet stays open with the user's edits and can be saved
    // again.
    m_isSaving = false;
    update();
    if (saved && m_onFinish)
        m_onFinish(true);
}

void EventEditorPresenter::requestDelete()
{
    m_confirmingDelete = true;
    update();
}

void EventEditorPresenter::cancelDelete()
{
    m_confirmingDelete = false;
    update();
}

QCoro::Task<> EventEditorPresenter::confirmDelete()
{
    const QPointer<EventEditorPresenter> self(this);
    m_confirmingDelete = false;
    update();
    // This copy lives in the coroutine's frame, so the callback object stays alive while it runs
    // even if running it destroys the presenter.
    const Finish finish = m_onFinish;
    co_await m_model.deleteEvent(m_event);
    // A failed delete closes the sheet as well; the model's error text says what went wrong.
    if (self && finish)
        finish(true);
}

void EventEditorPresenter::cancel()
{
    if (m_onFinish)
        m_onFinish(false);
}

} // namespace ostrel
