// Calendar alerts pushed by a JMAP server become reminders: the event found among the loaded ones by
// id, then by UID, then read from the server (scripted here); the occurrence start of a repeating
// event in its own zone; the reminder's id and its minutes before the start.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "jmap/ScriptedJMAPServer.h"

using namespace ostrel;
using namespace ostrel::modeltest;
using ostrel::test::ReceivedCall;
using ostrel::test::ScriptedJMAPServer;

namespace {

// Feeds calendar alerts straight into a started model and checks the reminders that its fixture
// collects. The rig joins a scripted server, a fixture and one loaded event; a test calls alert(),
// then reads the reminders, the log and the number of event reads. That number shows whether the
// model answered from its loaded events or had to ask the server. The last two pairs of slots need
// no rig: they call the static functions that work out an occurrence's start, the minutes left and
// the reminder's id.
CalendarEvent makeEvent(const QString &id, const std::optional<QString> &uid, const QDateTime &start)
{
    CalendarEvent e;
    e.id = id;
    e.uid = uid;
    e.title = QStringLiteral("Title ") + id;
    e.location = QStringLiteral("Room ") + id;
    e.start = start;
    e.end = start.addSecs(3600);
    return e;
}

// A started model with one JMAP account on the scripted server, which knows one event, "srv".
struct AlertRig {
    ScriptedJMAPServer server;
    ModelFixture fixture;
    MailModel *model = nullptr;
    std::shared_ptr<MailAccount> account;
    int eventReads = 0;

    AlertRig()
    {
        // With no event source address in the session, the server offers no push stream, and the
        // alerts come only from alert().
        server.session.remove(u"eventSourceUrl");
        server.respond = [this](const ReceivedCall &call) {
            // Other methods get an error and do not raise the count, so eventReads measures event
            // lookups alone.
            if (call.name != u"CalendarEvent/get")
                return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
            ++eventReads;
            JSONArray list;
            // Only the first id is looked at, so a request must carry at least one. An unknown id
            // gets an empty list, and notFound stays empty too, so the model can tell only from
            // the list that the event is missing.
            if (call.arguments.find(u"ids")->toArray().first().toString() == u"srv")
                list.append(JSON::parse(R"({"id":"srv","uid":"u-srv","title":"From the server",
                    "start":"2026-01-15T13:00:00","timeZone":"Europe/Berlin","duration":"PT1H"})"));
            return ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("accountId"), QStringLiteral("A1") }, { QStringLiteral("list"), list },
                    { QStringLiteral("notFound"), JSONArray {} } });
        };
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.saveAccounts({ jmapCredentials(QStringLiteral("alice"), QStringLiteral("pw"), server.serverURL()) });
        model = &fixture.make();
        run(model->start());
        account = model->accounts().first();
        // Set after the start has finished, so the tests begin with this one event in the model.
        model->setEvents({ makeEvent("loaded", QStringLiteral("u-loaded"), utc(2026, 1, 15, 12, 10)) });
    }
    // The defaults describe the plain case: no UID, alert id k1 and no recurrence id. The alert
    // carries the server's account id, A1, while the model's own id for the account is passed
    // separately.
    void alert(const QString &eventId, std::optional<QString> uid = std::nullopt,
        std::optional<QString> alertId = QStringLiteral("k1"), std::optional<QString> recurrenceId = std::nullopt)
    {
        run(model->handleCalendarAlert(
            PushConnection::CalendarAlert { QStringLiteral("A1"), eventId, uid, alertId, recurrenceId },
            account->id()));
    }
};

} // namespace

