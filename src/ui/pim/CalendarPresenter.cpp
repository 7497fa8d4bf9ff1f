/*
 * Drives the calendar view: the month and day chosen, the grid of days with their events, and the
 * event being edited. Changes of month, first weekday or calendar source go through reload(),
 * which asks the model to load the days the grid covers; the model's change signals then come back
 * as changed(). Events are read from the model each time and not kept here. Days are reckoned in
 * the clock's time zone, while the range handed to the model is in UTC.
 */
#include "ui/pim/CalendarPresenter.h"

#include "core/Clock.h"
#include "model/MailModel.h"
#include "pim/LocalTime.h"
#include "platform/DesktopLaunch.h"
#include "preferences/Preferences.h"

#include <QtCore/QPointer>
#include <algorithm>

namespace ostrel {

namespace {

// Six weeks fit every month: at most 6 leading days and 31 days of the month make 37.
constexpr int gridLength = 42;
constexpr int chipsPerDay = 3;

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace

// today() reads the clock member, so that member has to be initialised before the month and the
// selected day.
CalendarPresenter::CalendarPresenter(MailModel &model, const Clock &clock, const QLocale &locale, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_clock(clock)
    , m_locale(locale)
    , m_firstDay(locale.firstDayOfWeek())
    , m_dates(std::make_unique<MailDate>(locale, clock.timeZone(), clock.calendar()))
    , m_month(today())
    , m_selectedDay(today())
    , m_openLink([](const QUrl &url) { return DesktopLaunch::open(url); })
{
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        switch (property) {
        case MailModel::Property::events:
        case MailModel::Property::calendars:
        case MailModel::Property::hiddenCalendarIds:
        case MailModel::Property::isLoadingEvents:
            emit changed();
            break;
        default:
            break;
        }
    });
    // Switching between the server's calendars and the computer's loads the range from the new source.
    connect(&m_model.preferences(), &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::calendarsSource) {
            // The task is dropped on purpose here and in the other places like this: a QCoro task
            // starts at once and runs on without its handle.
            [[maybe_unused]] auto load = reload();
        }
    });
}

CalendarPresenter::~CalendarPresenter() = default;

QDate CalendarPresenter::today() const
{
    return m_clock.now().toTimeZone(m_clock.timeZone()).date();
}

QDateTime CalendarPresenter::midnight(const QDate &day) const
{
    // A day whose midnight a daylight-saving change skips starts at its first minute that exists.
    return LocalTime::existing(day, QTime(0, 0), m_clock.timeZone());
}

QDate CalendarPresenter::monthStart() const
{
    // The chosen month may be any day in it; the rest of the code works from this first day. A
    // date that gives no valid first day is returned as it is.
    const QDate start(m_month.year(), m_month.month(), 1);
    return start.isValid() ? start : m_month;
}

QDate CalendarPresenter::monthEnd() const
{
    const QDate end = monthStart().addMonths(1);
    return end.isValid() ? end : monthStart();
}

void CalendarPresenter::setFirstDayOfWeek(Qt::DayOfWeek day)
{
    if (m_firstDay == day)
        return;
    m_firstDay = day;
    emit changed();
    // The grid may now begin and end on other days.
    [[maybe_unused]] auto load = reload();
}

QList<QDate> CalendarPresenter::gridDays() const
{
    const QDate start = monthStart();
    // Days of the previous month shown before the first. For a month starting on Wednesday (3) in
    // a week starting on Sunday (7): (3 - 7 + 7) % 7 = 3. Adding 7 keeps the remainder from going
    // negative.
    const int lead = (start.dayOfWeek() - int(m_firstDay) + 7) % 7;
    QDate first = start.addDays(-lead);
    if (!first.isValid())
        first = start;
    QList<QDate> days;
    days.reserve(gridLength);
    // Days past the end of the range QDate can hold are left out, so the list can be shorter than
    // the grid.
    for (int i = 0; i < gridLength; ++i)
        if (const QDate day = first.addDays(i); day.isValid())
            days.append(day);
    return days;
}

QStringList CalendarPresenter::weekdaySymbols() const
{
    QStringList symbols;
    // Turns the week to begin at the chosen day, in Qt's numbering from 1 to 7. With Sunday (7)
    // first, i = 0 gives 6 % 7 + 1 = 7 and i = 1 gives 7 % 7 + 1 = 1, Monday.
    for (int i = 0; i < 7; ++i)
        symbols.append(m_locale.standaloneDayName((int(m_firstDay) - 1 + i) % 7 + 1, QLocale::NarrowFormat));
    return symbols;
}

QHash<QDate, QList<CalendarEvent>> CalendarPresenter::eventsByDay() const
{
    QHash<QDate, QList<CalendarEvent>> byDay;
    const QTimeZone zone = m_clock.timeZone();
    for (const CalendarEvent &event : m_model.visibleEvents())
        byDay[event.start.toTimeZone(zone).date()].append(event);
    return byDay;
}

