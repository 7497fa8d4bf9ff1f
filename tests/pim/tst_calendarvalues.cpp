// Calendar values and JSCalendar events: durations, local times, the reader, the writer and round trips
// of the RFC 8984 examples.
#include "PimTestSupport.h"
#include "TestMain.h"
#include "core/Clock.h"
#include "core/Uuid.h"
#include "pim/CalendarEvent.h"
#include "pim/JSCalendarEvent.h"
#include "pim/MailCalendar.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Checks the way of an event from JSCalendar JSON to the values the windows show and back to a
// payload for the server. The early tests cover single values: labels, drafts, durations and start
// times. The later ones read whole events, write them as a creation or an update, and apply the
// update as a server would before reading again. An event keeps the server object it was read
// from, and updates are worked out against it. This fixed zone stands in for the user's own, so
// results don't depend on the machine's setting.
const QTimeZone local("America/Los_Angeles");

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Only decodes. A wrong JSON type throws here, while a missing or unreadable start shows up later,
// as an empty result of startDate or event.
JSCalendarEvent jsEvent(const QByteArray &json)
{
    return fromJSON<JSCalendarEvent>(JSON::parse(json));
}

// Aborts the run when no event comes out, because the Qt Test check macros return without a value
// and so don't fit a function that has to return one.
CalendarEvent read(const JSON &json)
{
    std::optional<CalendarEvent> event = fromJSON<JSCalendarEvent>(json).event(local);
    if (!event)
        qFatal("event did not read");
    return *event;
}

// What the windows see of an event: everything but the server object it was read from.
CalendarEvent shown(CalendarEvent event)
{
    event.serverObject.reset();
    return event;
}

// Looks an event up by its id in the shared fixture. An unknown id ends the run through qFatal,
// which doesn't return, so no value is needed after it.
JSONObject serverEvent(const QString &id)
{
    const JSON events = test::fixture(QStringLiteral("jscalendar-events.json"));
    for (const JSON &event : events.toArray())
        if (event.member(u"id")->toString() == id)
            return event.toObject();
    qFatal("no such fixture");
}

} // namespace

namespace QTest {
// Used by QCOMPARE only for the failure message, not for the comparison. The text has to come from
// qstrdup because Qt Test frees it with delete[]. The server object isn't printed, so two events
// that differ only there look alike in the message, which is one more reason to compare them
// through shown.
template <> char *toString(const CalendarEvent &e)
{
    return qstrdup(QStringLiteral("[%1 %2 %3 %4..%5 allDay=%6 tz=%7 org=%8 parts=%9 rec=%10 rem=%11 loc=%12 link=%13]")
                       .arg(e.id, e.calendarId, e.title, e.start.toString(Qt::ISODate), e.end.toString(Qt::ISODate))
                       .arg(e.isAllDay)
                       .arg(e.timeZoneId.value_or(QStringLiteral("-")), e.organizer.value_or(QStringLiteral("-")),
                           e.participants.join(u','), rawValue(e.recurrence))
                       .arg(QVariant::fromValue(e.reminderMinutes).toStringList().join(u','), e.location, e.meetingLink)
                       .toUtf8());
}
} // namespace QTest

// The slots with a partner ending in _data run once for each of its rows; the others run once.
// They share only the constant zone and the fixture file, which is read anew at each use, so a
// test can change its copy of an event freely.
class CalendarValuesTest : public QObject {
    Q_OBJECT
private slots:
    void calendarDecoding();
    void labelsAndSpans();
    void recurrenceRawValues();
    void draft_data();
    void draft();
    void seconds_data();
    void seconds();
    void durationText_data();
    void durationText();
    void startDate_data();
    void startDate();
    void daylightSavingDays();
    void reader();
    void readerAlerts();
    void decodingFailures_data();
    void decodingFailures();
    void writerCreate();
    void writerAllDay();
    void fixturesRoundTrip();
    void updateKeepsOrganiserAndReplies();
    void updateReplacesChangedRule();
};

