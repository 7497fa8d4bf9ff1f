/*
 * Turns calendar events between the JSON form a JMAP server exchanges and the editor's
 * CalendarEvent. Reading runs decode, then event(), which resolves the start, length, organiser,
 * repeat and reminders, and hands the raw server object along with the result. Writing runs
 * payload(), which for an update decodes that raw object again, passes it through event() and
 * compares the outcome with the edited event, so both directions must keep agreeing on defaults
 * and order. olderForm() rewrites a finished payload into an alternative member layout, and
 * needsReplyTo() tells whether a payload brings participants while the held object has no reply
 * address.
 */
#include "pim/JSCalendarEvent.h"

#include "core/JMAPCoder.h"
#include "core/Uuid.h"
#include "pim/MailContact.h"

#include <QtCore/QUuid>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// An absent, empty or unknown zone id falls back to the user's zone, so callers get a usable zone
// as long as `local` is one.
QTimeZone zoneNamed(const std::optional<QString> &id, const QTimeZone &local)
{
    if (id && !id->isEmpty()) {
        QTimeZone zone(id->toUtf8());
        if (zone.isValid())
            return zone;
    }
    return local;
}

// With `dateOnly` the time part is ignored and the result is the day's midnight:
// "2026-03-15T09:00:00" gives 15 March, 00:00. Otherwise at least 19 characters with a "T" at
// index 10 are required. Nothing is returned for text of another shape, which lets startDate() try
// its second parser.
std::optional<QDateTime> parseLocal(const QString &text, bool dateOnly, const QTimeZone &zone)
{
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid() || text.size() < 10)
        return std::nullopt;
    QTime time(0, 0);
    if (!dateOnly) {
        if (text.size() < 19 || text.at(10) != QLatin1Char('T'))
            return std::nullopt;
        time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            return std::nullopt;
    }
    // A start in a daylight-saving gap (02:30 on the spring change, or an all-day event on a day
    // whose midnight is skipped) still names its day: it starts at the next minute that exists.
    const QDateTime result = CalendarEvent::existingLocalTime(date, time, zone);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// Leading and trailing horizontal white space: the space separators and the tab, not line breaks.
QString trimmedHorizontally(const QString &text)
{
    // Separator_Space also covers the no-break space and its relatives. A line break stops the
    // trimming, so "\tAnn \n" becomes "Ann \n".
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// A participant the server has not seen yet: an attendee without a reply, reached by mail. The
// address goes after "mailto:" unchanged, so it must arrive trimmed.
JSONObject newParticipant(const QString &address)
{
    return JSONObject { { QStringLiteral("@type"), QStringLiteral("Participant") },
        { QStringLiteral("email"), address },
        { QStringLiteral("sendTo"), JSONObject { { QStringLiteral("imip"), QStringLiteral("mailto:") + address } } },
        { QStringLiteral("roles"), JSONObject { { QStringLiteral("attendee"), true } } },
        { QStringLiteral("participationStatus"), QStringLiteral("needs-action") } };
}

// Entries that are blank after trimming are dropped, so an empty line in the editor does not
// become a participant.
QStringList trimmedParticipants(const QStringList &participants)
{
    QStringList result;
    for (const QString &entry : participants)
        if (QString text = trimmedHorizontally(entry); !text.isEmpty())
            result.append(std::move(text));
    return result;
}

// The participants of an update built over the server's entries: every organiser entry and every entry
// still listed stay as the server has them (names, replies, roles); addresses the server does not
// list are added under keys the server's entries do not use.
JSONObject participantsOver(const JSONObject &server, QStringList listed)
{
    JSONObject result;
    for (const JSONObject::Member &member : server) {
        JSCalendarEventMembers::Participant participant;
        try {
            participant = fromJSON<JSCalendarEventMembers::Participant>(member.second);
        } catch (const DecodingError &) {
            continue;
        }
        const std::optional<QString> text = participant.displayText();
        const bool owner = participant.roles && participant.roles->value(QStringLiteral("owner"), false);
        // Each match uses up one listed entry, so two server entries with the same text need two
        // listed ones for both to stay. Whatever is left in `listed` after the loop is new.
        const qsizetype index = text ? listed.indexOf(*text) : -1;
        if (index >= 0)
            listed.removeAt(index);
        // An owner entry stays even when it has no display text or is no longer listed; other
        // entries stay only when matched.
        if (owner || index >= 0)
            result.insert(member.first, member.second);
    }
    // Keys are checked against the server's object as well as the result, so a new participant
    // never takes over the key of an entry being dropped. With p1 dropped and p2 kept, the first
    // new address becomes p3.
    int number = 0;
    for (const QString &address : std::as_const(listed)) {
        QString key;
        do
            key = QStringLiteral("p") + QString::number(++number);
        while (server.contains(key) || result.contains(key));
        result.insert(key, newParticipant(address));
    }
    return result;
}

} // namespace

