// Event reminders on a manual clock: when an alert comes due and stops coming due, dismissing and
// snoozing across a restart, the stored maps, and the rolling range the scheduler reads on its own.
#include "TestMain.h"
#include "core/Clock.h"
#include "pim/ReminderScheduler.h"
#include "platform/UserDefaults.h"

#include "RunTask.h"

#include <QCoroTimer>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <stdexcept>

using namespace ostrel;

namespace {

QDateTime at(int h, int m, int s = 0, int day = 15)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s), QTimeZone::utc());
}

CalendarEvent calendarEvent(const QString &id, const QDateTime &start, QList<int> minutes, qint64 lengthSeconds = 3600)
{
    CalendarEvent e(id, QStringLiteral("cal"), QStringLiteral("Title ") + id, QString(), QStringLiteral("Room"), start,
        start.addSecs(lengthSeconds), false, std::nullopt, {});
    e.reminderMinutes = std::move(minutes);
    return e;
}

QStringList ids(const QList<DueReminder> &reminders)
{
    QStringList result;
    for (const DueReminder &r : reminders)
        result << r.id;
    return result;
}

struct Fixture {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    ManualClock clock { at(12, 0) };
    QStringList raised;

    std::unique_ptr<ReminderScheduler> scheduler()
    {
        auto s = std::make_unique<ReminderScheduler>(*defaults, clock);
        s->onRaise = [this](const DueReminder &r) { raised << r.id; };
        return s;
    }
};

} // namespace