void CalendarValuesTest::calendarDecoding()
{
    // The second calendar has no name and a null isVisible. Both are accepted, whereas a value of
    // the wrong type in the same members throws, as the last two checks show.
    const auto calendars = fromJSON<QList<MailCalendar>>(JSON::parse(
        R"([{"id":"c1","name":"Work","color":"#ff0000","isVisible":true,"isSubscribed":false,"sortOrder":3},
            {"id":"c2","isVisible":null}])"));
    QCOMPARE(calendars[0].title(), QStringLiteral("Work"));
    QCOMPARE(calendars[1].title(), QStringLiteral("Calendar"));
    MailCalendar hidden = calendars[1];
    hidden.isVisible = false;
    // Shows that equality takes isVisible into account, and also that the null above was not read
    // as false, since the two would then be equal.
    QVERIFY(hidden != calendars[1]);
    QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<MailCalendar>(JSON::parse(R"({"id":"c","name":3})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<MailCalendar>(JSON::parse(R"({"id":"c","isVisible":"yes"})")));
}

void CalendarValuesTest::labelsAndSpans()
{
    QCOMPARE(CalendarEvent::reminderLabel(0), QStringLiteral("At the time of the event"));
    QCOMPARE(CalendarEvent::reminderLabel(45), QStringLiteral("45 minutes before"));
    QCOMPARE(CalendarEvent::reminderLabel(60), QStringLiteral("1 hour before"));
    QCOMPARE(CalendarEvent::reminderLabel(120), QStringLiteral("2 hours before"));
    QCOMPARE(CalendarEvent::reminderLabel(1440), QStringLiteral("1 day before"));
    // timeSpan leaves the formatting of times to its caller. Formatting in UTC here keeps the
    // expected texts the same on every machine.
    const auto hhmm = [](const QDateTime &d) { return d.toUTC().toString(QStringLiteral("HH:mm")); };
    CalendarEvent event;
    event.start = utc(2024, 5, 1, 9);
    event.end = utc(2024, 5, 1, 10);
    QCOMPARE(event.timeSpan(hhmm), QStringLiteral("09:00 – 10:00"));
    // With no length there is no range to show, so the time appears once.
    event.end = event.start;
    QCOMPARE(event.timeSpan(hhmm), QStringLiteral("09:00"));
    // The flag overrides the times, which are still set.
    event.isAllDay = true;
    QCOMPARE(event.timeSpan(hhmm), QStringLiteral("all-day"));
    QVERIFY(event.isNew());
    // The start, 09:00 UTC, is 11:00 on 1 May in Berlin. That day begins at local midnight, two
    // hours ahead of UTC, hence 22:00 on 30 April.
    QCOMPARE(event.day(QTimeZone("Europe/Berlin")), utc(2024, 4, 30, 22));
}

void CalendarValuesTest::recurrenceRawValues()
{
    QCOMPARE(allEventRecurrences().size(), 5);
    QCOMPARE(label(EventRecurrence::never), QStringLiteral("Does not repeat"));
    QCOMPARE(label(EventRecurrence::yearly), QStringLiteral("Every year"));
    QCOMPARE(frequency(EventRecurrence::weekly), std::optional<QString>(QStringLiteral("weekly")));
    // An event that doesn't repeat has no frequency to send, so the result is empty rather than
    // the text "never".
    QVERIFY(!frequency(EventRecurrence::never));
    QCOMPARE(fromRawValue(std::type_identity<EventRecurrence> {}, QStringLiteral("monthly")),
        std::optional<EventRecurrence>(EventRecurrence::monthly));
    // Raw values are matched with their exact case.
    QVERIFY(!fromRawValue(std::type_identity<EventRecurrence> {}, QStringLiteral("Weekly")));
}

void CalendarValuesTest::draft_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QDateTime>("start");
    const QTimeZone berlin("Europe/Berlin");
    QTest::newRow("next hour") << QTime(9, 40) << QDate(2024, 5, 3)
                               << QDateTime(QDate(2024, 5, 3), QTime(10, 0), berlin);
    // The next full hour would be midnight and fall on the following day, so the start goes back
    // to 23:00 instead.
    QTest::newRow("late evening stays that day")
        << QTime(23, 15) << QDate(2024, 5, 3) << QDateTime(QDate(2024, 5, 3), QTime(23, 0), berlin);
    // 02:00 does not exist on 31 March 2024 in Berlin: the next existing time.
    QTest::newRow("daylight-saving gap") << QTime(1, 30) << QDate(2024, 3, 31)
                                         << QDateTime(QDate(2024, 3, 31), QTime(3, 0), berlin);
    // At 02:00 the clock runs twice, at 00:00 and at 01:00 UTC. The expected value is given in UTC
    // because the local time alone wouldn't say which of the two is meant.
    QTest::newRow("repeated hour: the first") << QTime(1, 30) << QDate(2024, 10, 27) << utc(2024, 10, 27, 0);
}

void CalendarValuesTest::draft()
{
    QFETCH(QTime, now);
    QFETCH(QDate, day);
    QFETCH(QDateTime, start);
    const QTimeZone berlin("Europe/Berlin");
    // The clock stands on a date other than the rows' days, so a draft that took its day from the
    // clock instead of its first argument would fail. Only the time of day should come from here.
    ManualClock clock(QDateTime(QDate(2024, 1, 10), now, berlin), berlin);
    const CalendarEvent draft
        = CalendarEvent::draft(QDateTime(day, QTime(0, 0), berlin), QStringLiteral("cal1"), clock);
    QCOMPARE(draft.start, start.toUTC());
    // The hour is added to the instant, so a draft is one hour long on days with a clock change
    // too.
    QCOMPARE(draft.end, start.toUTC().addSecs(3600));
    QCOMPARE(draft.calendarId, QStringLiteral("cal1"));
    QVERIFY(draft.isNew());
}

// Unreadable text counts as 0 seconds, not as an error. Months and years have fixed lengths: 30 ×
// 86400 is 2592000 and 365 × 86400 is 31536000. The sum of all parts, 86400 + 3600 + 60 + 1, is
// 90061.
void CalendarValuesTest::seconds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("hour") << "PT1H" << 3600.0;
    QTest::newRow("hour and half") << "PT1H30M" << 5400.0;
    QTest::newRow("fraction") << "PT1.5H" << 5400.0;
    QTest::newRow("month of 30 days") << "P1M" << 2592000.0;
    QTest::newRow("year of 365 days") << "P1Y" << 31536000.0;
    QTest::newRow("week") << "P2W" << 1209600.0;
    QTest::newRow("all parts") << "P1DT1H1M1S" << 90061.0;
    QTest::newRow("lower case") << "pt15m" << 0.0;
    // A sign makes the whole text count as 0. Alerts with "-PT15M" are still read as 15 minutes in
    // readerAlerts, so the sign has to be dealt with outside this function.
    QTest::newRow("signed") << "-PT15M" << 0.0;
    QTest::newRow("lower-case designator adds nothing") << "PT15m" << 0.0;
    QTest::newRow("not a number") << "PT1.2.3H" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("bare P") << "P" << 0.0;
}

