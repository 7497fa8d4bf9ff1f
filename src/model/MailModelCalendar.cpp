// Calendars, events and event reminders. The calendar window loads the range it shows; reminders read
// a rolling range of their own through the same reader, so browsing another month never silences or
// brings back today's reminders. They read it again after every event load and whenever an account
// that keeps calendars hears from its server, so an alert added elsewhere comes due while the program
// runs. Loads overlap (the first one at start, the window's, the reload after a save): an answer never
// replaces that of a load that started after it.
#include "model/MailModel.h"

#include "core/Clock.h"
#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPSession.h"
#include "pim/LocalDirectory.h"
#include "pim/ReminderScheduler.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"

#include <QtCore/QLocale>
#include <algorithm>

namespace ostrel {

namespace {

// Events asked of each server per load (which ones is the server's choice).
constexpr qint64 eventLimit = 500;

// The lists of MailModel::m_loads this concern replaces.
const QString eventList = QStringLiteral("events");
const QString calendarList = QStringLiteral("calendars");

} // namespace

void MailModel::setUpReminders()
{
    UserDefaults &defaults = m_services.reminderDefaults ? *m_services.reminderDefaults : UserDefaults::standard();
    m_reminders = std::make_unique<ReminderScheduler>(defaults, *m_clock);
    const QPointer<MailModel> self(this);
    m_reminders->setEventSource([self](QDateTime from, QDateTime to) -> QCoro::Task<QList<CalendarEvent>> {
        if (!self)
            co_return QList<CalendarEvent>();
        GatheredEvents gathered = co_await self->gatherEvents(from, to);
        co_return gathered.events;
    });
}

bool MailModel::remindersEnabled() const
{
    if (!m_preferences->eventReminders())
        return false;
    if (usesMacCalendars())
        return true;
    // A live event stream of a server that keeps calendars brings the server's own alerts; the local
    // schedule would repeat them. An IMAP account's IDLE link, or the stream of a mail-only server,
    // never carries an alert, so it does not stand in for the schedule.
    return std::none_of(m_accounts.cbegin(), m_accounts.cend(), [](const AccountPointer &account) {
        const std::shared_ptr<const JMAPSession> &session = account->session();
        return account->usesJMAP() && account->pushConnected() && session && session->offersCalendars();
    });
}

QList<CalendarEvent> MailModel::visibleEvents() const
{
    QList<CalendarEvent> visible;
    for (const CalendarEvent &event : m_events)
        if (!m_hiddenCalendarIds.contains(event.calendarKey()))
            visible.append(event);
    return visible;
}

QString MailModel::calendarTitle(const QString &calendarId) const
{
    for (const MailCalendar &calendar : m_calendars)
        if (calendar.id == calendarId)
            return calendar.name && !calendar.name->isEmpty() ? *calendar.name : QStringLiteral("Calendar");
    return QStringLiteral("Calendar");
}

QString MailModel::calendarTitle(const CalendarEvent &event) const
{
    const QString key = event.calendarKey();
    for (const MailCalendar &calendar : m_calendars)
        if (calendar.key() == key)
            return calendar.name && !calendar.name->isEmpty() ? *calendar.name : QStringLiteral("Calendar");
    return calendarTitle(event.calendarId);
}

QString MailModel::calendarLabel(const MailCalendar &calendar) const
{
    const QString title = calendar.name && !calendar.name->isEmpty() ? *calendar.name : QStringLiteral("Calendar");
    const bool shared = std::any_of(m_calendars.cbegin(), m_calendars.cend(), [&](const MailCalendar &other) {
        return other.accountId != calendar.accountId && other.title() == calendar.title();
    });
    const AccountPointer owner = calendar.accountId ? account(calendar.accountId) : nullptr;
    return shared && owner ? title + QStringLiteral(" \u2014 ") + owner->label() : title;
}

std::optional<MailCalendar> MailModel::defaultCalendar() const
{
    if (m_calendars.isEmpty())
        return std::nullopt;
    for (const MailCalendar &calendar : m_calendars)
        if (!m_hiddenCalendarIds.contains(calendar.key()))
            return calendar;
    return m_calendars.first();
}

std::optional<QString> MailModel::defaultCalendarId() const
{
    if (const std::optional<MailCalendar> calendar = defaultCalendar())
        return calendar->id;
    return std::nullopt;
}

bool MailModel::canEditEvents() const
{
    return !usesMacCalendars() && !m_calendars.isEmpty();
}

QCoro::Task<> MailModel::loadCalendars()
{
    const QPointer<MailModel> self(this);
    const NewestLoad::Ticket ticket = m_loads.start();
    if (usesMacCalendars()) {
        const QList<MailCalendar> calendars = co_await localDirectory().calendars();
        if (self && m_loads.accept(ticket, calendarList))
            setCalendars(calendars);
        co_return;
    }
    QList<MailCalendar> calendars;
    const QList<AccountPointer> accounts = m_accounts;
    for (const AccountPointer &account : accounts) {
        const std::optional<QString> jmapAccountId = account->jmapAccountId();
        if (!jmapAccountId)
            continue;
        QList<MailCalendar> found;
        // Held across the wait: the back end owns the client, and new settings replace the back end.
        const std::shared_ptr<MailBackend> backend = account->backend();
        try {
            found = co_await account->jmapClient().calendars(*jmapAccountId);
        } catch (...) {
            found.clear(); // an account that cannot answer adds nothing
        }
        if (!self)
            co_return;
        for (MailCalendar &calendar : found)
            calendar.accountId = account->id();
        calendars.append(found);
    }
    if (m_loads.accept(ticket, calendarList))
        setCalendars(calendars);
}

QCoro::Task<MailModel::GatheredEvents> MailModel::gatherEvents(QDateTime from, QDateTime to)
{
    const QPointer<MailModel> self(this);
    GatheredEvents gathered;
    if (usesMacCalendars()) {
        gathered.events = co_await localDirectory().events(from, to, std::nullopt);
        co_return gathered;
    }
    const QList<AccountPointer> accounts = m_accounts;
    for (const AccountPointer &account : accounts) {
        const std::optional<QString> jmapAccountId = account->jmapAccountId();
        if (!jmapAccountId)
            continue;
        QList<CalendarEvent> found;
        const std::shared_ptr<MailBackend> backend = account->backend(); // as in loadCalendars()
        try {
            found = co_await account->jmapClient().events(*jmapAccountId, from, to, std::nullopt, eventLimit);
        } catch (...) {
            found.clear(); // a failed account adds nothing; the others still show
        }
        if (!self)
            co_return gathered;
        for (CalendarEvent &event : found)
            event.accountId = account->id();
        gathered.events.append(found);
    }
    std::stable_sort(gathered.events.begin(), gathered.events.end(),
        [](const CalendarEvent &a, const CalendarEvent &b) { return a.start < b.start; });
    co_return gathered;
}

QCoro::Task<> MailModel::loadEvents(QDateTime from, QDateTime to)
{
    const QPointer<MailModel> self(this);
    const NewestLoad::Ticket ticket = m_loads.start();
    ++m_eventLoadsRunning;
    setIsLoadingEvents(true);
    m_loadedEventRange = std::make_pair(from, to);
    // Loads never report: every reader gives what it has.
    if (m_calendars.isEmpty())
        co_await loadCalendars();
    if (!self)
        co_return;
    GatheredEvents gathered = co_await gatherEvents(from, to);
    if (!self)
        co_return;
    // An older load that ends last leaves the newer range's events.
    if (m_loads.accept(ticket, eventList))
        setEvents(gathered.events);
    setIsLoadingEvents(--m_eventLoadsRunning > 0);
    // Every load decides whether the local schedule runs; when it does, the reminders read their own
    // range again, which may have changed on the server as this one did.
    m_reminders->setEnabled(remindersEnabled());
}

void MailModel::primeCalendar()
{
    const QPointer<MailModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            const QDateTime now = self->m_clock->now();
            const QDateTime local = now.toTimeZone(self->m_clock->timeZone());
            const QDateTime from = local.addDays(-1);
            const QDateTime to = local.addDays(31);
            [[maybe_unused]] auto load
                = self->loadEvents((from.isValid() ? from : now).toUTC(), (to.isValid() ? to : now).toUTC());
        },
        Qt::QueuedConnection);
}