class CalendarAlertsTest : public QObject {
    Q_OBJECT
private slots:
    // The clock reads 12:00 UTC; the loaded event starts at 12:10, the server's at 12:00 UTC (13:00 in
    // Berlin).
    void eventFoundByIdUidOrServer_data()
    {
        QTest::addColumn<QString>("eventId");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("reminderId");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("reads");
        // The id joins the event id, the alert id and the start in seconds since 1970. 12:10 UTC
        // is 1768479000, ten minutes after the clock's time, and no read is needed.
        QTest::newRow("by id") << "loaded"
                               << ""
                               << "loaded|k1|1768479000.0" << 10 << 0;
        // The alert names other-id, yet the reminder carries the id of the event that the UID
        // matched.
        QTest::newRow("by uid") << "other-id"
                                << "u-loaded"
                                << "loaded|k1|1768479000.0" << 10 << 0;
        // Neither the id nor the UID is loaded, so exactly one read is expected. The start equals
        // the clock's time, which gives 0 minutes.
        QTest::newRow("from the server") << "srv"
                                         << "u-unknown"
                                         << "srv|k1|1768478400.0" << 0 << 1;
    }
    void eventFoundByIdUidOrServer()
    {
        QFETCH(QString, eventId);
        QFETCH(QString, uid);
        AlertRig rig;
        rig.alert(eventId, uid.isEmpty() ? std::nullopt : std::optional(uid));
        QCOMPARE(rig.fixture.reminders.size(), 1);
        const DueReminder &reminder = rig.fixture.reminders.first();
        QTEST(reminder.id, "reminderId");
        QTEST(reminder.minutesBefore, "minutes");
        QTEST(rig.eventReads, "reads");
        // The part of the reminder id before the first bar must be the event's own id, also when
        // the event was found by its UID.
        QCOMPARE(reminder.eventId, reminder.id.section(QLatin1Char('|'), 0, 0));
        QVERIFY(!reminder.title.isEmpty());
        QCOMPARE(rig.model->events().size(), 1); // an event read for an alert is not kept
    }

    // An event neither loaded nor on the server: the calendar line and no reminder. With reminders off
    // nothing is raised and nothing asked.
    void unknownEventAndRemindersOff()
    {
        AlertRig rig;
        rig.alert(QStringLiteral("nowhere"));
        QVERIFY(rig.fixture.reminders.isEmpty());
        QVERIFY(rig.fixture.logLines().contains(
            QStringLiteral("[calendar] alert for an event that could not be read: nowhere")));

        rig.fixture.preferences.setEventReminders(false);
        // The lookup of the unknown event above has already been counted, so the count is taken
        // here and compared, not expected to be zero.
        const int reads = rig.eventReads;
        // The server knows this event, so with reminders on it would cause a read and raise a
        // reminder; an unknown id would prove nothing here.
        rig.alert(QStringLiteral("srv"));
        QVERIFY(rig.fixture.reminders.isEmpty());
        QCOMPARE(rig.eventReads, reads);
    }

    // The reminder of an alert for one occurrence of a repeating event, and of an alert without an id.
    void occurrenceAndServerAlert()
    {
        AlertRig rig;
        // The series starts on 1 January at 08:00 UTC, but the reminder must take its start from
        // the recurrence id. 09:00 in Berlin on 5 March is still UTC+1, so the occurrence starts
        // at 08:00 UTC, or 1772697600.
        CalendarEvent weekly = makeEvent("weekly", std::nullopt, utc(2026, 1, 1, 8));
        weekly.timeZoneId = QStringLiteral("Europe/Berlin");
        rig.model->setEvents({ weekly });
        rig.fixture.clock.setNow(utc(2026, 3, 5, 7, 54, 10));
        rig.alert(QStringLiteral("weekly"), std::nullopt, std::nullopt, QStringLiteral("2026-03-05T09:00:00"));
        QCOMPARE(rig.fixture.reminders.size(), 1);
        QCOMPARE(rig.fixture.reminders.first().start, utc(2026, 3, 5, 8));
        // An alert without an id puts the word server in the place of the alert id.
        QCOMPARE(rig.fixture.reminders.first().id, QStringLiteral("weekly|server|1772697600.0"));
        // From 07:54:10 to 08:00:00 is 5 minutes 50 seconds, and only whole minutes count.
        QCOMPARE(rig.fixture.reminders.first().minutesBefore, 5);
    }