QList<CalendarEvent> CalendarPresenter::dayEvents() const
{
    QList<CalendarEvent> events = eventsByDay().value(m_selectedDay);
    // Stable, so events that start at the same moment keep the model's order.
    std::stable_sort(
        events.begin(), events.end(), [](const CalendarEvent &a, const CalendarEvent &b) { return a.start < b.start; });
    return events;
}

QList<CalendarPresenter::DayCell> CalendarPresenter::cells() const
{
    const QHash<QDate, QList<CalendarEvent>> byDay = eventsByDay();
    const QDate start = monthStart();
    const QDate now = today();
    QList<DayCell> cells;
    for (const QDate &day : gridDays()) {
        DayCell cell;
        cell.day = day;
        cell.number = m_locale.toString(day.day());
        cell.inMonth = day.year() == start.year() && day.month() == start.month();
        cell.isToday = day == now;
        cell.isSelected = day == m_selectedDay;
        const QList<CalendarEvent> events = byDay.value(day);
        // The chips keep the model's order. Five events give three titles and "2 more"; exactly
        // three give no such line.
        for (qsizetype i = 0; i < std::min<qsizetype>(events.size(), chipsPerDay); ++i)
            cell.chips.append(events.at(i).title);
        if (events.size() > chipsPerDay)
            cell.more = QString::number(events.size() - chipsPerDay) + QStringLiteral(" more");
        cells.append(cell);
    }
    return cells;
}

std::pair<QDateTime, QDateTime> CalendarPresenter::loadRange() const
{
    // Every day the grid shows, up to fourteen days into the next month, has its events loaded.
    const QList<QDate> days = gridDays();
    const QDate first = days.isEmpty() ? monthStart() : days.first();
    // The end is the midnight after the last day shown, so that day is covered in full. With
    // Monday first, a month of 30 days starting on Sunday has 6 days before it and 6 after it, and
    // the range ends at the start of the seventh day of the next month.
    const QDate last = days.isEmpty() ? monthEnd() : days.last().addDays(1);
    QDateTime from = midnight(first);
    QDateTime to = midnight(last);
    // An end without a valid midnight falls back to the month's own bounds.
    if (!from.isValid())
        from = midnight(monthStart());
    if (!to.isValid())
        to = midnight(monthEnd());
    return { from.toUTC(), to.toUTC() };
}

QString CalendarPresenter::monthTitle() const
{
    return m_dates->monthTitle(midnight(monthStart()));
}

bool CalendarPresenter::isLoading() const
{
    return m_model.isLoadingEvents();
}

bool CalendarPresenter::canCreate() const
{
    return m_model.canEditEvents();
}

QList<CalendarPresenter::CalendarSwitch> CalendarPresenter::calendarSwitches() const
{
    QList<CalendarSwitch> switches;
    for (const MailCalendar &calendar : m_model.calendars())
        switches.append(
            { calendar.key(), m_model.calendarLabel(calendar), !m_model.hiddenCalendarIds().contains(calendar.key()) });
    return switches;
}

QString CalendarPresenter::noCalendarsText() const
{
    if (m_model.usesMacCalendars())
        return QStringLiteral("No calendars found on this computer.");
    QString servers = m_model.personalDataServers();
    if (servers.isEmpty())
        return QStringLiteral("This account's server has no calendars, or does not support them.");
    // The model's text names one server or several; the verb is chosen by whether it begins with
    // "servers".
    const bool several = servers.startsWith(QLatin1String("servers"));
    return QStringLiteral("The ") + servers
        + (several ? QStringLiteral(" have no calendars, or do not support them.")
                   : QStringLiteral(" has no calendars, or does not support them."));
}

void CalendarPresenter::setCalendarShown(const QString &id, bool shown)
{
    // Works on a copy and hands the whole set back. Nothing is emitted here: the view is refreshed
    // when the model reports the hidden calendars as changed.
    QSet<QString> hidden = m_model.hiddenCalendarIds();
    if (shown)
        hidden.remove(id);
    else
        hidden.insert(id);
    m_model.setHiddenCalendarIds(hidden);
}

QString CalendarPresenter::dayTitle() const
{
    return m_dates->fullDate(midnight(m_selectedDay));
}

QString CalendarPresenter::timeText(const QDateTime &date) const
{
    return m_dates->shortTime(date);
}

CalendarPresenter::EventRow CalendarPresenter::row(const CalendarEvent &event) const
{
    EventRow row;
    row.title = event.title;
    // The event puts the span together; only the wording of each time comes from here, so it
    // follows the presenter's locale and zone.
    row.time = event.timeSpan([this](const QDateTime &date) { return timeText(date); });
    row.location = event.location;
    row.participants = event.participants.join(QStringLiteral(", "));
    row.details = event.details;
    row.calendar = m_model.calendarTitle(event);
    return row;
}