void MailModel::refreshReminders(const AccountPointer &account)
{
    // The schedule is switched on and off by the event loads; a server that answered only has it read
    // again. The computer's calendars do not change with a mail server.
    if (!m_reminders->isRunning() || usesMacCalendars() || !remindersEnabled())
        return;
    const std::shared_ptr<const JMAPSession> &session = account->session();
    if (account->usesJMAP() && session && session->offersCalendars())
        m_reminders->setEnabled(true);
}

MailModel::AccountPointer MailModel::calendarAccount(const QString &calendarId) const
{
    if (m_accounts.isEmpty())
        return nullptr;
    if (m_accounts.size() == 1)
        return m_accounts.first();
    for (const MailCalendar &calendar : m_calendars)
        if (calendar.id == calendarId) // a calendar of the computer's, or of an account since removed: none
            return calendar.accountId ? account(calendar.accountId) : nullptr;
    if (AccountPointer selected = selectedAccount())
        return selected;
    return m_accounts.first();
}

MailModel::AccountPointer MailModel::eventOwner(const CalendarEvent &event) const
{
    if (m_accounts.size() == 1)
        return m_accounts.first();
    // The account the event was read from (or whose calendar the editor chose): only that one.
    if (event.accountId)
        return account(event.accountId);
    // An existing event goes back only to the account it was read from, whatever calendar it names.
    if (!event.isNew()) {
        for (const CalendarEvent &loaded : m_events)
            if (loaded.id == event.id && loaded.accountId)
                return account(loaded.accountId);
        return nullptr;
    }
    return calendarAccount(event.calendarId);
}