JSCalendarEvent JSONCoder<JSCalendarEvent, void>::decode(const JSON &json)
{
    JSCalendarEvent event;
    static_cast<JSCalendarEventMembers &>(event) = fromJSON<JSCalendarEventMembers>(json);
    // The whole object is kept beside the decoded members, because payload() copies participant
    // entries from it as they were received, including members not modelled here.
    event.object = json.toObject();
    return event;
}

// The start is first read as wall-clock time in the event's own zone, or in `local` when that zone
// is absent or unknown. Only text that parseLocal() rejects goes to the JMAP date parser.
std::optional<QDateTime> JSCalendarEvent::startDate(const QTimeZone &local) const
{
    if (!start)
        return std::nullopt;
    const bool dateOnly = showWithoutTime.value_or(false);
    if (std::optional<QDateTime> parsed = parseLocal(*start, dateOnly, zoneNamed(timeZone, local)))
        return parsed;
    return JMAPCoder::date(*start);
}

std::optional<CalendarEvent> JSCalendarEvent::event(const QTimeZone &local) const
{
    const std::optional<QDateTime> begin = startDate(local);
    if (!begin)
        return std::nullopt;
    CalendarEvent event;
    event.id = id;
    event.uid = uid;
    event.timeZoneId = timeZone;
    event.isAllDay = showWithoutTime.value_or(false);
    event.start = *begin;
    const double length = seconds(JSCalendarEventMembers::duration);
    // The upper bound keeps the conversion to milliseconds within qint64 and also rejects an
    // infinite sum. A missing, zero or oversized length becomes a day for all-day events and an
    // hour for others; "PT1H30M" gives 5400 seconds.
    if (length > 0 && length < double(std::numeric_limits<qint64>::max() / 1000))
        event.end = begin->addMSecs(qint64(std::llround(length * 1000)));
    else
        event.end = begin->addSecs(event.isAllDay ? 86400 : 3600);

    if (participants) {
        for (const Participant &participant : *participants)
            if (const std::optional<QString> text = participant.displayText())
                event.participants.append(*text);
        // payload() compares participant lists position by position, so the order here has to be
        // the same on every read.
        std::stable_sort(event.participants.begin(), event.participants.end(), scalarLess);
        // The organiser is the first owner that has a display text, taken in the order of the
        // server's entries and not in the sorted order above.
        for (const Participant &participant : *participants) {
            if (participant.roles && participant.roles->value(QStringLiteral("owner"), false)) {
                if (const std::optional<QString> text = participant.displayText()) {
                    event.organizer = *text;
                    break;
                }
            }
        }
    }
    // The first calendar marked true wins. The single calendarId, the member olderForm() writes,
    // counts only when that yields nothing.
    if (calendarIds)
        for (auto it = calendarIds->cbegin(); it != calendarIds->cend(); ++it)
            if (it.value()) {
                event.calendarId = it.key();
                break;
            }
    if (event.calendarId.isEmpty() && calendarId)
        event.calendarId = *calendarId;
    event.title = title && !title->isEmpty() ? *title : QStringLiteral("(no title)");
    event.details = description.value_or(QString());
    if (locations)
        for (const Location &location : *locations)
            if (location.name) {
                event.location = *location.name;
                break;
            }
    if (virtualLocations)
        for (const VirtualLocation &link : *virtualLocations)
            if (link.uri) {
                event.meetingLink = *link.uri;
                break;
            }
    // Only the frequency of the first rule reaches the editor; intervals, end dates and further
    // rules do not. They survive an edit because payload() leaves the rules out while the
    // recurrence is unchanged.
    std::optional<QString> rule;
    if (recurrenceRules && !recurrenceRules->isEmpty())
        rule = recurrenceRules->first().frequency;
    else if (recurrenceRule)
        rule = recurrenceRule->frequency;
    // A frequency without a matching enum value shows as never repeating.
    if (rule)
        event.recurrence
            = fromRawValue(std::type_identity<EventRecurrence> {}, rule->toLower()).value_or(EventRecurrence::never);

    if (alerts) {
        for (const Alert &alert : *alerts) {
            if (!alert.trigger || !alert.trigger->offset)
                continue;
            // Reminders count minutes before the start, so an alert tied to the end has no place
            // among them.
            if (alert.trigger->relativeTo == QLatin1String("end"))
                continue;
            QString offset = *alert.trigger->offset;
            const bool before = offset.startsWith(QLatin1Char('-'));
            if (before)
                offset.remove(0, 1);
            const double secs = seconds(offset);
            // Zero is tested before the sign, so that an alert exactly at the start ("PT0S") is
            // kept although it has no minus.
            if (secs == 0) {
                event.reminderMinutes.append(0);
                continue;
            }
            if (!before)
                continue; // an alert after the start is not a reminder
            // Partial minutes are cut off: "-PT90S" becomes a reminder of 1 minute. Values beyond
            // int are skipped, since converting them would be undefined.
            const double minutes = std::trunc(secs / 60);
            if (minutes > double(std::numeric_limits<int>::max()))
                continue;
            event.reminderMinutes.append(int(minutes));
        }
        // payload() compares this list with a sorted copy of the edited reminders, so it has to be
        // ascending.
        std::sort(event.reminderMinutes.begin(), event.reminderMinutes.end());
    }
    // Without a statement from the server the event counts as editable.
    event.isEditable = mayWrite.value_or(true);
    event.serverObject = object;
    return event;
}