void CalendarValuesTest::seconds()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(JSCalendarEvent::seconds(text), value);
    // A missing duration counts as 0, like an unreadable one.
    QCOMPARE(JSCalendarEvent::seconds(std::nullopt), 0.0);
}

// The opposite direction to seconds. Parts that are zero are left out, as in "P1DT5S", but an
// empty span still needs one part and becomes "PT0S". The casts to qint64 are needed because a
// row's values must have exactly the type of their column.
void CalendarValuesTest::durationText_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("text");
    QTest::newRow("hour") << qint64(3600000) << "PT1H";
    QTest::newRow("hour and half") << qint64(5400000) << "PT1H30M";
    QTest::newRow("day") << qint64(86400000) << "P1D";
    QTest::newRow("everything") << qint64(90061000) << "P1DT1H1M1S";
    QTest::newRow("seconds") << qint64(45000) << "PT45S";
    QTest::newRow("day and seconds") << qint64(86405000) << "P1DT5S";
    // Milliseconds are rounded to whole seconds before the split: 1.5 s becomes 2 s.
    QTest::newRow("half second rounds up") << qint64(1500) << "PT2S";
    QTest::newRow("zero") << qint64(0) << "PT0S";
    // An end before the start is written as no length at all.
    QTest::newRow("negative") << qint64(-60000) << "PT0S";
}

void CalendarValuesTest::durationText()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, text);
    const QDateTime start = utc(2024, 5, 1);
    QCOMPARE(JSCalendarEvent::duration(start, start.addMSecs(msecs)), text);
}