QCoro::Task<bool> MailModel::saveEvent(CalendarEvent event)
{
    const QPointer<MailModel> self(this);
    if (usesMacCalendars()) {
        setErrorMessage(QStringLiteral("Calendars on this computer are read-only here. Edit their files in the "
                                       "calendars folder, or switch the source to your server in Settings."));
        co_return false;
    }
    const AccountPointer target = eventOwner(event);
    if (!target || !target->jmapAccountId()) {
        setErrorMessage(QStringLiteral("No calendar is available to save that event to."));
        co_return false;
    }
    std::function<QCoro::Task<>()> save = [target, event]() -> QCoro::Task<> {
        co_await target->jmapClient().saveEvent(*target->jmapAccountId(), event);
    };
    const bool saved = co_await change(std::move(save), QStringLiteral("Could not save the event: "));
    if (!self || !saved)
        co_return false;
    if (const auto range = m_loadedEventRange)
        co_await loadEvents(range->first, range->second);
    co_return true;
}

QCoro::Task<> MailModel::deleteEvent(CalendarEvent event)
{
    const QPointer<MailModel> self(this);
    if (event.isNew() || usesMacCalendars())
        co_return;
    const AccountPointer target = eventOwner(event);
    if (!target || !target->jmapAccountId())
        co_return;
    std::function<QCoro::Task<>()> remove = [target, id = event.id]() -> QCoro::Task<> {
        co_await target->jmapClient().deleteEvent(*target->jmapAccountId(), id);
    };
    const bool deleted = co_await change(std::move(remove), QStringLiteral("Could not delete the event: "));
    if (!self || !deleted)
        co_return;
    if (const auto range = m_loadedEventRange)
        co_await loadEvents(range->first, range->second);
}

QCoro::Task<> MailModel::handleCalendarAlert(PushConnection::CalendarAlert alert, QUuid accountId)
{
    if (!m_preferences->eventReminders())
        co_return;
    const AccountPointer account = this->account(accountId);
    if (!account || !account->jmapAccountId())
        co_return;
    std::optional<CalendarEvent> event;
    // Another account's event may have the same id (an invitation to both, say).
    const auto fromAccount = [&](const CalendarEvent &loaded) {
        return !loaded.accountId || *loaded.accountId == accountId;
    };
    for (const CalendarEvent &loaded : std::as_const(m_events))
        if (loaded.id == alert.eventId && fromAccount(loaded)) {
            event = loaded;
            break;
        }
    if (!event && alert.uid)
        for (const CalendarEvent &loaded : std::as_const(m_events))
            if (loaded.uid == alert.uid && fromAccount(loaded)) {
                event = loaded;
                break;
            }
    if (!event) {
        // Read for this alert only; the loaded events stay as the calendar concern left them.
        const QPointer<MailModel> self(this);
        const std::shared_ptr<MailBackend> backend = account->backend();
        try {
            event = co_await account->jmapClient().event(*account->jmapAccountId(), alert.eventId);
        } catch (const std::exception &) {
            event.reset();
        }
        if (!self)
            co_return;
    }
    if (!event) {
        m_log->write(
            QStringLiteral("calendar"), QStringLiteral("alert for an event that could not be read: ") + alert.eventId);
        co_return;
    }
    std::optional<QDateTime> start;
    if (alert.recurrenceId)
        start = occurrenceStart(*alert.recurrenceId, event->timeZoneId, m_clock->timeZone());
    if (!start)
        start = event->start;
    const DueReminder reminder { DueReminder::alertId(event->id, alert.alertId, *start), event->id, event->title,
        event->location, *start, DueReminder::minutesUntil(m_clock->now(), *start) };
    if (m_services.raiseReminder)
        m_services.raiseReminder(reminder);
    else
        m_reminders->raise(reminder);
}

std::optional<QDateTime> MailModel::occurrenceStart(
    const QString &recurrenceId, const std::optional<QString> &zone, const QTimeZone &fallback)
{
    // A fraction of a second, "Z" or an offset after the local time are ignored: the time is read in
    // the event's own zone.
    const QDateTime local = QLocale::c().toDateTime(recurrenceId.left(19), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!local.isValid())
        return std::nullopt;
    QTimeZone timeZone = fallback;
    // Only names the time-zone database lists are looked up, so a name from the server never becomes
    // part of a file path.
    if (zone && !zone->isEmpty() && !zone->contains(QLatin1String("..")) && !zone->startsWith(QLatin1Char('/'))) {
        const QByteArray id = zone->toUtf8();
        if (QTimeZone::isTimeZoneIdAvailable(id))
            timeZone = QTimeZone(id);
    }
    const QDateTime result(local.date(), local.time(), timeZone);
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

} // namespace ostrel
