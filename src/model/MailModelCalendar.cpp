// Calendars and event reminders. Loading events is not yet part of the model: start-up asks for the
// events of the next month, and none are read. A calendar alert a server pushes already becomes a
// reminder, handed to the reminder scheduler through the services.
#include "model/MailModel.h"

#include "core/Clock.h"
#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "jmap/JMAPClient.h"
#include "model/AlertReminder.h"
#include "preferences/Preferences.h"

#include <QtCore/QLocale>

namespace ostrel {

void MailModel::primeCalendar()
{
}

QCoro::Task<> MailModel::handleCalendarAlert(PushConnection::CalendarAlert alert, QUuid accountId)
{
    if (!m_preferences->eventReminders())
        co_return;
    const AccountPointer account = this->account(accountId);
    if (!account || !account->jmapAccountId())
        co_return;
    std::optional<CalendarEvent> event;
    for (const CalendarEvent &loaded : std::as_const(m_events))
        if (loaded.id == alert.eventId) {
            event = loaded;
            break;
        }
    if (!event && alert.uid)
        for (const CalendarEvent &loaded : std::as_const(m_events))
            if (loaded.uid == alert.uid) {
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
    const AlertReminder reminder { AlertReminder::makeId(event->id, alert.alertId, *start), event->id, event->title,
        event->location, *start, AlertReminder::minutesUntil(m_clock->now(), *start) };
    if (m_services.raiseReminder)
        m_services.raiseReminder(reminder);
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