// The start is a wall-clock time that gets its meaning from timeZone, or from the local zone when
// that is missing, null or unknown. So 10:00 is 08:00 UTC in Berlin in May, but 17:00 UTC in Los
// Angeles.
void CalendarValuesTest::startDate_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QDateTime>("start"); // invalid for none
    QTest::newRow("zone") << R"({"id":"1","start":"2024-05-01T10:00:00","timeZone":"Europe/Berlin"})"
                          << utc(2024, 5, 1, 8);
    QTest::newRow("null zone reads in the local zone")
        << R"({"id":"1","start":"2024-05-01T10:00:00","timeZone":null})" << utc(2024, 5, 1, 17);
    QTest::newRow("unknown zone reads in the local zone")
        << R"({"id":"1","start":"2024-05-01T10:00:00","timeZone":"Mars/Olympus"})" << utc(2024, 5, 1, 17);
    // The Z would mean 10:00 UTC. It is ignored and the named zone decides, which gives 08:00.
    QTest::newRow("designator not looked at")
        << R"({"id":"1","start":"2024-05-01T10:00:00Z","timeZone":"Europe/Berlin"})" << utc(2024, 5, 1, 8);
    QTest::newRow("date only for a timed event") << R"({"id":"1","start":"2024-05-01"})" << QDateTime();
    QTest::newRow("all day") << R"({"id":"1","start":"2024-05-01T00:00:00","showWithoutTime":true})"
                             << utc(2024, 5, 1, 7);
    QTest::newRow("RFC 3339 with offset") << R"({"id":"1","start":"2024-05-01 10:00:00+02:00"})" << QDateTime();
    // Clocks jump from 02:00 to 03:00, so 02:30 doesn't exist. The start becomes 03:00, which is
    // 01:00 UTC, and not 03:30, which adding the skipped hour would give.
    QTest::newRow("daylight-saving gap: the next existing minute")
        << R"({"id":"1","start":"2024-03-31T02:30:00","timeZone":"Europe/Berlin"})" << utc(2024, 3, 31, 1);
    QTest::newRow("repeated hour: the first")
        << R"({"id":"1","start":"2024-10-27T02:30:00","timeZone":"Europe/Berlin"})" << utc(2024, 10, 27, 0, 30);
    // The event's own zone counts for all-day events too: midnight in the local zone would be
    // 07:00 UTC. In Santiago this day begins at 01:00, three hours behind UTC, hence 04:00.
    QTest::newRow("all day whose midnight is skipped")
        << R"({"id":"1","start":"2024-09-08T00:00:00","showWithoutTime":true,"timeZone":"America/Santiago"})"
        << utc(2024, 9, 8, 4);
    QTest::newRow("no start") << R"({"id":"1"})" << QDateTime();
    QTest::newRow("garbage") << R"({"id":"1","start":"yesterday"})" << QDateTime();
}

void CalendarValuesTest::startDate()
{
    QFETCH(QString, json);
    QFETCH(QDateTime, start);
    const std::optional<QDateTime> parsed = jsEvent(json.toUtf8()).startDate(local);
    // A default QDateTime is invalid and stands for no start, on both sides of the comparison.
    QCOMPARE(parsed.value_or(QDateTime()), start);
    // A readable start is what decides whether there is an event: without one, event returns
    // nothing instead of making up a time.
    QCOMPARE(jsEvent(json.toUtf8()).event(local).has_value(), start.isValid());
}

// Events on days with a daylight-saving change are kept and shown on their own day.
void CalendarValuesTest::daylightSavingDays()
{
    // In this zone the clocks go forward at midnight, so 8 September 2024 has no 00:00. Code that
    // assumes each day has a midnight can slip to the day before.
    const QTimeZone santiago("America/Santiago");
    const std::optional<CalendarEvent> allDay
        = jsEvent(R"({"id":"a","start":"2024-09-08T00:00:00","showWithoutTime":true})").event(santiago);
    QVERIFY(allDay);
    QVERIFY(allDay->isAllDay);
    QCOMPARE(allDay->start.toTimeZone(santiago).date(), QDate(2024, 9, 8));
    QCOMPARE(allDay->day(santiago), utc(2024, 9, 8, 4)); // 01:00, when that day begins
    // The length is 24 hours although this day has only 23, so the end is 01:00 on the next day
    // and not its midnight.
    QCOMPARE(allDay->end, allDay->start.addSecs(86400));
    // The event starts at 01:00 local time, but an all-day start is written as the date with
    // 00:00:00, as the server sent it.
    QCOMPARE(JSCalendarEvent::payload(*allDay, false, santiago).value(u"start"),
        std::optional<JSON>(QStringLiteral("2024-09-08T00:00:00")));

    CalendarEvent afternoon;
    afternoon.start = utc(2024, 9, 8, 18);
    QCOMPARE(afternoon.day(santiago), utc(2024, 9, 8, 4));
    // 11:00 in Berlin, after the clocks went back. Midnight that day was still in summer time, so
    // it is 22:00 UTC; counting back 11 hours from here would give 23:00.
    afternoon.start = utc(2024, 10, 27, 10);
    QCOMPARE(afternoon.day(QTimeZone("Europe/Berlin")), utc(2024, 10, 26, 22));

    const std::optional<CalendarEvent> timed
        = jsEvent(R"({"id":"t","start":"2024-03-31T02:30:00","timeZone":"Europe/Berlin","duration":"PT1H"})")
              .event(local);
    QVERIFY(timed);
    // The start has been moved out of the gap, and the hour is counted from the moved start.
    QCOMPARE(timed->start, utc(2024, 3, 31, 1));
    QCOMPARE(timed->end, utc(2024, 3, 31, 2));
}