class RemindersTest : public QObject {
    Q_OBJECT

private slots:
    // A 10-minute alert of a 14:00 event: due from 13:50 until just before 15:00, raised once; a tick
    // at 15:00 sharp marks it handled without raising it, and the length of the event plays no part.
    void tenMinuteAlertWindow_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("due");
        QTest::addColumn<bool>("handled");
        QTest::newRow("13:49:59") << at(13, 49, 59) << false << false;
        QTest::newRow("13:50:00") << at(13, 50) << true << false;
        QTest::newRow("14:59:59") << at(14, 59, 59) << true << false;
        QTest::newRow("15:00:00") << at(15, 0) << false << true;
    }

    void tenMinuteAlertWindow()
    {
        QFETCH(QDateTime, now);
        QFETCH(bool, due);
        QFETCH(bool, handled);
        Fixture f;
        f.clock.setNow(now);
        auto scheduler = f.scheduler();
        scheduler->update({ calendarEvent("e", at(14, 0), { 10 }, 3 * 3600) }, true);
        QCOMPARE(ids(scheduler->due()), due ? QStringList { "e|10" } : QStringList());
        QCOMPARE(f.raised, due ? QStringList { "e|10" } : QStringList());
        QCOMPARE(scheduler->handled().value("e|10"), handled ? at(14, 0) : QDateTime());
    }

    // Raised at the first tick in its window, once; dismissed, it is handled for that start, stored,
    // and stays away; moved to another start it comes due again.
    void alertFiresOnceAndIsHandledAfterDismissal()
    {
        Fixture f;
        f.clock.setNow(at(13, 40));
        auto scheduler = f.scheduler();
        QSignalSpy changes(scheduler.get(), &ReminderScheduler::dueChanged);
        scheduler->update({ calendarEvent("e", at(14, 0), { 10, 10, 0 }) }, true);
        QVERIFY(scheduler->isRunning());
        QVERIFY(scheduler->due().isEmpty());
        QCOMPARE(changes.size(), 0);
        scheduler->tick(at(13, 50, 10));
        scheduler->tick(at(13, 50, 40));
        // The same offset twice is one reminder.
        QCOMPARE(ids(scheduler->due()), QStringList { "e|10" });
        QCOMPARE(f.raised, QStringList { "e|10" });
        QCOMPARE(changes.size(), 1);
        scheduler->tick(at(14, 0)); // the alert at the start itself, its fire time included
        QCOMPARE(ids(scheduler->due()), (QStringList { "e|10", "e|0" }));

        scheduler->dismiss(scheduler->due().first());
        QCOMPARE(ids(scheduler->due()), QStringList { "e|0" });
        QCOMPARE(f.defaults->numberMap(ReminderScheduler::handledKey),
            (UserDefaults::NumberMap { { "e|10", at(14, 0).toSecsSinceEpoch() } }));
        scheduler->tick(at(14, 10));
        QCOMPARE(f.raised, (QStringList { "e|10", "e|0" }));

        f.clock.setNow(at(14, 20));
        scheduler->update({ calendarEvent("e", at(14, 30), { 10 }) }, true);
        QCOMPARE(f.raised, (QStringList { "e|10", "e|0", "e|10" }));

        scheduler->dismissAll();
        QVERIFY(scheduler->due().isEmpty());
        QCOMPARE(scheduler->handled().value("e|0"), at(14, 0));
    }

    // A snooze leaves due at once, survives a restart, and brings the reminder back at the first tick
    // after it ends, even more than an hour after the start.
    void snoozeSurvivesRecreation()
    {
        Fixture f;
        f.clock.setNow(at(13, 55));
        const QList<CalendarEvent> events { calendarEvent("e", at(14, 0), { 10 }) };
        {
            auto scheduler = f.scheduler();
            scheduler->update(events, true);
            QCOMPARE(ids(scheduler->due()), QStringList { "e|10" });
            f.clock.setNow(at(14, 50));
            scheduler->snooze(scheduler->due().first(), 30);
            QVERIFY(scheduler->due().isEmpty());
        }
        QCOMPARE(f.defaults->numberMap(ReminderScheduler::snoozedKey),
            (UserDefaults::NumberMap { { "e|10", at(15, 20).toSecsSinceEpoch() } }));

        f.raised.clear();
        f.clock.setNow(at(15, 19, 59));
        auto scheduler = f.scheduler();
        scheduler->update(events, true);
        QVERIFY(scheduler->due().isEmpty());
        scheduler->tick(at(15, 20, 20));
        QCOMPARE(ids(scheduler->due()), QStringList { "e|10" });
        QCOMPARE(f.raised, QStringList { "e|10" });
    }

    // Stored entries of events that are gone are dropped and saved; an update that drops nothing
    // writes nothing; entries of the wrong kind read as empty.
    void storedMapsFollowTheEvents()
    {
        Fixture f;
        f.defaults->setNumberMap(ReminderScheduler::handledKey, { { "a|5", at(9, 0).toSecsSinceEpoch() } });
        f.defaults->setNumberMap(ReminderScheduler::snoozedKey, { { "b|5", at(9, 0).toSecsSinceEpoch() } });
        auto scheduler = f.scheduler();
        QCOMPARE(scheduler->handled().value("a|5"), at(9, 0));
        scheduler->update({ calendarEvent("a", at(9, 0), { 5 }), calendarEvent("b", at(9, 0), { 5 }) }, true);
        f.defaults->remove(ReminderScheduler::handledKey);
        scheduler->update({ calendarEvent("a", at(9, 0), { 5 }), calendarEvent("b", at(9, 0), { 5 }) }, true);
        QVERIFY(!f.defaults->contains(ReminderScheduler::handledKey));
        scheduler->update({ calendarEvent("a", at(9, 0), { 5 }) }, true);
        QCOMPARE(f.defaults->numberMap(ReminderScheduler::snoozedKey), UserDefaults::NumberMap());
        QCOMPARE(f.defaults->numberMap(ReminderScheduler::handledKey),
            (UserDefaults::NumberMap { { "a|5", at(9, 0).toSecsSinceEpoch() } }));

        f.defaults->setString(ReminderScheduler::handledKey, QStringLiteral("not a map"));
        QVERIFY(f.scheduler()->handled().isEmpty());
    }

    // Switched off: due and pending empty, the clock stopped, the stored maps kept.
    void disablingKeepsTheStoredMaps()
    {
        Fixture f;
        f.clock.setNow(at(13, 55));
        auto scheduler = f.scheduler();
        scheduler->update({ calendarEvent("e", at(14, 0), { 10 }) }, true);
        scheduler->snooze(scheduler->due().first(), 5);
        scheduler->update({ calendarEvent("e", at(14, 0), { 10 }) }, true);
        scheduler->update({}, false);
        QVERIFY(scheduler->due().isEmpty());
        QVERIFY(scheduler->pending().isEmpty());
        QVERIFY(!scheduler->isRunning());
        QVERIFY(f.defaults->numberMap(ReminderScheduler::snoozedKey)->contains("e|10"));
    }

    // A server's alert: raised unless due already, handled for that start, or snoozed into the future.
    void raiseFromOutside()
    {
        Fixture f;
        auto scheduler = f.scheduler();
        const DueReminder reminder { "server-alert", "e", "Call", "", at(12, 30), 15 };
        scheduler->raise(reminder);
        scheduler->raise(reminder);
        QCOMPARE(f.raised, QStringList { "server-alert" });
        scheduler->snooze(reminder, 10);
        scheduler->raise(reminder);
        QVERIFY(scheduler->due().isEmpty());
        f.clock.setNow(at(12, 10));
        scheduler->dismiss(reminder);
        scheduler->raise(reminder);
        QCOMPARE(f.raised, QStringList { "server-alert" });
        scheduler->raise(DueReminder { "server-alert", "e", "Call", "", at(13, 30), 15 }); // a new start
        QCOMPARE(f.raised, (QStringList { "server-alert", "server-alert" }));
    }

    void relativeStart_data()
    {
        QTest::addColumn<int>("secondsAhead");
        QTest::addColumn<QString>("text");
        QTest::newRow("29 s ahead") << 29 << "now";
        QTest::newRow("29 s past") << -29 << "now";
        QTest::newRow("30 s ahead") << 30 << "in 1 minute";
        QTest::newRow("30 s past") << -30 << "1 minute ago";
        QTest::newRow("90 s past") << -90 << "2 minutes ago";
        QTest::newRow("61 min ahead") << 61 * 60 << "in 61 minutes";
        QTest::newRow("a day ahead") << 86400 << "in 1440 minutes";
    }

    void relativeStart()
    {
        QFETCH(int, secondsAhead);
        QFETCH(QString, text);
        const DueReminder reminder { "r", "e", "t", "", at(12, 0).addSecs(secondsAhead), 0 };
        QCOMPARE(reminder.relativeStart(at(12, 0)), text);
    }

    void snoozeIntervals()
    {
        QCOMPARE(snoozeIntervalFromRawValue(20), std::nullopt);
        QCOMPARE(snoozeIntervalFromRawValue(60), SnoozeInterval::hour);
        QStringList labels;
        for (SnoozeInterval interval : allSnoozeIntervals())
            labels << label(interval);
        QCOMPARE(labels, (QStringList { "5 minutes", "10 minutes", "15 minutes", "30 minutes", "1 hour" }));
    }

    // Reminders come from the scheduler's own range, one day back to 31 days ahead, whatever month a
    // calendar window loads: switching the schedule on again after browsing reads that range again,
    // which brings an alert added meanwhile but neither brings back a dismissed reminder nor silences
    // a due one. As days pass the range moves on.
    void rollingRangeIsIndependentOfBrowsing()
    {
        Fixture f;
        f.clock.setNow(at(13, 55));
        QList<CalendarEvent> all { calendarEvent("today-a", at(14, 0), { 10 }),
            calendarEvent("today-b", at(14, 0), { 15 }),
            calendarEvent("in-35-days", at(14, 0, 0, 15).addDays(35), { 10 }) };
        QList<std::pair<QDateTime, QDateTime>> asked;
        auto scheduler = f.scheduler();
        scheduler->setEventSource([&](QDateTime from, QDateTime to) -> QCoro::Task<QList<CalendarEvent>> {
            asked.append({ from, to });
            QList<CalendarEvent> inRange;
            for (const CalendarEvent &e : all)
                if (e.start < to && e.end > from)
                    inRange.append(e);
            co_return inRange;
        });
        scheduler->setEnabled(true);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first(), std::pair(at(13, 55, 0, 14), at(13, 55, 0, 15).addDays(31)));
        QCOMPARE(ids(scheduler->due()), (QStringList { "today-a|10", "today-b|15" }));
        scheduler->dismiss(scheduler->due().first());

        // Another client adds an alert; the calendar window shows May, and its load ends and switches
        // the schedule on again.
        all.append(calendarEvent("today-c", at(14, 5), { 10 }));
        scheduler->setEnabled(true);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last(), asked.first());
        QCOMPARE(ids(scheduler->due()), (QStringList { "today-b|15", "today-c|10" }));
        scheduler->tick(at(13, 56));
        QCOMPARE(ids(scheduler->due()), (QStringList { "today-b|15", "today-c|10" }));
        QCOMPARE(scheduler->handled().value("today-a|10"), at(14, 0));

        // An hour on, the range is read again around the new time; 35 days on the far event is near.
        scheduler->tick(at(14, 56));
        QCOMPARE(asked.size(), 3);
        f.clock.setNow(at(13, 51, 0, 15).addDays(35));
        scheduler->tick(f.clock.now());
        QCOMPARE(asked.size(), 4);
        QCOMPARE(asked.last().first, at(13, 51, 0, 14).addDays(35));
        QVERIFY(ids(scheduler->due()).contains("in-35-days|10"));
    }

    // A reader that answers later: its events arrive when it does; switched off meanwhile, its answer
    // is dropped; a reader that fails keeps the reminders there are.
    void deferredAndFailingReads()
    {
        Fixture f;
        f.clock.setNow(at(13, 55));
        int finished = 0;
        const auto reader = [&](bool fails, QString id) {
            return [&finished, fails, id](QDateTime, QDateTime) -> QCoro::Task<QList<CalendarEvent>> {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(0);
                co_await timer;
                ++finished;
                if (fails)
                    throw std::runtime_error("calendar unavailable");
                co_return QList<CalendarEvent> { calendarEvent(id, at(14, 0), { 10 }) };
            };
        };
        auto scheduler = f.scheduler();
        scheduler->setEventSource(reader(false, "e"));
        scheduler->setEnabled(true);
        QVERIFY(scheduler->due().isEmpty());
        QTRY_COMPARE(ids(scheduler->due()), QStringList { "e|10" });

        scheduler->setEventSource(reader(true, "never"));
        scheduler->setEnabled(true);
        QTRY_COMPARE(finished, 2);
        QCOMPARE(ids(scheduler->due()), QStringList { "e|10" });

        auto other = f.scheduler();
        other->setEventSource(reader(false, "late"));
        other->setEnabled(true);
        other->setEnabled(false);
        QTRY_COMPARE(finished, 3);
        QVERIFY(other->pending().isEmpty());
        QVERIFY(other->due().isEmpty());
        QVERIFY(!other->isRunning());
    }
};

OSTREL_TEST_GUILESS_MAIN(RemindersTest)
#include "tst_reminders.moc"
