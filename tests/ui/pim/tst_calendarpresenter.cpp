// The calendar window's and the event editor's behaviour, headless, over the model with its stand-ins:
// the month grid for every weekday a month can start on with Sunday and Monday weeks, day cells, the
// loaded range, navigation, the new event's hour across daylight-saving changes, the day pane's rows
// and menus, meeting links, and the editor's rules.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "ui/pim/CalendarPresenter.h"
#include "ui/pim/EventEditorPresenter.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// The tests give a MailModel its events and calendars, fix the clock, and check what
// CalendarPresenter and EventEditorPresenter make of them. Clock and locale are passed in, so the
// date and language of the machine play no part: the clock decides the month first shown and the
// selected day, the locale the first weekday and the texts. Some tests put events straight into
// the model; those about loading leave them in the fixture's directory or start with none, and
// wait until the model has a loaded range. The editor is tested on its own, through the event it
// holds and the callback it is given for when it finishes.
CalendarEvent makeEvent(
    const QString &id, const QDateTime &start, qint64 minutes = 60, const QString &calendar = QStringLiteral("work"))
{
    // The end lies the given minutes after the start, counted in elapsed seconds: 90 adds 5400,
    // and 0 makes an event that ends the moment it starts.
    return CalendarEvent(id, calendar, QStringLiteral("Event ") + id, QString(), QString(), start,
        start.addSecs(minutes * 60), false, std::nullopt, {});
}

// The United States locale starts its weeks on Sunday and the United Kingdom one on Monday, which
// is how the tests choose between the two grids.
const QLocale us(QLocale::English, QLocale::UnitedStates);
const QLocale uk(QLocale::English, QLocale::UnitedKingdom);

// The second calendar has no title, so wherever it is listed the general name "Calendar" has to
// appear. The order counts too: tests look for "home" at index 1.
QList<MailCalendar> twoCalendars()
{
    return { MailCalendar { QStringLiteral("work"), QStringLiteral("Work"), {}, {}, {} },
        MailCalendar { QStringLiteral("home"), std::nullopt, {}, {}, {} } };
}

} // namespace

// A slot whose name ends in _data fills a table, and the slot of the same name without the ending
// runs once for each of its rows, reading the columns with QFETCH.
class CalendarPresenterTest : public QObject {
    Q_OBJECT

private slots:
    // 2026 has a month starting on every weekday: Feb (Sun), Jun (Mon), Sep (Tue), Apr (Wed), Jan (Thu),
    // May (Fri), Aug (Sat).
    void gridDays_data()
    {
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("mondayWeeks");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        // Each row gives the first and last cell for both kinds of week. February 2026 begins on a
        // Sunday, so the Sunday grid starts on 1 February and ends 41 days later, on 14 March; the
        // Monday grid goes back six days to 26 January and ends on 8 March.
        const struct {
            int month;
            QDate sunday[2];
            QDate monday[2];
        } rows[] = {
            { 2, { QDate(2026, 2, 1), QDate(2026, 3, 14) }, { QDate(2026, 1, 26), QDate(2026, 3, 8) } },
            { 6, { QDate(2026, 5, 31), QDate(2026, 7, 11) }, { QDate(2026, 6, 1), QDate(2026, 7, 12) } },
            { 9, { QDate(2026, 8, 30), QDate(2026, 10, 10) }, { QDate(2026, 8, 31), QDate(2026, 10, 11) } },
            { 4, { QDate(2026, 3, 29), QDate(2026, 5, 9) }, { QDate(2026, 3, 30), QDate(2026, 5, 10) } },
            { 1, { QDate(2025, 12, 28), QDate(2026, 2, 7) }, { QDate(2025, 12, 29), QDate(2026, 2, 8) } },
            { 5, { QDate(2026, 4, 26), QDate(2026, 6, 6) }, { QDate(2026, 4, 27), QDate(2026, 6, 7) } },
            { 8, { QDate(2026, 7, 26), QDate(2026, 9, 5) }, { QDate(2026, 7, 27), QDate(2026, 9, 6) } },
        };
        // Two test rows for each month, named for example "Feb sunday" and "Feb monday", so a
        // failure names the case.
        for (const auto &row : rows) {
            const QByteArray name = QDate(2026, row.month, 1).toString(u"MMM").toLatin1();
            QTest::newRow(name + " sunday") << row.month << false << row.sunday[0] << row.sunday[1];
            QTest::newRow(name + " monday") << row.month << true << row.monday[0] << row.monday[1];
        }
    }