// Digits collect in `number` until a unit letter uses them: "P1DT2H30M" gives 86400 + 7200 + 1800
// = 95400. Text that is absent or does not begin with "P" gives 0, so a caller has to strip a
// leading minus first.
double JSCalendarEvent::seconds(const std::optional<QString> &duration)
{
    if (!duration || !duration->startsWith(QLatin1Char('P')))
        return 0;
    double total = 0;
    bool timePart = false;
    QString number;
    for (qsizetype i = 1; i < duration->size(); ++i) {
        const QChar c = duration->at(i);
        if (c == QLatin1Char('T')) {
            timePart = true;
            continue;
        }
        if (c.isDigit() || c == QLatin1Char('.')) {
            number.append(c);
            continue;
        }
        bool ok = false;
        double value = number.toDouble(&ok);
        // A unit with no readable number before it adds nothing, and parsing goes on with the next
        // one.
        if (!ok || !std::isfinite(value))
            value = 0;
        number.clear();
        switch (c.unicode()) {
        case 'W':
            total += value * 604800;
            break;
        case 'D':
            total += value * 86400;
            break;
        case 'H':
            total += value * 3600;
            break;
        case 'M':
            // "M" means months before the "T" and minutes after it. Months count as 30 days and
            // years as 365, since a bare duration has no calendar to measure against.
            total += value * (timePart ? 60 : 2592000);
            break;
        case 'S':
            total += value;
            break;
        case 'Y':
            total += value * 31536000;
            break;
        default:
            break;
        }
    }
    return total;
}

// Rounds to whole seconds; an end less than half a second after the start, or before it, gives
// "PT0S".
QString JSCalendarEvent::duration(const QDateTime &from, const QDateTime &to)
{
    const qint64 secs = std::llround(double(from.msecsTo(to)) / 1000.0);
    if (secs < 1)
        return QStringLiteral("PT0S");
    QString text = QStringLiteral("P");
    if (secs >= 86400)
        text += QString::number(secs / 86400) + QLatin1Char('D');
    const qint64 rem = secs % 86400;
    // The "T" is written once, ahead of the first time unit: 90061 seconds become "P1DT1H1M1S",
    // 86700 become "P1DT5M", and exactly 86400 end as "P1D" without a "T".
    if (rem >= 3600)
        text += QLatin1Char('T') + QString::number(rem / 3600) + QLatin1Char('H');
    else if (secs % 3600 >= 60 || secs % 60 != 0)
        text += QLatin1Char('T');
    else
        return text;
    if (secs % 3600 >= 60)
        text += QString::number((secs % 3600) / 60) + QLatin1Char('M');
    if (secs % 60 != 0)
        text += QString::number(secs % 60) + QLatin1Char('S');
    return text;
}

