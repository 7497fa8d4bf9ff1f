// The JMAP calendar operations against a scripted server: calendars, one event, a range of events,
// saving (with the refusal logged without the event's content) and deleting.
#include "PimMethodSupport.h"
#include "TestMain.h"
#include "core/MailLog.h"
#include "pim/JSCalendarEvent.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Must equal the account id in the scripted server's session, which offerCalendars also looks up.
const QString calendarAccountId = QStringLiteral("A1");

// The arguments of a successful /get answer, used for calendars and events alike. `notFound` stays
// empty even when the client asked for an id that `list` lacks, so the client can only tell from
// the list.
JSONObject calendarGetReply(const JSON &list)
{
    return JSONObject { { QStringLiteral("accountId"), calendarAccountId },
        { QStringLiteral("state"), QStringLiteral("1") }, { QStringLiteral("list"), list },
        { QStringLiteral("notFound"), JSONArray() } };
}

QDateTime utc(int y, int mo, int d, int h = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone::utc());
}

// Lists `names` among the session's capabilities, or only among the account's.
void offerCalendars(ScriptedJMAPServer &server, const QStringList &names, bool inAccount)
{
    // All four are copies. The new names go into one of them, and then the copies are written back
    // from the inside out; leaving out one of these inserts would lose the change.
    JSONObject capabilities = server.session.find(u"capabilities")->toObject();
    JSONObject accounts = server.session.find(u"accounts")->toObject();
    JSONObject account = accounts.find(u"A1")->toObject();
    JSONObject accountCapabilities = account.find(u"accountCapabilities")->toObject();
    // The conditional picks the object itself, not a copy, so insert() changes the chosen one.
    // With `inAccount` true, `capabilities` is written back as it was.
    for (const QString &name : names)
        (inAccount ? accountCapabilities : capabilities).insert(name, JSONObject {});
    account.insert(QStringLiteral("accountCapabilities"), accountCapabilities);
    accounts.insert(QStringLiteral("A1"), account);
    server.session.insert(QStringLiteral("capabilities"), capabilities);
    server.session.insert(QStringLiteral("accounts"), accounts);
}

// The name under which Cyrus offers calendars in place of the standard one.
const QString cyrusCalendarsName = QStringLiteral("https://cyrusimap.org/ns/jmap/calendars");

} // namespace

class CalendarJMAPTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void calendars();
    void range_data();
    void range();
    void oneEvent();
    void create();
    void refusedSaveIsLoggedWithoutContent();
    void updateKeepsWhatTheEditorDoesNotShow();
    void deleting();
    void capabilityTheServerNames_data();
    void capabilityTheServerNames();
    void olderCyrusForm();

private:
    // Holds the log that refusedSaveIsLoggedWithoutContent reads back; the folder is removed
    // together with the test object.
    QTemporaryDir m_logFolder;
};

void CalendarJMAPTest::initTestCase()
{
    // Has to come before the first save, so that refusals are logged in the temporary folder and
    // not in the user's own log.
    MailLog::setDirectoryOverride(m_logFolder.path());
}