    void gridDays()
    {
        QFETCH(int, month);
        QFETCH(bool, mondayWeeks);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        ModelFixture fixture;
        // Noon on the 15th is far from either end of the month, so the month shown is beyond
        // doubt.
        fixture.clock.setNow(utc(2026, month, 15, 12));
        CalendarPresenter presenter(fixture.make(), fixture.clock, mondayWeeks ? uk : us);
        const QList<QDate> days = presenter.gridDays();
        // Six full weeks whatever the month: February 2026 would fit into four with Sunday weeks
        // and still gets 42 cells.
        QCOMPARE(days.size(), 42);
        QCOMPARE(days.first(), first);
        QCOMPARE(days.last(), last);
        // Together with the two ends this fixes every cell: no day is missing and none comes
        // twice, also where the month changes.
        for (int i = 1; i < days.size(); ++i)
            QCOMPARE(days.at(i - 1).daysTo(days.at(i)), 1);
        // Qt counts weekdays from Monday as 1 to Sunday as 7.
        QCOMPARE(days.first().dayOfWeek(), mondayWeeks ? 1 : 7);
        const QStringList symbols = mondayWeeks ? QStringList { "M", "T", "W", "T", "F", "S", "S" }
                                                : QStringList { "S", "M", "T", "W", "T", "F", "S" };
        QCOMPARE(presenter.weekdaySymbols(), symbols);
        // The loaded range is the grid's, to the midnight after its last cell.
        QCOMPARE(presenter.loadRange(),
            std::make_pair(QDateTime(first, QTime(0, 0), QTimeZone::utc()),
                QDateTime(last.addDays(1), QTime(0, 0), QTimeZone::utc())));
    }

    // Switching the first weekday moves the first column and the headings together.
    void firstWeekdaySwitch()
    {
        ModelFixture fixture;
        fixture.clock.setNow(utc(2026, 2, 10, 12));
        CalendarPresenter presenter(fixture.make(), fixture.clock, us);
        QCOMPARE(presenter.gridDays().first(), QDate(2026, 2, 1));
        // The presenter was made with the Sunday locale, so the explicit setting has to win over
        // it, and without the presenter being made again.
        presenter.setFirstDayOfWeek(Qt::Monday);
        QCOMPARE(presenter.gridDays().first(), QDate(2026, 1, 26));
        QCOMPARE(presenter.weekdaySymbols().first(), QStringLiteral("M"));
    }