bool CalendarPresenter::canEdit(const CalendarEvent &event) const
{
    // Both must hold: the model allows editing at all, and this event can be edited.
    return m_model.canEditEvents() && event.isEditable;
}

QList<CalendarPresenter::MenuItem> CalendarPresenter::menu(const CalendarEvent &event) const
{
    QList<MenuItem> items;
    if (canEdit(event))
        items << MenuItem::editEvent << MenuItem::deleteEvent;
    if (!event.meetingLink.isEmpty())
        items << MenuItem::separator << MenuItem::openMeetingLink;
    return items;
}

void CalendarPresenter::appear()
{
    [[maybe_unused]] auto load = reload();
}

void CalendarPresenter::setMonth(const QDate &month)
{
    const QDate before = monthStart();
    m_month = month;
    emit changed();
    // Compared by first day, so another day of the same month refreshes the view without loading
    // again.
    if (monthStart() != before) {
        [[maybe_unused]] auto load = reload();
    }
}

void CalendarPresenter::step(int months)
{
    // Counted from the first of the month, so no day is cut to a shorter month's length on the
    // way. A step out of the valid range stays where it is.
    const QDate moved = monthStart().addMonths(months);
    setMonth(moved.isValid() ? moved : monthStart());
}

void CalendarPresenter::goToToday()
{
    // Set before setMonth(), whose changed() is emitted even for the same month and so covers the
    // new selection too.
    m_selectedDay = today();
    setMonth(today());
}

void CalendarPresenter::select(const QDate &day)
{
    if (m_selectedDay == day)
        return;
    m_selectedDay = day;
    emit changed();
}

void CalendarPresenter::doubleClick(const QDate &day)
{
    // The day is selected even when no event can be created.
    select(day);
    if (m_model.canEditEvents())
        createEvent(day);
}

void CalendarPresenter::createEvent(std::optional<QDate> day)
{
    // Without a day, the draft goes on the selected one.
    const QDate on = day.value_or(m_selectedDay);
    QDateTime start = midnight(on);
    if (!start.isValid())
        start = QDateTime(on, QTime(0, 0), m_clock.timeZone());
    const std::optional<MailCalendar> calendar = m_model.defaultCalendar();
    CalendarEvent draft = CalendarEvent::draft(start, calendar ? calendar->id : QString(), m_clock);
    // A calendar's id goes together with its account, so the draft takes both from the default
    // calendar or neither.
    if (calendar)
        draft.accountId = calendar->accountId;
    setEditing(draft);
}

void CalendarPresenter::editEvent(const CalendarEvent &event)
{
    if (canEdit(event))
        setEditing(event);
}

void CalendarPresenter::setEditing(std::optional<CalendarEvent> event)
{
    m_editing = std::move(event);
    emit editingChanged();
}

void CalendarPresenter::finishEditing(bool changed)
{
    // The event is cleared before editingChanged() is emitted, so a dismissEditor() called while
    // the editor closes ends here and does not emit again.
    if (!m_editing)
        return;
    setEditing(std::nullopt);
    if (changed) {
        [[maybe_unused]] auto load = reload();
    }
}

void CalendarPresenter::dismissEditor()
{
    finishEditing(false);
}

QCoro::Task<> CalendarPresenter::deleteEvent(CalendarEvent event)
{
    // The presenter may be destroyed while the deletion is awaited, so it is checked before
    // reload() touches it. The event is taken by value because it must outlive the caller's copy.
    const QPointer<CalendarPresenter> self(this);
    co_await m_model.deleteEvent(std::move(event));
    if (self)
        co_await reload();
}

bool CalendarPresenter::openMeetingLink(const CalendarEvent &event)
{
    const QUrl url(event.meetingLink, QUrl::StrictMode);
    // Only http and https addresses with a host are opened; "https:" alone or a "file" address
    // gives false.
    if (!isWebLink(url) || !m_openLink)
        return false;
    return m_openLink(url);
}

QCoro::Task<> CalendarPresenter::reload()
{
    const QPointer<CalendarPresenter> self(this);
    // Noted before the check below, so a call made during a load replaces the range still waiting.
    // If B and then C are asked for while A loads, the loop goes on with C and B is never fetched.
    m_wanted = loadRange();
    if (m_loading)
        co_return; // the running load picks the new range up when it ends
    m_loading = true;
    // Loads run one after another, so the last range asked for is the one that stays shown.
    while (self && m_wanted) {
        const auto range = *m_wanted;
        // Cleared before the wait, so a value found afterwards can only be a newer request.
        m_wanted.reset();
        co_await m_model.loadEvents(range.first, range.second);
    }
    // After the wait the members may be gone with the presenter; the loop's condition tests the
    // pointer first for the same reason.
    if (self)
        m_loading = false;
}

} // namespace ostrel