void CalendarValuesTest::reader()
{
    const CalendarEvent team = read(serverEvent(QStringLiteral("ev-team")));
    // 09:00 in Johannesburg, two hours ahead of UTC.
    QCOMPARE(team.start, utc(2020, 1, 8, 7));
    QCOMPARE(team.end, utc(2020, 1, 8, 8));
    QCOMPARE(team.participants, (QStringList { "Tom Tool", "Zoe Zelda" }));
    QCOMPARE(team.organizer, std::optional<QString>(QStringLiteral("Zoe Zelda")));
    QCOMPARE(team.recurrence, EventRecurrence::weekly);
    QCOMPARE(team.meetingLink, QStringLiteral("https://chatme.example.com?id=1234567&pw=a8a24627b63d"));
    QCOMPARE(team.calendarId, QStringLiteral("cal1"));
    QCOMPARE(team.timeZoneId, std::optional<QString>(QStringLiteral("Africa/Johannesburg")));
    QVERIFY(team.isEditable);

    const CalendarEvent allDay = read(serverEvent(QStringLiteral("ev-allday")));
    QVERIFY(allDay.isAllDay);
    QCOMPARE(allDay.end, allDay.start.addSecs(86400));
    QCOMPARE(allDay.recurrence, EventRecurrence::yearly);

    // Gathers the odd cases in one event: an empty title, a zero length, participants with missing
    // parts, an unsupported frequency, a calendar set to false and a location without a name.
    const CalendarEvent odd = read(JSON::parse(R"({"id":"x","start":"2024-05-01T10:00:00","title":"","duration":"PT0S",
        "mayWrite":false,"participants":{"a":{"email":"b@x"},"b":{"name":"","email":"c@x"},"c":{"roles":{"owner":true}},
        "d":{"name":"\u00c5se"},"e":{"name":"Zed"}},"recurrenceRules":[{"frequency":"HOURLY"}],
        "calendarIds":{"k1":false,"k2":true},"locations":{"a":{},"b":{"name":"Room"}}})"));
    QCOMPARE(odd.title, QStringLiteral("(no title)"));
    QCOMPARE(odd.end, odd.start.addSecs(3600));
    QVERIFY(!odd.isEditable);
    // A participant shows the name, or the email if there is no name at all; an empty name is
    // still a name and stays empty. The third entry has neither and is left out. The order is by
    // character code: the empty text, then "Z", "b" and "Å".
    QCOMPARE(odd.participants, (QStringList { "", "Zed", "b@x", QStringLiteral("\u00c5se") }));
    // The owner role belongs to the entry with neither name nor email, so there is nothing to show
    // as organiser.
    QVERIFY(!odd.organizer);
    // A frequency that has no counterpart among the choices reads as not repeating.
    QCOMPARE(odd.recurrence, EventRecurrence::never);
    // The value counts, not just the key: k1 is listed but false.
    QCOMPARE(odd.calendarId, QStringLiteral("k2"));
    QCOMPARE(odd.location, QStringLiteral("Room"));
}