    // Chips: three, then "N more"; an event is filed under its start day only; hidden calendars drop out.
    void dayCells()
    {
        ModelFixture fixture;
        fixture.clock.setNow(utc(2026, 3, 10, 8));
        MailModel &model = fixture.make();
        model.setCalendars(twoCalendars());
        QList<CalendarEvent> events;
        // Exactly as many as a cell shows, the case in which no "more" line may appear.
        for (int i = 0; i < 3; ++i)
            events << makeEvent(QStringLiteral("three%1").arg(i), utc(2026, 3, 2, 9 + i));
        // Two over the limit: the cell shows five0 to five2 in order of their start and counts the
        // remaining two.
        for (int i = 0; i < 5; ++i)
            events << makeEvent(QStringLiteral("five%1").arg(i), utc(2026, 3, 4, 9 + i));
        // Runs from 3 March to 6 March, so a cell for every day it touches would show on the 5th,
        // which must stay empty. It is also the only event in "home", the calendar hidden further
        // down.
        events << makeEvent(QStringLiteral("long"), utc(2026, 3, 3, 9), 3 * 24 * 60, QStringLiteral("home"));
        // "long" was added last but starts before the five, so the list is put into start order
        // before the model gets it. Equal starts would keep their order.
        std::stable_sort(events.begin(), events.end(), [](auto &a, auto &b) { return a.start < b.start; });
        model.setEvents(events);
        CalendarPresenter presenter(model, fixture.clock, us);
        QSignalSpy changes(&presenter, &CalendarPresenter::changed);

        // Asks for the cells anew on each call, so it sees the state after the latest change. A
        // day outside the grid gives a default cell without chips.
        const auto cellOf = [&](const QDate &day) {
            for (const auto &cell : presenter.cells())
                if (cell.day == day)
                    return cell;
            return CalendarPresenter::DayCell();
        };
        QCOMPARE(cellOf(QDate(2026, 3, 2)).chips.size(), 3);
        QCOMPARE(cellOf(QDate(2026, 3, 2)).more, QString());
        QCOMPARE(cellOf(QDate(2026, 3, 4)).chips, (QStringList { "Event five0", "Event five1", "Event five2" }));
        QCOMPARE(cellOf(QDate(2026, 3, 4)).more, QStringLiteral("2 more"));
        QCOMPARE(cellOf(QDate(2026, 3, 3)).chips, QStringList { "Event long" });
        QVERIFY(cellOf(QDate(2026, 3, 5)).chips.isEmpty());

        const auto today = cellOf(QDate(2026, 3, 10));
        // The clock stands on 10 March, and a new presenter selects the current day.
        QVERIFY(today.isToday && today.isSelected && today.inMonth);
        QCOMPARE(today.number, QStringLiteral("10"));
        // March 2026 begins on a Sunday, so the grid runs on to 11 April: the cell exists, but it
        // belongs to another month.
        QVERIFY(!cellOf(QDate(2026, 4, 1)).inMonth);

        presenter.setCalendarShown(QStringLiteral("home"), false);
        // At least one signal is asked for, since the number sent for a single switch is no part
        // of the rule.
        QVERIFY(changes.count() >= 1);
        QVERIFY(cellOf(QDate(2026, 3, 3)).chips.isEmpty());
        QCOMPARE(presenter.calendarSwitches().at(1).title, QStringLiteral("Calendar"));
        // A hidden calendar keeps its place among the switches, or it could not be shown again.
        QVERIFY(!presenter.calendarSwitches().at(1).shown);
        presenter.setCalendarShown(QStringLiteral("home"), true);
        QCOMPARE(cellOf(QDate(2026, 3, 3)).chips, QStringList { "Event long" });
    }