// One client meets three answers in turn: a usable list, a method error and a list with a member
// of the wrong type. Replacing `respond` is enough, as the server looks it up for each call.
void CalendarJMAPTest::calendars()
{
    ScriptedJMAPServer server;
    server.respond = [](const ReceivedCall &call) {
        return ScriptedJMAPServer::reply(
            call, calendarGetReply(JSON::parse(R"([{"id":"c1","name":"Work","color":"#00f"},{"id":"c2"}])")));
    };
    auto client = clientFor(server);
    const QList<MailCalendar> calendars = await(client->calendars(calendarAccountId));
    QCOMPARE(calendars.size(), 2);
    // A calendar that comes without a name gets the title "Calendar" and is not dropped.
    QCOMPARE(calendars[1].title(), QStringLiteral("Calendar"));
    QCOMPARE(callNames(server), QStringList { "Calendar/get cal0" });
    // The default session offers calendars under neither name, and the client then declares the
    // standard one.
    QCOMPARE(server.usings.first(), (QStringList { "urn:ietf:params:jmap:core", "urn:ietf:params:jmap:calendars" }));
    server.respond
        = [](const ReceivedCall &call) { return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod")); };
    QCOMPARE(failure(client->calendars(calendarAccountId)), QStringLiteral("Calendar/get failed: unknownMethod"));
    server.respond = [](const ReceivedCall &call) {
        // `isVisible` is text here instead of a boolean. The whole operation fails to decode,
        // whereas an event with an unusable start is passed over in the tests below.
        return ScriptedJMAPServer::reply(call, calendarGetReply(JSON::parse(R"([{"id":"c1","isVisible":"yes"}])")));
    };
    QVERIFY(failure(client->calendars(calendarAccountId)).startsWith(QLatin1String("(decoding)")));
}

// No list and an empty list give the same filter: both mean all calendars, not none, so
// `inCalendars` must be left out. The filters are compared as raw text, so the order of their
// members counts too.
void CalendarJMAPTest::range_data()
{
    QTest::addColumn<std::optional<QStringList>>("calendarIds");
    QTest::addColumn<QString>("filter");
    QTest::newRow("no calendars") << std::optional<QStringList>()
                                  << R"({"after":"2024-05-01T00:00:00Z","before":"2024-06-01T00:00:00Z"})";
    QTest::newRow("empty list") << std::optional<QStringList>(QStringList())
                                << R"({"after":"2024-05-01T00:00:00Z","before":"2024-06-01T00:00:00Z"})";
    QTest::newRow("two calendars") << std::optional<QStringList>(QStringList { "c1",
        "c2" }) << R"({"after":"2024-05-01T00:00:00Z","before":"2024-06-01T00:00:00Z","inCalendars":["c1","c2"]})";
}

void CalendarJMAPTest::range()
{
    QFETCH(std::optional<QStringList>, calendarIds);
    QFETCH(QString, filter);
    ScriptedJMAPServer server;
    server.respond = [](const ReceivedCall &call) {
        if (call.name == QLatin1String("CalendarEvent/query"))
            return ScriptedJMAPServer::reply(
                call, JSONObject { { QStringLiteral("ids"), JSONArray { "e3", "e1", "e2", "x" } } });
        // The answer is out of order on purpose. e2 starts at 12:00 in Berlin, which is 10:00 UTC
        // in May, the same instant as e1; e3 is a day later. Sorting by instant gives e1, e2, e3,
        // while sorting by the written local time could not show the tie. "x" has no start and is
        // left out of the result.
        return ScriptedJMAPServer::reply(call, calendarGetReply(JSON::parse(R"([
            {"id":"e3","title":"late","start":"2024-05-03T10:00:00","timeZone":"UTC"},
            {"id":"e1","title":"same a","start":"2024-05-02T10:00:00","timeZone":"UTC"},
            {"id":"x","title":"no start"},
            {"id":"e2","title":"same b","start":"2024-05-02T12:00:00","timeZone":"Europe/Berlin"}])")));
    };
    auto client = clientFor(server);
    const QList<CalendarEvent> events
        = await(client->events(calendarAccountId, utc(2024, 5, 1), utc(2024, 6, 1), calendarIds, 500));
    QStringList titles;
    for (const CalendarEvent &event : events)
        titles.append(event.title);
    QCOMPARE(titles, (QStringList { "same a", "same b", "late" })); // same start: the server's order
    QCOMPARE(callNames(server), (QStringList { "CalendarEvent/query q0", "CalendarEvent/get g0" }));
    QCOMPARE(server.calls[0].arguments.value(u"filter")->rawText(), filter);
    QCOMPARE(server.calls[0].arguments.value(u"limit"), std::optional<JSON>(500));
    // The get takes its ids from the result of the query, call q0, by a back-reference, so both
    // fit into one request. The scripted server records the reference without resolving it.
    QCOMPARE(server.calls[1].arguments.value(u"#ids"),
        std::optional<JSON>(JSON::parse(R"({"name":"CalendarEvent/query","path":"/ids","resultOf":"q0"})")));
    // JMAP does not allow a plain `ids` next to `#ids` in the same call.
    QVERIFY(!server.calls[1].arguments.contains(u"ids"));
}

void CalendarJMAPTest::oneEvent()
{
    ScriptedJMAPServer server;
    JSON list = pimFixture(QStringLiteral("jscalendar-events.json"));
    // Captured by reference, so assigning `list` changes the next answer. The whole list is
    // returned whichever id is asked for, which is why the id in the request is checked separately
    // below.
    server.respond = [&](const ReceivedCall &call) { return ScriptedJMAPServer::reply(call, calendarGetReply(list)); };
    auto client = clientFor(server);
    const std::optional<CalendarEvent> event = await(client->event(calendarAccountId, QStringLiteral("ev-simple")));
    QVERIFY(event);
    QCOMPARE(event->title, QStringLiteral("Some event"));
    QCOMPARE(event->start, utc(2020, 1, 15, 18));
    QCOMPARE(server.calls.first().arguments.value(u"ids")->rawText(), QStringLiteral(R"(["ev-simple"])"));
    QCOMPARE(server.calls.first().callId, QStringLiteral("eg0"));
    // "soon" is not a date. An event that cannot be read gives no value, just like one the server
    // does not have (the empty list below), and neither is an error.
    list = JSON::parse(R"([{"id":"x","start":"soon"}])");
    QCOMPARE(await(client->event(calendarAccountId, QStringLiteral("x"))), std::nullopt);
    list = JSONArray();
    QCOMPARE(await(client->event(calendarAccountId, QStringLiteral("x"))), std::nullopt);
}

// An event without an id is created: it is sent under the creation id "new", and saveEvent returns
// the id the server assigned to that entry.
void CalendarJMAPTest::create()
{
    ScriptedJMAPServer server;
    QString created = R"({"new":{"id":"srv-1"}})";
    server.respond = [&](const ReceivedCall &call) {
        return ScriptedJMAPServer::reply(
            call, JSONObject { { QStringLiteral("created"), JSON::parse(created.toUtf8()) } });
    };
    auto client = clientFor(server);
    CalendarEvent event;
    event.calendarId = QStringLiteral("c1");
    event.title = QStringLiteral("Lunch");
    QCOMPARE(await(client->saveEvent(calendarAccountId, event)), QStringLiteral("srv-1"));
    QCOMPARE(callNames(server), QStringList { "CalendarEvent/set es0" });
    const JSON sent = *server.calls.first().arguments.find(u"create")->member(u"new");
    // The calendar is sent as a set, an object whose keys are the ids, and not as a single text.
    QCOMPARE(sent.member(u"calendarIds")->rawText(), QStringLiteral(R"({"c1":true})"));
    // The test gives the event no uid, yet one has to be in the object that is sent.
    QVERIFY(sent.member(u"uid"));
    // The server now reports neither a created object nor a refusal. saveEvent answers with an
    // empty id, so its caller must be ready for one.
    created = "{}";
    QCOMPARE(await(client->saveEvent(calendarAccountId, event)), QString());
}

void CalendarJMAPTest::refusedSaveIsLoggedWithoutContent()
{
    ScriptedJMAPServer server;
    server.respond = [&](const ReceivedCall &call) {
        // The two refusals differ in the description, which only the update has. The user-facing
        // sentence shows it between the type and the properties ("— bad start") and otherwise goes
        // straight from one to the other.
        if (call.arguments.contains(u"create"))
            return ScriptedJMAPServer::reply(call,
                JSON::parse(R"({"notCreated":{"new":{"type":"invalidProperties",
                "properties":["start","duration"]}}})")
                    .toObject());
        return ScriptedJMAPServer::reply(call,
            JSON::parse(R"({"notUpdated":{"e9":{"type":"invalidProperties",
            "description":"bad start","properties":["start","duration"]}}})")
                .toObject());
    };
    auto client = clientFor(server);
    CalendarEvent event;
    event.title = QStringLiteral("Secret meeting with Bob");
    event.details = QStringLiteral("the private agenda");
    QCOMPARE(failure(client->saveEvent(calendarAccountId, event)),
        QStringLiteral("Unexpected response from the server: the server would not save that event: invalidProperties "
                       "(start, duration)"));
    // Having an id turns the same save into an update, refused under `notUpdated` with that id as
    // the key.
    event.id = QStringLiteral("e9");
    QCOMPARE(failure(client->saveEvent(calendarAccountId, event)),
        QStringLiteral("Unexpected response from the server: the server would not save that event: invalidProperties "
                       "— bad start (start, duration)"));
    // Brings the entries to disk before the file is opened, since some could still be waiting to
    // be written.
    MailLog::shared().flush();
    QFile file(m_logFolder.filePath(QStringLiteral("ostrel.log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The log names the error type, the properties and the event's id, with "(new)" standing for
    // an event that has none yet. The server's description appears in the sentence for the user,
    // but is not part of the logged text expected here.
    QVERIFY2(log.contains(QStringLiteral(
                 "[calendar] create refused: invalidProperties properties [start, duration] event (new)")),
        qPrintable(log));
    QVERIFY(log.contains(
        QStringLiteral("[calendar] update refused: invalidProperties properties [start, duration] event e9")));
    // One word from the title and one from the details: neither of the two refused saves may leave
    // them in the log.
    QVERIFY(!log.contains(QStringLiteral("Secret")));
    QVERIFY(!log.contains(QStringLiteral("agenda")));
}

// Read from the server, retitled in the editor and saved: the update leaves the server's organiser,
// participants with their replies and its repeat rule alone.
void CalendarJMAPTest::updateKeepsWhatTheEditorDoesNotShow()
{
    ScriptedJMAPServer server;
    const JSON fixture = pimFixture(QStringLiteral("jscalendar-events.json"));
    server.respond = [&](const ReceivedCall &call) {
        if (call.name == QLatin1String("CalendarEvent/get")) {
            // This server does honour the requested id, so the client gets the one event it asked
            // for out of the fixture.
            const QString wanted = call.arguments.value(u"ids")->toArray().first().toString();
            JSONArray list;
            for (const JSON &object : fixture.toArray())
                if (object.member(u"id")->toString() == wanted)
                    list.append(object);
            return ScriptedJMAPServer::reply(call, calendarGetReply(list));
        }
        // A null under `updated` means success with nothing further to report; saveEvent then
        // returns the id it was given.
        return ScriptedJMAPServer::reply(call, JSON::parse(R"({"updated":{"ev-team":null}})").toObject());
    };
    auto client = clientFor(server);
    const std::optional<CalendarEvent> event = await(client->event(calendarAccountId, QStringLiteral("ev-team")));
    QVERIFY(event);
    // Copying the event that was read keeps everything that came with it, so the save below
    // differs from the server's version in the title alone.
    CalendarEvent team = *event;
    team.title = QStringLiteral("Team sync");
    QCOMPARE(await(client->saveEvent(calendarAccountId, team)), QStringLiteral("ev-team"));
    const JSON patch = *server.calls.last().arguments.find(u"update")->member(u"ev-team");
    QCOMPARE(patch.member(u"title")->toString(), QStringLiteral("Team sync"));
    // These members must be absent, not null: in an update a null removes the property, and
    // member() does find a null, as olderCyrusForm shows. Sending one would wipe, for example, the
    // participants and their replies.
    for (const char *untouched : { "participants", "recurrenceRules", "alerts", "virtualLocations", "locations", "uid",
             "calendarIds", "recurrenceOverrides", "replyTo" })
        QVERIFY2(!patch.member(QLatin1String(untouched)), untouched);
}

void CalendarJMAPTest::deleting()
{
    ScriptedJMAPServer server;
    QString answer = R"({"destroyed":["e1"]})";
    server.respond = [&](const ReceivedCall &call) {
        // The word "error" is a switch for this responder and not JSON, so it has to be caught
        // before the text is parsed.
        if (answer == QLatin1String("error"))
            return ScriptedJMAPServer::error(call, QStringLiteral("forbidden"));
        return ScriptedJMAPServer::reply(call, JSON::parse(answer.toUtf8()).toObject());
    };
    auto client = clientFor(server);
    QCOMPARE(failure(client->deleteEvent(calendarAccountId, QStringLiteral("e1"))), QStringLiteral("(no error)"));
    QCOMPARE(callNames(server), QStringList { "CalendarEvent/set ed0" });
    QCOMPARE(server.calls.first().arguments.value(u"destroy")->rawText(), QStringLiteral(R"(["e1"])"));
    // The call itself succeeds and only this one object is refused, so the reason has to be looked
    // up under `notDestroyed`. The sentence differs from that of the method error below, where the
    // whole call fails.
    answer = R"({"notDestroyed":{"e1":{"type":"notFound"}}})";
    QCOMPARE(failure(client->deleteEvent(calendarAccountId, QStringLiteral("e1"))),
        QStringLiteral("Unexpected response from the server: the server would not delete that event: notFound"));
    answer = "error";
    QCOMPARE(failure(client->deleteEvent(calendarAccountId, QStringLiteral("e1"))),
        QStringLiteral("CalendarEvent/set failed: forbidden"));
}

void CalendarJMAPTest::capabilityTheServerNames_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<bool>("inAccount");
    QTest::addColumn<QString>("used");
    const QString standard = QStringLiteral("urn:ietf:params:jmap:calendars");
    QTest::newRow("the vendor name") << QStringList { cyrusCalendarsName } << false << cyrusCalendarsName;
    QTest::newRow("the vendor name, in the account")
        << QStringList { cyrusCalendarsName } << true << cyrusCalendarsName;
    // The list names the vendor's capability first, and the standard one still wins: the client
    // chooses by preference, not by the order in which names were offered.
    QTest::newRow("both: the standard first") << QStringList { cyrusCalendarsName, standard } << false << standard;
    QTest::newRow("the standard, in the account") << QStringList { standard } << true << standard;
}

// Every calendar request speaks the capability the server offers: the standard one, else its vendor
// name (reads, saves and deletions alike).
void CalendarJMAPTest::capabilityTheServerNames()
{
    QFETCH(QStringList, offered);
    QFETCH(bool, inAccount);
    QFETCH(QString, used);
    ScriptedJMAPServer server;
    // Has to precede the first request, because the client learns the capability from the session.
    offerCalendars(server, offered, inAccount);
    server.respond = [](const ReceivedCall &call) {
        if (call.name == QLatin1String("CalendarEvent/set"))
            return ScriptedJMAPServer::reply(call, JSON::parse(R"({"destroyed":["e1"]})").toObject());
        // The query gets this get-shaped answer as well, without any `ids`. That is enough, as the
        // test looks only at the capabilities each request declared.
        return ScriptedJMAPServer::reply(call, calendarGetReply(JSONArray()));
    };
    auto client = clientFor(server);
    await(client->calendars(calendarAccountId));
    await(client->events(calendarAccountId, utc(2024, 5, 1), utc(2024, 6, 1), std::nullopt, 500));
    await(client->deleteEvent(calendarAccountId, QStringLiteral("e1")));
    // Three operations, three requests: the query and the get of events() travel together and
    // share one declaration.
    QCOMPARE(server.usings.size(), 3);
    for (const QStringList &using_ : std::as_const(server.usings))
        QCOMPARE(using_, (QStringList { QStringLiteral("urn:ietf:params:jmap:core"), used }));
}

// Cyrus 3.6 answers with one "calendarId" and one "recurrenceRule", and takes events written the same
// way: without the set, the list and the "@type" of "Event" it refuses.
void CalendarJMAPTest::olderCyrusForm()
{
    ScriptedJMAPServer server;
    offerCalendars(server, { cyrusCalendarsName }, false);
    server.respond = [](const ReceivedCall &call) {
        if (call.name == QLatin1String("CalendarEvent/set"))
            return ScriptedJMAPServer::reply(call, JSON::parse(R"({"created":{"new":{"id":"srv-2"}}})").toObject());
        if (call.name == QLatin1String("CalendarEvent/query"))
            return ScriptedJMAPServer::reply(call, JSONObject { { QStringLiteral("ids"), JSONArray { "e1" } } });
        // Besides the single `calendarId` and `recurrenceRule`, this answer writes null for
        // collections that are empty. The client must read those as nothing there and not as a
        // decoding error.
        return ScriptedJMAPServer::reply(call, calendarGetReply(JSON::parse(R"([{"@type":"jsevent",
            "id":"e1","calendarId":"Default","title":"Standup","start":"2024-05-02T10:00:00","timeZone":"Etc/UTC",
            "duration":"PT30M","showWithoutTime":false,"recurrenceRule":{"@type":"RecurrenceRule","frequency":"weekly"},
            "participants":null,"keywords":null,"links":null,"virtualLocations":null,"recurrenceOverrides":null,
            "locations":{"l1":{"@type":"Location","name":"Room 4"}},
            "alerts":{"a1":{"@type":"Alert","trigger":{"@type":"OffsetTrigger","relativeTo":"start","offset":"-PT10M"},
            "action":"display"}}}])")));
    };
    auto client = clientFor(server);
    const QList<CalendarEvent> events
        = await(client->events(calendarAccountId, utc(2024, 5, 1), utc(2024, 6, 1), std::nullopt, 500));
    QCOMPARE(events.size(), 1);
    const CalendarEvent &read = events.first();
    QCOMPARE(read.calendarId, QStringLiteral("Default"));
    QCOMPARE(read.recurrence, EventRecurrence::weekly);
    // The alert's offset "-PT10M" lies before the start, and becomes a positive number of minutes
    // ahead of it.
    QCOMPARE(read.reminderMinutes, QList<int> { 10 });
    QCOMPARE(read.location, QStringLiteral("Room 4"));
    QCOMPARE(read.start, utc(2024, 5, 2, 10));

    CalendarEvent event = read;
    // Without its id and the server's object, the copy is saved as a new event. Had the id stayed,
    // the save would be an update of e1 and there would be no `create` to look at.
    event.id.clear();
    event.serverObject.reset();
    QCOMPARE(await(client->saveEvent(calendarAccountId, event)), QStringLiteral("srv-2"));
    const JSON sent = *server.calls.last().arguments.find(u"create")->member(u"new");
    // The older form is plain text, "Default", where the create test above expects the set
    // {"c1":true}.
    QCOMPARE(sent.member(u"calendarId")->rawText(), QStringLiteral(R"("Default")"));
    QVERIFY(!sent.member(u"calendarIds") && !sent.member(u"recurrenceRules") && !sent.member(u"@type"));
    QCOMPARE(sent.member(u"recurrenceRule")->member(u"frequency")->rawText(), QStringLiteral(R"("weekly")"));

    // An update that ends the repetition says so in the older member.
    event = read;
    // Starts again from the event as it was read, id included, so this save is an update of e1.
    event.recurrence = EventRecurrence::never;
    event.title = QStringLiteral("Standup, moved");
    // The server repeats its `created` answer, which says nothing about e1. The save still ends
    // without an error, as no refusal is listed.
    await(client->saveEvent(calendarAccountId, event));
    const JSON patch = *server.calls.last().arguments.find(u"update")->member(u"e1");
    // Here the null is wanted: it removes the rule, while leaving the member out would let the
    // event go on repeating.
    QCOMPARE(patch.member(u"recurrenceRule")->rawText(), QStringLiteral("null"));
    QVERIFY(!patch.member(u"recurrenceRules") && !patch.member(u"@type"));
}

OSTREL_TEST_GUILESS_MAIN(CalendarJMAPTest)
#include "tst_calendarjmap.moc"