void CalendarValuesTest::readerAlerts()
{
    const CalendarEvent event = read(JSON::parse(R"({"id":"x","start":"2024-05-01T10:00:00","alerts":{
        "a":{"trigger":{"offset":"-PT15M"}},"b":{"trigger":{"offset":"PT0S"}},"c":{"trigger":{"offset":"PT10M"}},
        "d":{"trigger":{"offset":"-P1D"},"action":"email"},"e":{"trigger":{"offset":"-PT1H","relativeTo":"end"}},
        "f":{"trigger":{"offset":"-PT90S"}},"g":{"trigger":{}},"h":{},"i":{"trigger":{"offset":"-PT15M"}},
        "j":{"trigger":{"offset":"-P99999999999D"}},"k":{"trigger":{"offset":"-PTxM"}}}})"));
    // The list is sorted and keeps duplicates, so 15 appears twice. An email alert counts like any
    // other, hence the 1440, and 90 seconds are cut down to 1 minute. The alert relative to the
    // end adds no 60, the one after the start no 10, and the enormous offset is dropped instead of
    // overflowing.
    QCOMPARE(event.reminderMinutes, (QList<int> { 0, 0, 1, 15, 15, 1440 }));
}

// A missing id or a member of the wrong JSON type rejects the whole event, even deep inside a
// participant's roles. That is stricter than for the start, where unreadable text only means that
// no event comes out.
void CalendarValuesTest::decodingFailures_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("no id") << R"({"start":"2024-05-01T10:00:00"})";
    QTest::newRow("showWithoutTime as text") << R"({"id":"1","showWithoutTime":"true"})";
    QTest::newRow("locations as a list") << R"({"id":"1","locations":[]})";
    QTest::newRow("number in roles") << R"({"id":"1","participants":{"p":{"roles":{"owner":1}}}})";
}

void CalendarValuesTest::decodingFailures()
{
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(DecodingError, jsEvent(json.toUtf8()));
}

void CalendarValuesTest::writerCreate()
{
    // A new event with as little as possible: a null title, no length, no uid and no server
    // object. The false passed to payload asks for a creation.
    CalendarEvent event;
    event.calendarId = QStringLiteral("cal1");
    event.title = QString();
    event.start = utc(2024, 5, 1, 8);
    event.end = event.start;
    event.timeZoneId = QStringLiteral("Europe/Berlin");
    // Surrounding white space is cut, the em space included, and a blank entry is skipped.
    // Skipping must not use up a number, so the expected keys are p1 and p2.
    event.participants
        = { QStringLiteral("\u2003 ann@example.com\t"), QStringLiteral("  "), QStringLiteral("bob@example.com") };
    event.reminderMinutes = { 15, 0 };
    const JSONObject payload = JSCalendarEvent::payload(event, false, local);
    QCOMPARE(payload.value(u"start"), std::optional<JSON>(QStringLiteral("2024-05-01T10:00:00")));
    QCOMPARE(payload.value(u"duration"), std::optional<JSON>(QStringLiteral("PT0S")));
    QCOMPARE(payload.value(u"timeZone"), std::optional<JSON>(QStringLiteral("Europe/Berlin")));
    QCOMPARE(payload.value(u"calendarIds")->rawText(), QStringLiteral(R"({"cal1":true})"));
    // The event has no uid, so the writer makes one, a UUID in upper case. Its value differs on
    // each run, so only its form can be checked.
    QVERIFY(uuidFromText(payload.value(u"uid")->toString()));
    QCOMPARE(payload.value(u"uid")->toString(), payload.value(u"uid")->toString().toUpper());
    QCOMPARE(payload.value(u"participants")->rawText(),
        QStringLiteral(R"({"p1":{"@type":"Participant","email":"ann@example.com","participationStatus":"needs-action",)"
                       R"("roles":{"attendee":true},"sendTo":{"imip":"mailto:ann@example.com"}},)"
                       R"("p2":{"@type":"Participant","email":"bob@example.com","participationStatus":"needs-action",)"
                       R"("roles":{"attendee":true},"sendTo":{"imip":"mailto:bob@example.com"}}})"));
    // Alerts are numbered in the order of reminderMinutes, 15 before 0, unsorted. Minutes before
    // the start become negative offsets, and zero is written without a sign.
    QCOMPARE(payload.value(u"alerts")->rawText(),
        QStringLiteral(
            R"({"a1":{"@type":"Alert","action":"display","trigger":{"@type":"OffsetTrigger","offset":"-PT15M",)"
            R"("relativeTo":"start"}},"a2":{"@type":"Alert","action":"display","trigger":{"@type":)"
            R"("OffsetTrigger","offset":"PT0S","relativeTo":"start"}}})"));
    // A creation leaves out what the event lacks. An update has to send null instead, as checked
    // at the end.
    for (const char *absent : { "locations", "virtualLocations", "recurrenceRules" })
        QVERIFY2(!payload.contains(QLatin1String(absent)), absent);

    // Read back: an empty title shows as "(no title)", a zero length as one hour.
    JSONObject stored = payload;
    // The payload holds no id, and decoding refuses an event without one, so the test adds it as a
    // server would.
    stored.insert(QStringLiteral("id"), QStringLiteral("new1"));
    const CalendarEvent back = read(stored);
    QCOMPARE(back.title, QStringLiteral("(no title)"));
    QCOMPARE(back.end, back.start.addSecs(3600));
    QCOMPARE(back.participants, (QStringList { "ann@example.com", "bob@example.com" }));
    // Written as 15 and 0, read back in ascending order.
    QCOMPARE(back.reminderMinutes, (QList<int> { 0, 15 }));

    // An update of an event never read from a server clears what it lacks and never moves it.
    event.id = QStringLiteral("e1");
    event.uid = QStringLiteral("u1");
    event.participants.clear();
    // With no server object to compare against, the writer can't tell what has changed, so each
    // empty member is sent as null, which removes whatever the server has.
    const JSONObject update = JSCalendarEvent::payload(event, true, local);
    QVERIFY(!update.contains(u"uid") && !update.contains(u"calendarIds"));
    for (const char *cleared : { "locations", "virtualLocations", "participants", "recurrenceRules" })
        QCOMPARE(update.value(QLatin1String(cleared)), std::optional<JSON>(JSON()));
}

