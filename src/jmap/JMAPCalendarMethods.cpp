// The calendar builders of JMAPClient: calendars and JSCalendar events (RFC 8984) over JMAP.
#include "core/JMAPCoder.h"
#include "core/MailLog.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "pim/JSCalendarEvent.h"

#include <algorithm>

namespace ostrel {

namespace {

// The same constants name the method in a request and in the lookup of its response, so the two
// cannot drift apart.
const QString eventGet = QStringLiteral("CalendarEvent/get");
const QString eventSet = QStringLiteral("CalendarEvent/set");

// The addresses a calendar schedules under (Cyrus: "scheduleAddressSet", "mailto:" URIs).
struct ScheduleAddresses {
    QString id;
    // None when the reply lacks the property; saveEvent() then treats the calendar as naming no
    // address.
    std::optional<QStringList> scheduleAddressSet;
    static auto jsonFields()
    {
        return std::tuple(jsonField("id", &ScheduleAddresses::id),
            jsonField("scheduleAddressSet", &ScheduleAddresses::scheduleAddressSet));
    }
};

// Converts what it can and leaves out each object for which event() gives none, so that one
// unreadable event does not fail a whole list. The order of the rest is kept.
QList<CalendarEvent> readable(const QList<JSCalendarEvent> &objects)
{
    QList<CalendarEvent> events;
    for (const JSCalendarEvent &object : objects)
        if (std::optional<CalendarEvent> event = object.event())
            events.append(std::move(*event));
    return events;
}

} // namespace

QCoro::Task<QList<MailCalendar>> JMAPClient::calendars(QString accountId, std::stop_token token)
{
    const Lifetime alive = lifetime();
    // The capability names depend on the session, so this may connect first. The token is copied
    // because the call below uses it again.
    const QStringList using_ = co_await pimUsing(JMAPCapability::calendars, accountId, token);
    // The wait above may have outlived the client, and callChecked() is a member, so the check has
    // to stand between them.
    alive.check();
    // A null `ids` asks for every calendar of the account.
    QList<MethodCall> calls1 { MethodCall(QStringLiteral("Calendar/get"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), nullptr } }, QStringLiteral("cal0")) };
    const QList<Invocation> responses = co_await callChecked(using_, std::move(calls1), std::move(token));
    co_return responseAt<GetResponse<MailCalendar>>(responses, 0, QStringLiteral("Calendar/get")).list;
}

QCoro::Task<std::optional<CalendarEvent>> JMAPClient::event(QString accountId, QString id, std::stop_token token)
{
    const Lifetime alive = lifetime();
    const QStringList using_ = co_await pimUsing(JMAPCapability::calendars, accountId, token);
    alive.check();
    QList<MethodCall> calls2 { MethodCall(eventGet,
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), JSONArray { id } } },
        QStringLiteral("eg0")) };
    const QList<Invocation> responses = co_await callChecked(using_, std::move(calls2), std::move(token));
    const QList<CalendarEvent> events = readable(responseAt<GetResponse<JSCalendarEvent>>(responses, 0, eventGet).list);
    // Empty both when the server does not know the id and when readable() had to drop the object.
    if (events.isEmpty())
        co_return std::nullopt;
    co_return events.first();
}

QCoro::Task<QList<CalendarEvent>> JMAPClient::events(QString accountId, QDateTime from, QDateTime to,
    std::optional<QStringList> calendarIds, qint64 limit, std::stop_token token)
{
    const Lifetime alive = lifetime();
    const QStringList using_ = co_await pimUsing(JMAPCapability::calendars, accountId, token);
    alive.check();
    JSONObject filter { { QStringLiteral("after"), JMAPCoder::string(from) },
        { QStringLiteral("before"), JMAPCoder::string(to) } };
    // An absent or empty selection leaves the condition out, so the search covers all calendars
    // instead of matching none.
    if (calendarIds && !calendarIds->isEmpty()) {
        JSONArray ids;
        for (const QString &id : std::as_const(*calendarIds))
            ids.append(id);
        filter.insert(QStringLiteral("inCalendars"), std::move(ids));
    }
    const QString query = QStringLiteral("CalendarEvent/query");
    // Both calls travel in one request: "#ids" makes the server fill in the ids that the query
    // found. The reference works by call id, so the "q0" given to the query and the one in
    // resultReference() must stay equal, and the query must come first.
    QList<MethodCall> calls3 { MethodCall(query,
                                   { { QStringLiteral("accountId"), accountId },
                                       { QStringLiteral("filter"), std::move(filter) },
                                       { QStringLiteral("limit"), limit } },
                                   QStringLiteral("q0")),
        MethodCall(eventGet,
            { { QStringLiteral("accountId"), accountId },
                { QStringLiteral("#ids"), resultReference(QStringLiteral("q0"), query, QStringLiteral("/ids")) } },
            QStringLiteral("g0")) };
    const QList<Invocation> responses = co_await callChecked(using_, std::move(calls3), std::move(token));
    // Method errors have already been thrown by callChecked(). This covers a reply that is merely
    // too short, where at(1) would be out of range, and treats it as no events.
    if (responses.size() < 2)
        co_return QList<CalendarEvent>();
    QList<CalendarEvent> events = readable(responses.at(1).result<GetResponse<JSCalendarEvent>>().list);
    // The query asks for no order, so the events are sorted here by start. The stable sort keeps
    // events with equal starts in the order the server gave them.
    std::stable_sort(
        events.begin(), events.end(), [](const CalendarEvent &a, const CalendarEvent &b) { return a.start < b.start; });
    co_return events;
}

