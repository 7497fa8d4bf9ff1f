#pragma once
// A JSCalendar event (RFC 8984) as the JMAP calendars methods carry it: the members this program reads,
// the reader that turns one into a CalendarEvent, the writer of the object "CalendarEvent/set" takes,
// and the ISO 8601 duration and local date-time texts both directions need.

#include "core/JSON.h"
#include "core/JSONCoding.h"
#include "pim/CalendarEvent.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <optional>

namespace ostrel {

// The members of an event that are read; a member of another JSON type than listed fails the event.
struct JSCalendarEventMembers {
    struct Location {
        std::optional<QString> name;
        static auto jsonFields() { return std::tuple(jsonField("name", &Location::name)); }
    };
    struct VirtualLocation {
        std::optional<QString> uri;
        static auto jsonFields() { return std::tuple(jsonField("uri", &VirtualLocation::uri)); }
    };
    struct Participant {
        std::optional<QString> name;
        std::optional<QString> email;
        std::optional<QMap<QString, bool>> roles;
        static auto jsonFields()
        {
            return std::tuple(jsonField("name", &Participant::name), jsonField("email", &Participant::email),
                jsonField("roles", &Participant::roles));
        }
        // The name, else the address; none with neither.
        std::optional<QString> displayText() const { return name ? name : email; }
    };
    struct RecurrenceRule {
        std::optional<QString> frequency;
        static auto jsonFields() { return std::tuple(jsonField("frequency", &RecurrenceRule::frequency)); }
    };
    struct Trigger {
        std::optional<QString> offset;
        std::optional<QString> relativeTo;
        static auto jsonFields()
        {
            return std::tuple(jsonField("offset", &Trigger::offset), jsonField("relativeTo", &Trigger::relativeTo));
        }
    };
    struct Alert {
        std::optional<Trigger> trigger;
        std::optional<QString> action;
        static auto jsonFields()
        {
            return std::tuple(jsonField("trigger", &Alert::trigger), jsonField("action", &Alert::action));
        }
    };

    QString id;
    std::optional<QString> uid;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> start; // a local date-time
    std::optional<QString> duration;
    std::optional<QString> timeZone;
    std::optional<bool> showWithoutTime;
    std::optional<QMap<QString, Location>> locations;
    std::optional<QMap<QString, VirtualLocation>> virtualLocations;
    std::optional<QMap<QString, Participant>> participants;
    std::optional<QMap<QString, bool>> calendarIds;
    std::optional<QList<RecurrenceRule>> recurrenceRules;
    std::optional<QMap<QString, Alert>> alerts;
    std::optional<bool> mayWrite;
    std::optional<QMap<QString, JSON>> recurrenceOverrides;
    // The older form Cyrus 3.6 speaks: one calendar and one rule instead of the set and the list.
    std::optional<QString> calendarId;
    std::optional<RecurrenceRule> recurrenceRule;

    static auto jsonFields()
    {
        using E = JSCalendarEventMembers;
        return std::tuple(jsonField("id", &E::id), jsonField("uid", &E::uid), jsonField("title", &E::title),
            jsonField("description", &E::description), jsonField("start", &E::start),
            jsonField("duration", &E::duration), jsonField("timeZone", &E::timeZone),
            jsonField("showWithoutTime", &E::showWithoutTime), jsonField("locations", &E::locations),
            jsonField("virtualLocations", &E::virtualLocations), jsonField("participants", &E::participants),
            jsonField("calendarIds", &E::calendarIds), jsonField("recurrenceRules", &E::recurrenceRules),
            jsonField("alerts", &E::alerts), jsonField("mayWrite", &E::mayWrite),
            jsonField("recurrenceOverrides", &E::recurrenceOverrides), jsonField("calendarId", &E::calendarId),
            jsonField("recurrenceRule", &E::recurrenceRule));
    }
};

struct JSCalendarEvent : JSCalendarEventMembers {
    // The whole object as the server sent it, members this program does not read included.
    JSONObject object;

    // "Local" below is the zone an event without a known time zone is read and written in: the user's.

    // The event, or none when its start cannot be read.
    std::optional<CalendarEvent> event(const QTimeZone &local = QTimeZone::systemTimeZone()) const;
    // The start as a point in time: the local date-time in the event's zone (else `local`), else the
    // whole text as an RFC 3339 date-time.
    std::optional<QDateTime> startDate(const QTimeZone &local = QTimeZone::systemTimeZone()) const;

    // The object for "CalendarEvent/set": under "create" for a new event, under "update" (a patch,
    // RFC 8620 section 5.3) for one that exists. An update of an event read from the server is built
    // over that object: what the editor did not change is left out of the patch, and changed
    // participants keep the server's entries (organiser, names, replies) of those still listed.
    static JSONObject payload(
        const CalendarEvent &event, bool isUpdate, const QTimeZone &local = QTimeZone::systemTimeZone());

    // An object or patch of payload() in the older form Cyrus 3.6 takes: "calendarId" names the one
    // calendar instead of the "calendarIds" set, "recurrenceRule" holds the one rule (or null) instead of
    // the "recurrenceRules" list, and the event's own "@type" is left out (it knows events by an older
    // type name and refuses "Event"). That form takes participants only with the address their replies
    // go to: `replyTo` (a "mailto:" URI), when given, becomes "replyTo" of an object or patch that gives
    // participants; a patch that removes them all removes "replyTo" and "participantId" with them.
    static JSONObject olderForm(JSONObject object, const std::optional<QString> &replyTo = std::nullopt);
    // Whether olderForm() of `object` (a payload() of `event`) needs the address replies go to: it gives
    // participants to an event that has no such address on the server yet (a new one, or one that had
    // none). An event that has one keeps it, also one organised by somebody else.
    static bool needsReplyTo(const JSONObject &object, const CalendarEvent &event);

    // Seconds of an ISO 8601 duration ("PT1H30M"); 0 for none or for text that is not one.
    static double seconds(const std::optional<QString> &duration);
    // The ISO 8601 duration from one point in time to another, "PT0S" when not positive.
    static QString duration(const QDateTime &from, const QDateTime &to);
    // "yyyy-MM-ddTHH:mm:ss" of the time in the zone named `zoneId` (else `local`); with `dateOnly`
    // the time of day is written as 00:00:00.
    static QString local(const QDateTime &date, const std::optional<QString> &zoneId, bool dateOnly,
        const QTimeZone &local = QTimeZone::systemTimeZone());
};

// Decoding keeps the whole object besides the members that are read.
template <> struct JSONCoder<JSCalendarEvent, void> {
    static JSON encode(const JSCalendarEvent &event) { return event.object; }
    static JSCalendarEvent decode(const JSON &json);
};

} // namespace ostrel