// The wall-clock text carries no offset, so it has meaning only together with the zone sent beside
// it: 08:00 UTC on 15 March 2026 in Europe/Berlin is "2026-03-15T09:00:00". With `dateOnly` the
// day is taken after the zone conversion and the time set to midnight.
QString JSCalendarEvent::local(
    const QDateTime &date, const std::optional<QString> &zoneId, bool dateOnly, const QTimeZone &local)
{
    const QString text = date.toTimeZone(zoneNamed(zoneId, local)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return dateOnly ? text.left(10) + QStringLiteral("T00:00:00") : text;
}

// For a new event this is the full object; for an update it is a patch, where an absent member
// stays as it is and null removes it. Title, start, duration, description, the all-day flag and
// the zone are written in both cases.
JSONObject JSCalendarEvent::payload(const CalendarEvent &event, bool isUpdate, const QTimeZone &local)
{
    const QString zone = event.timeZoneId.value_or(QString::fromUtf8(local.id()));
    JSONObject object { { QStringLiteral("@type"), QStringLiteral("Event") }, { QStringLiteral("title"), event.title },
        { QStringLiteral("start"), JSCalendarEvent::local(event.start, zone, event.isAllDay, local) },
        { QStringLiteral("duration"), duration(event.start, event.end) },
        { QStringLiteral("showWithoutTime"), event.isAllDay }, { QStringLiteral("description"), event.details },
        { QStringLiteral("timeZone"), event.isAllDay ? JSON() : JSON(zone) } };
    // The uid and calendar are set on creation only, so an update neither renames the event nor
    // moves it to another calendar.
    if (!isUpdate) {
        object.insert(QStringLiteral("uid"), event.uid.value_or(uuidText(QUuid::createUuid())));
        object.insert(QStringLiteral("calendarIds"), JSONObject { { event.calendarId, true } });
    }

    // What the server holds, as read, when the event came from it: members the editor left as they were
    // stay out of the patch, so the server keeps its own richer form of them.
    std::optional<JSCalendarEvent> server;
    // The server's event as event() would show it, with the same defaults and sorting as the
    // edited one. It stays empty when decoding fails or no start can be read, and then all the
    // members below are written.
    std::optional<CalendarEvent> shown;
    if (isUpdate && event.serverObject) {
        try {
            server = fromJSON<JSCalendarEvent>(*event.serverObject);
            shown = server->event(local);
        } catch (const DecodingError &) {
            server.reset();
        }
    }
    // An empty value turns into null in an update, to clear what the server holds, and is simply
    // left out of a new event.
    const auto put = [&](const QString &key, std::optional<JSON> value) {
        if (value)
            object.insert(key, std::move(*value));
        else if (isUpdate)
            object.insert(key, nullptr);
    };

    if (!shown || shown->location != event.location)
        put(QStringLiteral("locations"),
            event.location.isEmpty() ? std::nullopt
                                     : std::optional<JSON>(JSONObject { { QStringLiteral("l1"),
                                         JSONObject { { QStringLiteral("@type"), QStringLiteral("Location") },
                                             { QStringLiteral("name"), event.location } } } }));
    if (!shown || shown->meetingLink != event.meetingLink)
        put(QStringLiteral("virtualLocations"),
            event.meetingLink.isEmpty() ? std::nullopt
                                        : std::optional<JSON>(JSONObject { { QStringLiteral("v1"),
                                            JSONObject { { QStringLiteral("@type"), QStringLiteral("VirtualLocation") },
                                                { QStringLiteral("uri"), event.meetingLink } } } }));

    if (!shown || shown->participants != event.participants) {
        JSONObject participants;
        // `server` can be set while `shown` is empty, when the object decodes but its start does
        // not. Its participants are still merged in that case, not replaced.
        const JSON *onServer = server ? server->object.find(u"participants") : nullptr;
        if (onServer && onServer->type() == JSON::Type::Object) {
            participants = participantsOver(onServer->toObject(), trimmedParticipants(event.participants));
        } else {
            const QStringList addresses = trimmedParticipants(event.participants);
            for (qsizetype i = 0; i < addresses.size(); ++i)
                participants.insert(QStringLiteral("p") + QString::number(i + 1), newParticipant(addresses.at(i)));
        }
        put(QStringLiteral("participants"), participants.isEmpty() ? std::nullopt : std::optional<JSON>(participants));
    }

    if (!shown || shown->recurrence != event.recurrence) {
        const std::optional<QString> rule = frequency(event.recurrence);
        put(QStringLiteral("recurrenceRules"),
            rule ? std::optional<JSON>(
                JSONArray { JSONObject { { QStringLiteral("@type"), QStringLiteral("RecurrenceRule") },
                    { QStringLiteral("frequency"), *rule } } })
                 : std::nullopt);
    }

    // The editor may hold reminders in any order; sorting a copy keeps a mere reordering from
    // counting as a change.
    QList<int> sortedReminders = event.reminderMinutes;
    std::sort(sortedReminders.begin(), sortedReminders.end());
    if (!shown || shown->reminderMinutes != sortedReminders) {
        JSONObject alerts;
        for (qsizetype i = 0; i < event.reminderMinutes.size(); ++i) {
            const int minutes = event.reminderMinutes.at(i);
            // The reverse of the reading in event(): 15 becomes "-PT15M" and 0 becomes "PT0S",
            // without a minus.
            const QString offset = minutes == 0 ? QStringLiteral("PT0S")
                                                : QStringLiteral("-PT") + QString::number(minutes) + QLatin1Char('M');
            alerts.insert(QStringLiteral("a") + QString::number(i + 1),
                JSONObject { { QStringLiteral("@type"), QStringLiteral("Alert") },
                    { QStringLiteral("trigger"),
                        JSONObject { { QStringLiteral("@type"), QStringLiteral("OffsetTrigger") },
                            { QStringLiteral("relativeTo"), QStringLiteral("start") },
                            { QStringLiteral("offset"), offset } } },
                    { QStringLiteral("action"), QStringLiteral("display") } });
        }
        put(QStringLiteral("alerts"), alerts.isEmpty() ? std::nullopt : std::optional<JSON>(alerts));
    }
    return object;
}

// True only when the payload writes at least one participant and the held server object has no
// filled replyTo. A payload that omits participants or clears them with null needs none.
bool JSCalendarEvent::needsReplyTo(const JSONObject &object, const CalendarEvent &event)
{
    const JSON *participants = object.find(u"participants");
    if (!participants || participants->type() != JSON::Type::Object || participants->toObject().isEmpty())
        return false;
    const JSON *held = event.serverObject ? event.serverObject->find(u"replyTo") : nullptr;
    return !held || held->type() != JSON::Type::Object || held->toObject().isEmpty();
}

JSONObject JSCalendarEvent::olderForm(JSONObject object, const std::optional<QString> &replyTo)
{
    // Clearing the participants also clears the members that depend on them. A payload without
    // participants leaves replyTo alone, even when an address is passed.
    if (const std::optional<JSON> participants = object.value(u"participants")) {
        if (participants->type() == JSON::Type::Null) {
            object.insert(QStringLiteral("replyTo"), nullptr);
            object.insert(QStringLiteral("participantId"), nullptr);
        } else if (replyTo) {
            object.insert(QStringLiteral("replyTo"), JSONObject { { QStringLiteral("imip"), *replyTo } });
        }
    }
    if (const std::optional<JSON> type = object.value(u"@type"); type && type->toString() == QLatin1String("Event"))
        object.remove(u"@type");
    // One calendar replaces the set: { "c1": false, "c2": true } becomes calendarId "c2". The set
    // is copied out before its removal, so it can still be searched.
    if (const std::optional<JSON> ids = object.value(u"calendarIds")) {
        object.remove(u"calendarIds");
        if (ids->type() == JSON::Type::Object)
            for (const JSONObject::Member &member : ids->toObject())
                if (member.second.type() == JSON::Type::Bool && member.second.toBool()) {
                    object.insert(QStringLiteral("calendarId"), member.first);
                    break;
                }
    }
    // The first rule takes the place of the list. Null or an empty list becomes a null
    // recurrenceRule, so a patch that ends the repetition still does so in this form.
    if (const std::optional<JSON> rules = object.value(u"recurrenceRules")) {
        object.remove(u"recurrenceRules");
        const bool listed = rules->type() == JSON::Type::Array && !rules->toArray().isEmpty();
        object.insert(QStringLiteral("recurrenceRule"), listed ? rules->toArray().first() : JSON());
    }
    return object;
}

} // namespace ostrel