void CalendarValuesTest::writerAllDay()
{
    CalendarEvent event;
    event.isAllDay = true;
    // Midnight in the same zone that payload is given. With another zone the written date could
    // shift by a day.
    event.start = QDateTime(QDate(2024, 3, 3), QTime(0, 0), local).toUTC();
    event.end = event.start.addSecs(86400);
    const JSONObject payload = JSCalendarEvent::payload(event, false, local);
    QCOMPARE(payload.value(u"start"), std::optional<JSON>(QStringLiteral("2024-03-03T00:00:00")));
    // The optional holds a JSON null, so the member must be present with the value null. An absent
    // member would give an empty optional and fail. A reader then takes the date in its own local
    // zone.
    QCOMPARE(payload.value(u"timeZone"), std::optional<JSON>(JSON()));
    QCOMPARE(payload.value(u"showWithoutTime"), std::optional<JSON>(true));
    QCOMPARE(payload.value(u"duration"), std::optional<JSON>(QStringLiteral("P1D")));
}

// Every example event read, shown unchanged and saved as an update: the server, applying the patch,
// still holds everything it sent, and the event reads back the same.
void CalendarValuesTest::fixturesRoundTrip()
{
    const JSON events = test::fixture(QStringLiteral("jscalendar-events.json"));
    // Guards the loop: with an empty list it would check nothing and still pass.
    QCOMPARE(events.toArray().size(), 5);
    for (const JSON &server : events.toArray()) {
        const CalendarEvent event = read(server);
        const JSONObject stored = test::applyPatch(server.toObject(), JSCalendarEvent::payload(event, true, local));
        // Compared without the server objects, because the patched object may differ in form from
        // the original though it shows the same event.
        QCOMPARE(shown(read(stored)), shown(event));
        for (const char *kept : { "participants", "recurrenceRules", "recurrenceOverrides", "locations",
                 "virtualLocations", "alerts", "replyTo", "uid", "calendarIds" })
            QCOMPARE(stored.value(QLatin1String(kept)), server.toObject().value(QLatin1String(kept)));

        // Created afresh (participants as addresses, as the editor adds them), it reads back the same too.
        CalendarEvent fresh = shown(event);
        // A read event lists names, while a creation takes addresses, so the participants are left
        // out. The organiser comes from the participants when read, so it has to go too or the
        // final comparison would fail.
        fresh.participants.clear();
        fresh.organizer.reset();
        JSONObject created = JSCalendarEvent::payload(fresh, false, local);
        created.insert(QStringLiteral("id"), event.id);
        // An event that already has a uid keeps it on creation; a new one is made only when it is
        // missing, as in writerCreate. Each event in the fixture therefore needs a uid.
        QCOMPARE(created.value(u"uid"), std::optional<JSON>(*event.uid));
        QCOMPARE(shown(read(created)), fresh);
    }
}