// Creates the event when it is new and updates it otherwise, and returns the id it is stored
// under. Servers with the Cyrus capability get an older form of the object, which can cost one
// more request for the reply address.
QCoro::Task<QString> JMAPClient::saveEvent(QString accountId, CalendarEvent event, std::stop_token token)
{
    const Lifetime alive = lifetime();
    const QStringList using_ = co_await pimUsing(JMAPCapability::calendars, accountId, token);
    alive.check();
    const bool isUpdate = !event.isNew();
    JSONObject object = JSCalendarEvent::payload(event, isUpdate);
    // pimUsing() returned the capability name this account is offered, so the list also tells
    // which form of the object to send.
    if (using_.contains(JMAPCapability::cyrusCalendars)) {
        // Replies to the people of an event go to the address the account schedules under; the
        // account's sign-in name stands in when it is an address and the calendar names none.
        std::optional<QString> replyTo;
        // The address is looked up only when the event needs one; other events save without this
        // extra request.
        if (JSCalendarEvent::needsReplyTo(object, event)) {
            const QString get = QStringLiteral("Calendar/get");
            QList<MethodCall> lookup { MethodCall(get,
                { { QStringLiteral("accountId"), accountId },
                    { QStringLiteral("ids"), JSONArray { event.calendarId } },
                    { QStringLiteral("properties"), JSONArray { QStringLiteral("scheduleAddressSet") } } },
                QStringLiteral("sa0")) };
            const QList<Invocation> found = co_await callChecked(using_, std::move(lookup), token);
            // Needed again after this second wait, because configuration() and callChecked() are
            // used below.
            alive.check();
            // The first "mailto:" address wins, in any letter case; other URI schemes are passed
            // over. A missing set counts as empty.
            for (const ScheduleAddresses &calendar : responseAt<GetResponse<ScheduleAddresses>>(found, 0, get).list)
                for (const QString &address : calendar.scheduleAddressSet.value_or(QStringList()))
                    if (!replyTo && address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                        replyTo = address;
            const QString &username = configuration().username;
            // A sign-in name such as "anna" is no address, so replyTo then stays none and
            // olderForm() is told so.
            if (!replyTo && username.contains(QLatin1Char('@')))
                replyTo = QStringLiteral("mailto:") + username;
        }
        object = JSCalendarEvent::olderForm(std::move(object), replyTo);
    }
    JSONObject arguments { { QStringLiteral("accountId"), accountId } };
    // An update is keyed by the event's own id. A new event has none yet, so it goes under the
    // creation id "new", by which its result is found below.
    if (isUpdate)
        arguments.insert(QStringLiteral("update"), JSONObject { { event.id, std::move(object) } });
    else
        arguments.insert(QStringLiteral("create"), JSONObject { { QStringLiteral("new"), std::move(object) } });
    QList<MethodCall> calls4 { MethodCall(eventSet, std::move(arguments), QStringLiteral("es0")) };
    const QList<Invocation> responses = co_await callChecked(using_, std::move(calls4), std::move(token));
    const auto response = responseAt<SetResponse<JSCalendarEvent>>(responses, 0, eventSet);
    // A refusal arrives inside a reply that otherwise succeeded, so callChecked() does not catch
    // it. Its type and property names are logged before the exception is thrown.
    if (const std::optional<SetError> error = response.firstError()) {
        // The event's content (title, people, places, notes) stays out of the log.
        MailLog::shared().write(QStringLiteral("calendar"),
            (isUpdate ? QStringLiteral("update") : QStringLiteral("create")) + QStringLiteral(" refused: ")
                + error->type + QStringLiteral(" properties [")
                + error->properties.value_or(QStringList()).join(QStringLiteral(", ")) + QStringLiteral("] event ")
                + (isUpdate ? event.id : QStringLiteral("(new)")));
        throw JMAPError::malformedResponse(*error, QStringLiteral("save that event"));
    }
    // For a created event the server's id is listed under the creation id. An update has no such
    // entry and falls through to the id it came with.
    if (response.created && response.created->contains(QStringLiteral("new")))
        co_return response.created->value(QStringLiteral("new")).id;
    co_return event.id;
}

QCoro::Task<> JMAPClient::deleteEvent(QString accountId, QString id, std::stop_token token)
{
    const Lifetime alive = lifetime();
    const QStringList using_ = co_await pimUsing(JMAPCapability::calendars, accountId, token);
    alive.check();
    QList<MethodCall> calls5 { MethodCall(eventSet,
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("destroy"), JSONArray { id } } },
        QStringLiteral("ed0")) };
    const QList<Invocation> responses = co_await callChecked(using_, std::move(calls5), std::move(token));
    const auto response = responseAt<SetResponse<JSCalendarEvent>>(responses, 0, eventSet);
    // An event the server will not or cannot delete is reported in the reply, not as a method
    // error, so it needs this second check.
    if (const std::optional<SetError> error = response.firstError())
        throw JMAPError::malformedResponse(*error, QStringLiteral("delete that event"));
}

} // namespace ostrel