    // Every shown day has its events, the last cells of the next month included; a month change
    // loads again, "Today" in the shown month does not.
    void loadingAndNavigation()
    {
        ModelFixture fixture;
        fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
        fixture.clock.setNow(utc(2026, 2, 10, 12));
        fixture.directory.storedCalendars
            = { MailCalendar { QStringLiteral("work"), QStringLiteral("Work"), {}, {}, {} } };
        // One event on each side of the grid's end. The range stops at 00:00 on 15 March, so the
        // first is loaded and the second, nine hours later, is not.
        fixture.directory.storedEvents = { makeEvent(QStringLiteral("lastCell"), utc(2026, 3, 14, 9)),
            makeEvent(QStringLiteral("beyond"), utc(2026, 3, 15, 9)) };
        MailModel &model = fixture.make();
        CalendarPresenter presenter(model, fixture.clock, us);
        ChangeCounter counter(model);
        // Loading starts here and goes on in the event loop. The wait below asks for a loaded
        // range as well as for no load in progress, because the second alone also holds before
        // loading has begun.
        presenter.appear();
        QVERIFY(ModelFixture::waitFor([&] { return model.loadedEventRange() && !model.isLoadingEvents(); }));
        QCOMPARE(presenter.cells().last().day, QDate(2026, 3, 14));
        QCOMPARE(presenter.cells().last().chips, QStringList { "Event lastCell" });
        QCOMPARE(model.events().size(), 1);
        // With the computer's calendars nothing can be created: a double click only selects.
        QVERIFY(!presenter.canCreate());
        presenter.doubleClick(QDate(2026, 2, 20));
        QCOMPARE(presenter.selectedDay(), QDate(2026, 2, 20));
        QVERIFY(!presenter.editing());

        presenter.step(-1);
        presenter.step(-1);
        // Two steps back from February cross the turn of the year.
        QCOMPARE(presenter.monthStart(), QDate(2025, 12, 1));
        QCOMPARE(presenter.selectedDay(), QDate(2026, 2, 20)); // kept, though outside the grid
        QVERIFY(ModelFixture::waitFor([&] { return !model.isLoadingEvents(); }));
        // Two steps may start two loads, so the end of a load is not enough; the range loaded must
        // be the one that belongs to December.
        QVERIFY(ModelFixture::waitFor([&] { return model.loadedEventRange()->first == presenter.loadRange().first; }));
        // Both stored events lie in March, so February's events must have been replaced and not
        // added to.
        QVERIFY(model.events().isEmpty());
        presenter.goToToday();
        QCOMPARE(presenter.monthStart(), QDate(2026, 2, 1));
        QCOMPARE(presenter.selectedDay(), QDate(2026, 2, 10));
        QVERIFY(ModelFixture::waitFor([&] { return !model.isLoadingEvents() && model.events().size() == 1; }));
        // Taken once loading has settled, so any later change of the property can only come from
        // the second "Today".
        const int loads = counter.of(MailModel::Property::isLoadingEvents);
        presenter.goToToday();
        // A load put off to the event loop would start here and be counted.
        QCoreApplication::processEvents();
        QCOMPARE(counter.of(MailModel::Property::isLoadingEvents), loads);
        QCOMPARE(presenter.noCalendarsText(), QStringLiteral("No calendars found on this computer."));
    }