    void occurrenceStart_data()
    {
        QTest::addColumn<QString>("recurrenceId");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("start"); // invalid: none
        const QDateTime eight = utc(2026, 3, 5, 8);
        QTest::newRow("Berlin") << "2026-03-05T09:00:00"
                                << "Europe/Berlin" << eight;
        // The text is a local time in the event's zone whatever suffix it has. If the Z were
        // honoured, the result would be 09:00 UTC and not 08:00.
        QTest::newRow("Z ignored") << "2026-03-05T09:00:00Z"
                                   << "Europe/Berlin" << eight;
        // The quarter second is dropped as well: the expected start is exactly 08:00 UTC, whereas
        // honouring the offset would give 04:00.
        QTest::newRow("fraction and offset ignored") << "2026-03-05T09:00:00.250+05:00"
                                                     << "Europe/Berlin" << eight;
        // The fallback zone here is UTC-5 (New York in March before daylight saving).
        QTest::newRow("unknown zone") << "2026-03-05T09:00:00"
                                      << "Mars/Olympus" << utc(2026, 3, 5, 14);
        // A zone name that is really a path counts as unknown and leads to the fallback zone:
        // 09:00 plus five hours is 14:00 UTC.
        QTest::newRow("path in the zone name") << "2026-03-05T09:00:00"
                                               << "../../../etc/localtime" << utc(2026, 3, 5, 14);
        QTest::newRow("no zone") << "2026-03-05T09:00:00"
                                 << "" << utc(2026, 3, 5, 14);
        // Without a time of day there is no result, even though the zone is known; midnight is not
        // assumed.
        QTest::newRow("date only") << "2026-03-05"
                                   << "Europe/Berlin" << QDateTime();
        QTest::newRow("garbage") << "next Tuesday"
                                 << "" << QDateTime();
    }
    void occurrenceStart()
    {
        QFETCH(QString, recurrenceId);
        QFETCH(QString, zone);
        QFETCH(QDateTime, start);
        // The fallback zone is passed in, so the expected values do not depend on the zone of the
        // machine that runs the test.
        const std::optional<QDateTime> result = MailModel::occurrenceStart(recurrenceId,
            zone.isEmpty() ? std::nullopt : std::optional(zone), QTimeZone(QByteArrayLiteral("America/New_York")));
        // QDateTime compares instants, so a result in Berlin time equals the expected value in
        // UTC.
        QCOMPARE(result, start.isValid() ? std::optional(start) : std::nullopt);
    }

    void reminderValues_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("id");
        const QDateTime now = utc(2026, 1, 15, 12);
        QTest::newRow("30 s ahead") << now.addSecs(30) << 0 << "e|k|1768478430.0";
        // A start two minutes in the past gives 0, not -2.
        QTest::newRow("started") << now.addSecs(-120) << 0 << "e|k|1768478280.0";
        // 350 seconds are five full minutes and 50 seconds; rounding to the nearest minute would
        // give 6.
        QTest::newRow("5 min 50 s ahead") << now.addSecs(350) << 5 << "e|k|1768478750.0";
        // The id keeps fractions of a second, and a whole second is written with .0, as in the
        // rows above.
        QTest::newRow("fraction of a second") << now.addMSecs(250) << 0 << "e|k|1768478400.25";
    }
    void reminderValues()
    {
        QFETCH(QDateTime, start);
        // This time must equal now in the data function, since the rows give their starts relative
        // to it.
        QTEST(DueReminder::minutesUntil(utc(2026, 1, 15, 12), start), "minutes");
        QTEST(DueReminder::alertId(QStringLiteral("e"), QStringLiteral("k"), start), "id");
    }
};

OSTREL_TEST_GUILESS_MAIN(CalendarAlertsTest)
#include "tst_calendaralerts.moc"