void CalendarValuesTest::updateKeepsOrganiserAndReplies()
{
    const JSONObject server = serverEvent(QStringLiteral("ev-team"));
    CalendarEvent event = read(server);
    event.title = QStringLiteral("Team meeting");
    // Simulates the editor: an existing participant appears by the name shown, a new one by
    // address, and the organiser is gone.
    event.participants = { QStringLiteral("Tom Tool"), QStringLiteral("new@example.com") };
    // The event still carries the server object from read. That is where the writer finds Tom's
    // full entry and the unchanged rule.
    const JSONObject patch = JSCalendarEvent::payload(event, true, local);
    const JSONObject participants = patch.value(u"participants")->toObject();
    const JSONObject before = server.value(u"participants")->toObject();
    // Tom keeps his entry and his reply; Zoe, the organiser, stays though the editor dropped her.
    QCOMPARE(participants.value(u"dG9tQGZvb2Jhci5xlLmNvbQ"), before.value(u"dG9tQGZvb2Jhci5xlLmNvbQ"));
    QCOMPARE(participants.value(u"em9lQGZvb2GFtcGxlLmNvbQ"), before.value(u"em9lQGZvb2GFtcGxlLmNvbQ"));
    // The new participant gets a generated key next to the server's own keys, so it replaces
    // neither of the old entries.
    QCOMPARE(participants.value(u"p1")->member(u"email")->toString(), QStringLiteral("new@example.com"));
    QCOMPARE(participants.size(), 3);
    QVERIFY(!patch.contains(u"recurrenceRules")); // unchanged: the server keeps its own rule
    // applyPatch swaps the participants member as a whole, so an entry missing from the patch
    // would be lost. That is why the kept entries have to be sent again.
    const CalendarEvent back = read(test::applyPatch(server, patch));
    QCOMPARE(back.organizer, std::optional<QString>(QStringLiteral("Zoe Zelda")));
    QCOMPARE(back.participants, (QStringList { "Tom Tool", "Zoe Zelda", "new@example.com" }));
    QCOMPARE(back.title, QStringLiteral("Team meeting"));

    // Removing everyone still keeps the organiser.
    event.participants.clear();
    QCOMPARE(JSCalendarEvent::payload(event, true, local).value(u"participants")->toObject().keys(),
        QStringList { "em9lQGZvb2GFtcGxlLmNvbQ" });
}

void CalendarValuesTest::updateReplacesChangedRule()
{
    const JSONObject server = serverEvent(QStringLiteral("ev-calculus"));
    CalendarEvent event = read(server);
    QCOMPARE(event.recurrence, EventRecurrence::weekly);
    // Changes the rule, the reminders and the location but not the participants. Only changed
    // members belong in the patch, so participants has to be missing below.
    event.recurrence = EventRecurrence::daily;
    event.reminderMinutes = { 10 };
    event.location.clear();
    const JSONObject patch = JSCalendarEvent::payload(event, true, local);
    // The server's list is replaced by one plain rule with just the new frequency; no details of
    // the old weekly rule are carried over.
    QCOMPARE(patch.value(u"recurrenceRules")->rawText(),
        QStringLiteral(R"([{"@type":"RecurrenceRule","frequency":"daily"}])"));
    QCOMPARE(patch.value(u"locations"), std::optional<JSON>(JSON()));
    QVERIFY(patch.contains(u"alerts"));
    QVERIFY(!patch.contains(u"participants"));
    event.recurrence = EventRecurrence::never;
    // Leaving the member out would mean unchanged, and the server's weekly rule would stay, so
    // stopping the repetition needs an explicit null.
    QCOMPARE(JSCalendarEvent::payload(event, true, local).value(u"recurrenceRules"), std::optional<JSON>(JSON()));
}

// As the class is defined in this .cpp, its moc output is included right after it; without that
// the program doesn't link.
OSTREL_TEST_GUILESS_MAIN(CalendarValuesTest)
#include "tst_calendarvalues.moc"