    // The new event starts at the hour after the current one, on the chosen day, at most 23:00; on a
    // day a daylight-saving change skips that hour it starts at the next time that exists, and on one
    // where it repeats at its first occurrence.
    void draftHour_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDateTime>("start");
        const QTimeZone berlin("Europe/Berlin");
        // The hour comes from the clock and the date from the chosen day: 9:41 on the 10th gives
        // 10:00 on the 12th.
        QTest::newRow("ordinary") << QDateTime(QDate(2026, 3, 10), QTime(9, 41), berlin) << QDate(2026, 3, 12)
                                  << QDateTime(QDate(2026, 3, 12), QTime(10, 0), berlin);
        // After 1:30 comes 2:00, which Berlin skips that night. The next time that exists is 3:00
        // summer time, which is 01:00 UTC.
        QTest::newRow("skipped 02:00") << QDateTime(QDate(2026, 3, 29), QTime(1, 30), berlin) << QDate(2026, 3, 29)
                                       << utc(2026, 3, 29, 1); // 03:00 summer time
        // 2:00 comes twice that night, at 00:00 UTC in summer time and at 01:00 UTC in winter
        // time. The expected value is given in UTC because the local time alone would not say
        // which one is meant.
        QTest::newRow("repeated 02:00") << QDateTime(QDate(2026, 10, 25), QTime(1, 30), berlin) << QDate(2026, 10, 25)
                                        << utc(2026, 10, 25, 0); // 02:00 summer time
        // The hour after 23:10 would be 24, so it is held at 23:00 and the event stays on the
        // chosen day.
        QTest::newRow("late evening") << QDateTime(QDate(2026, 3, 10), QTime(23, 10), berlin) << QDate(2026, 3, 11)
                                      << QDateTime(QDate(2026, 3, 11), QTime(23, 0), berlin);
    }

    void draftHour()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, day);
        QFETCH(QDateTime, start);
        ModelFixture fixture;
        // The next hour is reckoned in the clock's zone. In UTC, 1:30 on the March night would
        // read 0:30 and no hour would be skipped.
        fixture.clock.setTimeZone(QTimeZone("Europe/Berlin"));
        fixture.clock.setNow(now.toUTC());
        MailModel &model = fixture.make();
        model.setCalendars(twoCalendars());
        // With the first calendar hidden, a new event that simply took the first in the list would
        // land where it cannot be seen.
        model.setHiddenCalendarIds({ QStringLiteral("work") });
        CalendarPresenter presenter(model, fixture.clock, uk);
        QSignalSpy opened(&presenter, &CalendarPresenter::editingChanged);
        presenter.doubleClick(day);
        QCOMPARE(opened.count(), 1);
        QVERIFY(presenter.editing());
        // Date-times compare by the moment they stand for, so an expected value in UTC matches a
        // start in Berlin time.
        QCOMPARE(presenter.editing()->start, start);
        QCOMPARE(presenter.editing()->end, start.addSecs(3600));
        QVERIFY(presenter.editing()->isNew());
        QCOMPARE(presenter.editing()->calendarId, QStringLiteral("home")); // the first calendar shown
        QCOMPARE(presenter.selectedDay(), day);
    }

    // Rows: all-day, a start without an end, optional lines, the calendar's title; menus by editability.
    void dayPane()
    {
        ModelFixture fixture;
        fixture.clock.setNow(utc(2026, 3, 10, 8));
        MailModel &model = fixture.make();
        model.setCalendars(twoCalendars());
        // All-day events are stored as running from midnight to midnight with a flag set; the row
        // goes by the flag and shows no times.
        CalendarEvent allDay = makeEvent(QStringLiteral("a"), utc(2026, 3, 10, 0), 24 * 60);
        allDay.isAllDay = true;
        // Its length of 0 tests a row with a start and no end, and its calendar "gone" is in no
        // list, so the row falls back to the general name.
        CalendarEvent instant = makeEvent(QStringLiteral("b"), utc(2026, 3, 10, 9), 0, QStringLiteral("gone"));
        instant.location = QStringLiteral("Room 4");
        instant.participants = { QStringLiteral("a@x.org"), QStringLiteral("b@x.org") };
        instant.details = QStringLiteral("Agenda");
        instant.meetingLink = QStringLiteral("https://meet.example.com/abc");
        CalendarEvent ranged = makeEvent(QStringLiteral("c"), utc(2026, 3, 10, 9), 90, QStringLiteral("home"));
        ranged.isEditable = false;
        model.setEvents({ allDay, instant, ranged });
        CalendarPresenter presenter(model, fixture.clock, us);

        // The clock's day is the selected one, so all three events belong to the pane without a
        // selection being made.
        QCOMPARE(presenter.dayEvents().size(), 3);
        QCOMPARE(presenter.dayTitle(), QStringLiteral("Tuesday, March 10, 2026"));
        QCOMPARE(presenter.monthTitle(), QStringLiteral("March 2026"));
        const auto a = presenter.row(allDay);
        QCOMPARE(a.time, QStringLiteral("all-day"));
        QVERIFY(a.location.isEmpty() && a.participants.isEmpty() && a.details.isEmpty());
        QCOMPARE(a.calendar, QStringLiteral("Work"));
        const auto b = presenter.row(instant);
        // The United States time format has a narrow no-break space, U+202F, before AM; an
        // ordinary space would not match.
        QCOMPARE(b.time, QStringLiteral("9:00\u202FAM"));
        QCOMPARE(b.participants, QStringLiteral("a@x.org, b@x.org"));
        QCOMPARE(b.calendar, QStringLiteral("Calendar"));
        QCOMPARE(presenter.row(ranged).time, QStringLiteral("9:00\u202FAM – 10:30\u202FAM"));

        using Item = CalendarPresenter::MenuItem;
        QCOMPARE(presenter.menu(allDay), (QList<Item> { Item::editEvent, Item::deleteEvent }));
        QCOMPARE(presenter.menu(instant),
            (QList<Item> { Item::editEvent, Item::deleteEvent, Item::separator, Item::openMeetingLink }));
        QVERIFY(presenter.menu(ranged).isEmpty());
        // The presenter itself refuses an event that is not editable, so the rule does not rest on
        // the menu being empty.
        presenter.editEvent(ranged);
        QVERIFY(!presenter.editing());
        presenter.editEvent(instant);
        QCOMPARE(presenter.editing()->id, QStringLiteral("b"));

        // The menus follow the source at the moment they are asked for: with the computer's
        // calendars the entries for editing go. The separator belongs to the link and comes first
        // when nothing stands above it.
        fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
        QCOMPARE(presenter.menu(instant), (QList<Item> { Item::separator, Item::openMeetingLink }));
        QVERIFY(presenter.menu(allDay).isEmpty());
    }

    // Closing the editor reloads only after a change.
    void editorFinish()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.setCalendars(twoCalendars());
        CalendarPresenter presenter(model, fixture.clock, us);
        presenter.createEvent();
        presenter.finishEditing(false);
        QVERIFY(!presenter.editing());
        // appear is never called in this test, so a loaded range can only come from closing the
        // editor.
        QVERIFY(!model.loadedEventRange());
        presenter.createEvent();
        presenter.finishEditing(true);
        QVERIFY(!presenter.editing());
        // The reload runs through the event loop, so the range is waited for and then compared
        // with the month on screen.
        QVERIFY(ModelFixture::waitFor([&] { return model.loadedEventRange().has_value(); }));
        QCOMPARE(*model.loadedEventRange(), presenter.loadRange());
    }

    // Only web links with a host reach the desktop's handler.
    void meetingLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://meet.example.com/abc?pwd=1" << true;
        QTest::newRow("http") << "http://meet.example.com/abc" << true;
        // Schemes do not depend on case, so capitals must not cause a refusal.
        QTest::newRow("capitals") << "HTTPS://Meet.Example.com/x" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("custom scheme") << "zoommtg://zoom.us/join?confno=1" << false;
        // The scheme is an allowed one, but there is nowhere to go, so the scheme alone does not
        // decide.
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("not a link") << "meet me at the café" << false;
        QTest::newRow("empty") << "" << false;
    }

    void meetingLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        ModelFixture fixture;
        CalendarPresenter presenter(fixture.make(), fixture.clock, us);
        QList<QUrl> handed;
        // Records the links instead of opening them. It answers true each time, so a false from
        // openMeetingLink means that the link was refused before it got here.
        presenter.setLinkOpener([&](const QUrl &url) {
            handed << url;
            return true;
        });
        CalendarEvent withLink = makeEvent(QStringLiteral("e"), utc(2026, 1, 15, 9));
        withLink.meetingLink = link;
        QCOMPARE(presenter.openMeetingLink(withLink), opened);
        // The return value alone would not show whether a refused link was handed over all the
        // same.
        QCOMPARE(handed.size(), opened ? 1 : 0);
    }

    // --- Event editor -----------------------------------------------------------------------

    // Title, Delete and the calendar menu for a new and a stored event, with one and two calendars.
    void editorStates()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.setCalendars(twoCalendars());
        // An empty id is what marks the event as new; the editor takes its title, the Delete
        // button and the calendar menu from that.
        CalendarEvent fresh = makeEvent(QString(), utc(2026, 1, 15, 9));
        EventEditorPresenter creating(model, fresh, {});
        QCOMPARE(creating.title(), QStringLiteral("Create Event"));
        QVERIFY(!creating.showsDelete());
        QVERIFY(creating.showsCalendarMenu() && creating.calendarMenuEnabled());
        QCOMPARE(creating.calendarChoices().at(1).title, QStringLiteral("Calendar"));
        EventEditorPresenter editing(model, makeEvent(QStringLiteral("e1"), utc(2026, 1, 15, 9)), {});
        QCOMPARE(editing.title(), QStringLiteral("Edit Event"));
        QVERIFY(editing.showsDelete());
        QVERIFY(editing.showsCalendarMenu() && !editing.calendarMenuEnabled());
        // A stored event keeps its calendar. The setter ignores the call, so the rule holds even
        // if something other than the disabled menu calls it.
        editing.setCalendarId(QStringLiteral("home"));
        QCOMPARE(editing.event().calendarId, QStringLiteral("work"));
        QCOMPARE(editing.deleteTitle(), QStringLiteral("Delete “Event e1”?"));
        // Changed while the first editor is open: the menu follows the model's present list and
        // goes when there is nothing left to choose.
        model.setCalendars({ twoCalendars().first() });
        QVERIFY(!creating.showsCalendarMenu());

        // Save needs a title that is not blank; the title is kept as typed.
        for (const auto &[typed, enabled] :
            { std::pair { "", false }, { "  \t ", false }, { " x ", true }, { "\n", true } }) {
            // Spaces and tabs alone count as blank; a lone line break does not, and " x " is
            // accepted with its spaces.
            creating.setTitle(QString::fromUtf8(typed));
            QVERIFY2(creating.canSave() == enabled, typed);
        }
    }

    // Start drags the end along; the end never goes before the start; all-day takes the whole day and
    // leaves the times alone when switched off.
    void editorTimes()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const QTimeZone berlin("Europe/Berlin");
        // Turns a Berlin wall-clock time in March 2026 into UTC: 9:00 on the 10th becomes 08:00
        // UTC.
        const auto at = [&](int day, int hour, int minute = 0) {
            return QDateTime(QDate(2026, 3, day), QTime(hour, minute), berlin).toUTC();
        };
        EventEditorPresenter editor(model, makeEvent(QStringLiteral("e"), at(10, 9)), {}, berlin);
        // The event lasted from 9:00 to 10:00. Moving its start to 10:30 keeps the hour, so the
        // end goes to 11:30.
        editor.setStart(at(10, 10, 30));
        QCOMPARE(editor.event().end, at(10, 11, 30));
        editor.setEnd(at(10, 12));
        QCOMPARE(editor.event().start, at(10, 10, 30));
        // 8:00 lies before the start at 10:30, so the end stops at the start and the event has no
        // length; the start is not pushed back.
        editor.setEnd(at(10, 8));
        QCOMPARE(editor.event().end, at(10, 10, 30));

        // Lasts 30 minutes, so its end must be moved for it to fill the day. The day is the one in
        // the zone given to the editor: midnight in Berlin is 23:00 UTC on the day before.
        EventEditorPresenter short_(model, makeEvent(QStringLiteral("s"), at(10, 9), 30), {}, berlin);
        short_.setAllDay(true);
        QCOMPARE(short_.event().start, at(10, 0));
        QCOMPARE(short_.event().end, at(11, 0));
        // Takes back the flag only. The times before the switch are not kept, so the event still
        // runs from midnight to midnight.
        short_.setAllDay(false);
        QVERIFY(!short_.event().isAllDay);
        QCOMPARE(short_.event().start, at(10, 0));
        QCOMPARE(short_.event().end, at(11, 0));
        // A longer event keeps its end.
        EventEditorPresenter long_(model, makeEvent(QStringLiteral("l"), at(10, 9), 3 * 24 * 60), {}, berlin);
        // This event ends at 9:00 on the 13th, past the midnight after its first day, so it covers
        // that day already.
        long_.setAllDay(true);
        QCOMPARE(long_.event().end, at(13, 9));
    }

    void editorParticipantsAndReminders()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        CalendarEvent stored = makeEvent(QStringLiteral("e"), utc(2026, 1, 15, 9));
        // 45 minutes is not among the menu's choices, and a stored value like that must still be
        // listed and kept.
        stored.reminderMinutes = { 45 };
        EventEditorPresenter editor(model, stored, {});

        // Each step gives what is typed, whether Add is enabled, whether the address was added,
        // and what is left in the field. All steps run on one editor, so the order matters: the
        // third is a duplicate only because of the second. The fourth differs from it in case and
        // counts as another address.
        const struct {
            const char *typed;
            bool canAdd;
            bool added;
            const char *left;
        } steps[] = {
            { "bob", false, false, "bob" },
            { " \tAnn@Example.com  ", true, true, "" },
            { "Ann@Example.com", true, false, "Ann@Example.com" },
            { "ann@example.com", true, true, "" },
            { "c@x.org", true, true, "" },
        };
        for (const auto &step : steps) {
            editor.setParticipantText(QString::fromUtf8(step.typed));
            QCOMPARE(editor.canAddParticipant(), step.canAdd);
            // The field is emptied only when the address was added; a refused one stays there to
            // be corrected.
            QCOMPARE(editor.addParticipant(), step.added);
            QCOMPARE(editor.participantText(), QString::fromUtf8(step.left));
        }
        QCOMPARE(editor.event().participants, (QStringList { "Ann@Example.com", "ann@example.com", "c@x.org" }));
        // Participants are removed by position, and index 1 is the lower-case address; reminders,
        // further down, are removed by their minutes.
        editor.removeParticipant(1);
        QCOMPARE(editor.event().participants, (QStringList { "Ann@Example.com", "c@x.org" }));

        QCOMPARE(editor.reminderRows().first().title, QStringLiteral("45 minutes before"));
        // Added out of order and with 60 twice: the list comes out sorted and holds each value
        // once.
        editor.addReminder(60);
        editor.addReminder(5);
        editor.addReminder(60);
        QCOMPARE(editor.event().reminderMinutes, (QList<int> { 5, 45, 60 }));
        QStringList titles;
        for (const auto &row : editor.reminderRows())
            titles << row.title;
        // 60 minutes are written as one hour, while 45 stay minutes.
        QCOMPARE(titles, (QStringList { "5 minutes before", "45 minutes before", "1 hour before" }));
        editor.removeReminder(45);
        QCOMPARE(editor.event().reminderMinutes, (QList<int> { 5, 60 }));
        QStringList menu;
        for (const auto &item : editor.reminderMenu())
            menu << item.title;
        // The menu offers the same fixed choices whatever is set already: 5 minutes and 1 hour are
        // still in it.
        QCOMPARE(menu,
            (QStringList { "At the time of the event", "5 minutes before", "10 minutes before", "15 minutes before",
                "30 minutes before", "1 hour before", "2 hours before", "1 day before" }));
    }

    // A refused save keeps the sheet open and Save enabled again; a delete finishes whatever happens.
    void editorSaveAndDeleteFailures()
    {
        ModelFixture fixture;
        // The computer's calendars are read-only, so the model refuses to save without any server
        // having to fail.
        fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
        MailModel &model = fixture.make();
        QList<bool> finished;
        // The callback notes each flag it is given, so the list shows how often the editor
        // finished and whether it reported a change.
        EventEditorPresenter editor(
            model, makeEvent(QStringLiteral("e"), utc(2026, 1, 15, 9)), [&](bool changed) { finished << changed; });
        run(editor.save());
        QVERIFY(finished.isEmpty());
        // The title is still valid, so once the save is over the user can try again.
        QVERIFY(!editor.isSaving() && editor.canSave());
        QVERIFY(model.errorMessage()->startsWith(QStringLiteral("Calendars on this computer are read-only here.")));
        // Only asks the question; nothing is deleted until confirmDelete.
        editor.requestDelete();
        QVERIFY(editor.isConfirmingDelete());
        run(editor.confirmDelete());
        // Reports a change even from a read-only source, and that flag is what makes the calendar
        // load its events again.
        QCOMPARE(finished, QList<bool> { true });
        editor.cancel();
        // Cancel reports that nothing changed, so closing this way causes no reload.
        QCOMPARE(finished, (QList<bool> { true, false }));
    }
};

// Nothing here creates a widget, so the tests run without a display.
OSTREL_TEST_GUILESS_MAIN(CalendarPresenterTest)
#include "tst_calendarpresenter.moc"
