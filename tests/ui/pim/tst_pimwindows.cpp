// The calendar, contacts and reminders windows over the model, against scripted JMAP servers with
// contacts and calendars and against the local vdir fixture: an event made in the editor reaches the
// account that owns its calendar with its JSCalendar members and shows in the grid; a contact edited
// in the window is stored and read back; a reminder of a local event comes due and the reminders
// window opens with it and closes when it is dismissed. Saves screenshots when asked to.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "Screenshots.h"
#include "ShownText.h"
#include "SymbolPixels.h"
#include "app/SymbolLabel.h"
#include "jmap/ScriptedJMAPServer.h"
#include "ui/pim/CalendarPresenter.h"
#include "ui/pim/CalendarWindow.h"
#include "ui/pim/ContactCardView.h"
#include "ui/pim/ContactEditor.h"
#include "ui/pim/ContactsPresenter.h"
#include "ui/pim/ContactsWindow.h"
#include "ui/pim/EventEditor.h"
#include "ui/pim/EventEditorPresenter.h"
#include "ui/pim/PimStyle.h"
#include "ui/pim/RemindersPresenter.h"
#include "ui/pim/RemindersWindow.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace ostrel;
using namespace ostrel::modeltest;
using ostrel::test::ReceivedCall;
using ostrel::test::ScriptedJMAPServer;

namespace {

// The root comes from the environment when the test runs. With OSTREL_TEST_SOURCE_DIR unset it is
// an empty string, so the path begins at "/tests" and no longer depends on the source tree.
QString fixtureFolder(const QString &kind)
{
    return qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/pim/data/vdir/") + kind;
}

// The zone is fixed to Etc/UTC, so a start such as "2026-01-15T09:30:00" can be compared directly
// with clock times made by utc(). `calendarIds` is a JMAP set, an object whose keys are the ids
// and whose values are true. `duration` is an ISO 8601 period: PT15M is a quarter of an hour, P2D
// two days.
JSONObject jsEvent(const QString &id, const QString &calendarId, const QString &title, const QString &start,
    const QString &duration = QStringLiteral("PT1H"))
{
    return JSONObject { { "@type", "Event" }, { "id", id }, { "calendarIds", JSONObject { { calendarId, true } } },
        { "title", title }, { "start", start }, { "timeZone", "Etc/UTC" }, { "duration", duration } };
}

// The address carries the context "work", which the contact editor test later looks for as the
// current label. The address book id "book" has to match the one that PimServer::answer gives for
// AddressBook/get.
JSONObject card(const QString &id, const QString &given, const QString &surname, const QString &address)
{
    return JSONObject { { "@type", "Card" }, { "id", id },
        { "name",
            JSONObject { { "components",
                             JSONArray { JSONObject { { "kind", "given" }, { "value", given } },
                                 JSONObject { { "kind", "surname" }, { "value", surname } } } },
                { "full", given + QLatin1Char(' ') + surname } } },
        { "emails",
            JSONObject {
                { "e1", JSONObject { { "address", address }, { "contexts", JSONObject { { "work", true } } } } } } },
        { "addressBookIds", JSONObject { { "book", true } } } };
}

// One JMAP account's contacts and calendars; "/set" calls change what later reads return.
struct PimServer {
    // Holds the listening server and the log of received calls, which calls() searches after a
    // test has acted.
    ScriptedJMAPServer server;
    JSONArray cards;
    JSONArray calendars;
    JSONArray events;
    // Shared by cards and events and never reset, so an id such as "made-2" is used once within a
    // server, whatever kind of object it names.
    int created = 0;

    PimServer()
    {
        // The callback keeps `this`, so a PimServer must stay where it was constructed. Copying or
        // moving one would leave the callback answering from the old object.
        server.respond = [this](const ReceivedCall &call) { return answer(call); };
    }

    // Carries out the three parts of a JMAP "/set" on a copy of the list and returns the changed
    // list; the caller must store it back or the change is lost. Along the way it fills `result`
    // with what was created, updated and destroyed. No refusals are scripted: an update or destroy
    // is acknowledged even when no item has that id.
    static JSONArray apply(JSONArray items, const ReceivedCall &call, JSONObject &result, int &created)
    {
        // The argument may be absent or, as JMAP allows, null. In both cases the step is skipped
        // and the reply has no "created" member.
        if (const auto create = call.arguments.value(u"create"); create && create->type() == JSON::Type::Object) {
            JSONObject made;
            for (const auto &[key, value] : create->toObject()) {
                JSONObject object = value.toObject();
                // The counter is raised before use, so a server's first object becomes "made-1".
                const QString id = QStringLiteral("made-%1").arg(++created);
                object.insert(QStringLiteral("id"), id);
                items.append(object);
                // The reply is keyed by the client's own creation id, here `key`, which lets the
                // client match the object it sent with the id the server gave it.
                made.insert(key, JSONObject { { "id", id } });
            }
            result.insert(QStringLiteral("created"), made);
        }
        if (const auto update = call.arguments.value(u"update"); update && update->type() == JSON::Type::Object) {
            JSONObject updated;
            for (const auto &[id, patch] : update->toObject()) {
                for (JSON &item : items) {
                    // The id is dereferenced without a check, so every item in the lists needs
                    // one. jsEvent and card set it, and so does the create step above.
                    if (item.toObject().value(u"id")->toString() != id)
                        continue;
                    // This is a copy, so the patched object has to be assigned back to `item`
                    // after the loop.
                    JSONObject object = item.toObject();
                    // A patch key is taken as the name of a top-level member and its value
                    // replaces that member whole. For example, {"title": "X", "notes": null} sets
                    // the title and removes the notes. A path such as "name/full" would be stored
                    // under that literal key, not followed into the object.
                    for (const auto &[member, value] : patch.toObject()) {
                        if (value.type() == JSON::Type::Null)
                            object.remove(member);
                        else
                            object.insert(member, value);
                    }
                    item = object;
                }
                // In JMAP a null here means that the server changed nothing beyond what the patch
                // asked for.
                updated.insert(id, JSON());
            }
            result.insert(QStringLiteral("updated"), updated);
        }
        if (const auto destroy = call.arguments.value(u"destroy"); destroy && destroy->type() == JSON::Type::Array) {
            for (const JSON &id : destroy->toArray())
                items.removeIf(
                    [&](const JSON &item) { return item.toObject().value(u"id")->toString() == id.toString(); });
            // Echoes the requested ids back as they came. The calendar test reads the same list
            // from the call to see which event was deleted.
            result.insert(QStringLiteral("destroyed"), *destroy);
        }
        return items;
    }

    // Answers from the current lists and reads no ids, filters or time ranges from the call: a get
    // or query returns everything held. Picking out what belongs to a month or a day is therefore
    // left to the code under test. Replies have the shape of the JMAP methods they stand for, with
    // a fixed account id "A1".
    JSONArray answer(const ReceivedCall &call)
    {
        // The state stays "1" even after a "/set", so a client can't learn of a change from the
        // state string; it has to read the list again.
        const auto list = [&](const JSONArray &items) {
            return ScriptedJMAPServer::reply(call,
                JSONObject { { "accountId", "A1" }, { "state", "1" }, { "list", items }, { "notFound", JSONArray() } });
        };
        if (call.name == QLatin1String("AddressBook/get"))
            return list({ JSONObject { { "id", "book" }, { "isDefault", true } } });
        if (call.name == QLatin1String("ContactCard/get"))
            return list(cards);
        if (call.name == QLatin1String("Calendar/get"))
            return list(calendars);
        // The query gives only ids; the events themselves come from the CalendarEvent/get below.
        if (call.name == QLatin1String("CalendarEvent/query")) {
            JSONArray ids;
            for (const JSON &event : events)
                ids.append(*event.toObject().value(u"id"));
            return ScriptedJMAPServer::reply(call, JSONObject { { "ids", ids } });
        }
        if (call.name == QLatin1String("CalendarEvent/get"))
            return list(events);
        // Both "/set" branches extend this object. The list is stored before the reply is built,
        // so a read that follows a finished save already sees the new contents.
        JSONObject result { { "accountId", "A1" } };
        if (call.name == QLatin1String("ContactCard/set")) {
            cards = apply(cards, call, result, created);
            return ScriptedJMAPServer::reply(call, result);
        }
        if (call.name == QLatin1String("CalendarEvent/set")) {
            events = apply(events, call, result, created);
            return ScriptedJMAPServer::reply(call, result);
        }
        // Methods not listed above, such as Calendar/set, get a JMAP method error, so a test fails
        // visibly if the code starts to depend on one.
        return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
    }

    // Keeps the order of the server's log and compares the whole method name. An empty result is a
    // check in itself: it shows that an account was left alone.
    QList<ReceivedCall> calls(const QString &name) const
    {
        QList<ReceivedCall> found;
        for (const ReceivedCall &call : server.calls)
            if (call.name == name)
                found << call;
        return found;
    }

    std::shared_ptr<MailAccount> account(const QString &user)
    {
        auto made = std::make_shared<MailAccount>(jmapCredentials(user, QStringLiteral("pw"), server.serverURL()));
        // The session is opened first because the account id comes from it. After that the account
        // can be handed to the model with its JMAP id already set.
        made->setJmapAccountId(run(made->backend()->openSession()).accountId);
        return made;
    }
};

// Looks through all descendants, not just direct children, and returns the first match or null.
// Hidden widgets are included unless `matches` rules them out. T must be written at the call,
// since it can't be deduced from a lambda passed as a std::function.
template <class T> T *childWhere(QWidget *in, const std::function<bool(T *)> &matches)
{
    for (T *child : in->findChildren<T *>())
        if (matches(child))
            return child;
    return nullptr;
}

// Only a visible button counts, so a null result means either that there is no such button or that
// it is hidden. The calendar test for read-only sources relies on that for "Create event".
QPushButton *button(QWidget *in, const QString &text)
{
    return childWhere<QPushButton>(in, [&](QPushButton *b) { return b->text() == text && b->isVisible(); });
}

// Fields are told apart by their placeholder, which stays the same while text is typed. Visibility
// is not checked; when several fields share a placeholder, the first one found is returned.
QLineEdit *field(QWidget *in, const QString &placeholder)
{
    return childWhere<QLineEdit>(in, [&](QLineEdit *e) { return e->placeholderText() == placeholder; });
}

// How far what `widget` draws stands from its window colour: the largest difference in grey between
// a pixel of the widget, laid over the window colour, and the window.
int textContrast(QWidget *widget)
{
    // ARGB32 holds colours that are not premultiplied by alpha, which the blending below requires.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Read at each call, so the same function measures correctly after a switch between the light
    // and dark palettes.
    const int window = qGray(widget->palette().color(QPalette::Window).rgb());
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Ordinary alpha blending on grey values. A black pixel at alpha 128 over a window
            // grey of 240 gives (0 * 128 + 240 * 127) / 255 = 119, a difference of 121. A fully
            // transparent pixel gives the window grey itself and so counts as no contrast.
            const int grey = (qGray(pixel) * qAlpha(pixel) + window * (255 - qAlpha(pixel))) / 255;
            // The absolute value lets dark text on a light window and light text on a dark one
            // meet the same threshold.
            most = std::max(most, std::abs(grey - window));
        }
    return most;
}

// Assumes 22 pixels above six equal rows of seven days, and must follow the grid's own layout. In
// a grid 700 wide and 622 high the rows are 100 high, so index 23 is column 2, row 3, and its
// centre is (250, 372).
QPoint cellCentre(QWidget *grid, int index)
{
    const double rowHeight = (grid->height() - 22) / 6.0;
    return QPoint(int((index % 7 + 0.5) * grid->width() / 7.0), int(22 + (index / 7 + 0.5) * rowHeight));
}

} // namespace

// Each test builds its own fixture, servers and windows, so they can run alone or in any order.
// The palette is shared by the whole process, which is why the tests that switch it to dark set it
// back to light at their end.
class PimWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test. The locale is pinned because the tests
    // compare English wording and a grid whose weeks begin on Sunday.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The icon theme as a desktop session finds it; the offscreen platform looks in no folder.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths()
            + QStandardPaths::locateAll(
                QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory));
        // "hicolor" is only the common fallback theme and can't be counted on to have the symbols.
        // A theme that the desktop did choose is left in place.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
    }

    // A double click on a day opens the editor; the event typed there is created in the chosen
    // calendar's account only, with its JSCalendar members, and appears in the grid.
    void eventCreatedInTheEditor()
    {
        ModelFixture fixture;
        // The time matters as well as the day: the new event is later expected to start at 10:00,
        // the next full hour after 9:20.
        fixture.clock.setNow(utc(2026, 1, 15, 9, 20));
        PimServer work;
        PimServer home;
        work.calendars = { JSONObject { { "id", "work" }, { "name", "Work" } } };
        home.calendars = { JSONObject { { "id", "home" }, { "name", "Family" } } };
        // Five events share January 15, more than a cell can name. The two-day offsite and the
        // February event lie elsewhere in the same six-week grid.
        work.events = { jsEvent("w1", "work", "Stand-up", "2026-01-15T09:30:00", "PT15M"),
            jsEvent("w2", "work", "Planning", "2026-01-15T11:00:00"),
            jsEvent("w3", "work", "Lunch with Ana", "2026-01-15T12:30:00"),
            jsEvent("w4", "work", "Review", "2026-01-15T15:00:00"),
            jsEvent("w5", "work", "Retro", "2026-01-15T16:00:00"),
            jsEvent("w6", "work", "Quarterly offsite", "2026-01-07T08:00:00", "P2D"),
            jsEvent("w7", "work", "Early February", "2026-02-07T10:00:00") };
        home.events = { jsEvent("h1", "home", "Dentist", "2026-01-22T08:00:00") };
        MailModel &model = fixture.make();
        // Two accounts on two servers, so that each server's call log shows which account a save
        // went to.
        model.setAccounts({ work.account(QStringLiteral("alice")), home.account(QStringLiteral("alice.home")) });

        CalendarWindow window(model, fixture.clock);
        window.resize(820, 600);
        window.show();
        CalendarPresenter &presenter = window.presenter();
        // Seven events from work and one from home. Waiting for the full count keeps the checks
        // below from running when only one account has answered.
        QVERIFY(ModelFixture::waitFor([&] { return model.events().size() == 8 && !model.isLoadingEvents(); }));
        // The grid runs from December 28 to February 7, so January 15 is at index 18.
        const int fifteenth = int(presenter.gridDays().indexOf(QDate(2026, 1, 15)));
        QCOMPARE(presenter.cells().at(fifteenth).chips, (QStringList { "Stand-up", "Planning", "Lunch with Ana" }));
        // Five events less the three named chips.
        QCOMPARE(presenter.cells().at(fifteenth).more, QStringLiteral("2 more"));
        QCOMPARE(presenter.cells().last().chips, QStringList { "Early February" }); // Feb 7, the last cell
        QVERIFY(button(&window, QStringLiteral("Create event")));
        test::saveScreenshot(&window, QStringLiteral("pim-calendar-month"));

        QWidget *grid = window.findChild<QWidget *>(QStringLiteral("monthGrid"));
        QVERIFY(grid);
        // January 20 is 23 days after the grid's first day: index 23, the third column of the
        // fourth row.
        const int index = int(presenter.gridDays().indexOf(QDate(2026, 1, 20)));
        // The click goes to a computed point because the days are looked up by position in one
        // grid widget. The window must already be shown at its size, or the cell's centre would be
        // wrong.
        QTest::mouseDClick(grid, Qt::LeftButton, {}, cellCentre(grid, index));
        QCOMPARE(presenter.selectedDay(), QDate(2026, 1, 20));
        EventEditor *editor = window.editor();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->presenter().title(), QStringLiteral("Create Event"));
        QPushButton *save = button(editor, QStringLiteral("Save"));
        // Checked before anything is typed; once the title is in and the other fields are filled,
        // the same button must be enabled.
        QVERIFY(save && !save->isEnabled());
        QTest::keyClicks(field(editor, QStringLiteral("Title")), QStringLiteral("Design review"));
        QTest::keyClicks(field(editor, QStringLiteral("Location")), QStringLiteral("Room 4"));
        QLineEdit *people = field(editor, QStringLiteral("Add email address"));
        QTest::keyClicks(people, QStringLiteral(" ann@example.com "));
        // Return turns the typed text into a participant, without the spaces around it. The same
        // key could also press a dialog's default button, hence the later check that no save has
        // begun.
        QTest::keyClick(people, Qt::Key_Return);
        QCOMPARE(editor->presenter().event().participants, QStringList { "ann@example.com" });
        // Ten minutes before the start; it reaches the server as the offset "-PT10M".
        editor->presenter().addReminder(10);
        // The calendar's box is recognised by one of its entries, as the editor can hold other
        // combo boxes too.
        QComboBox *calendars = childWhere<QComboBox>(editor, [](QComboBox *c) { return c->findText("Family") >= 0; });
        QVERIFY(calendars && calendars->isEnabled() && calendars->isVisible());
        calendars->setCurrentIndex(calendars->findText("Family"));
        // QComboBox emits activated() only when a user picks an entry, not when setCurrentIndex is
        // called, so the test emits it to act as the user.
        emit calendars->activated(calendars->currentIndex());
        QVERIFY(!editor->presenter().isSaving()); // Return in the address field did not save
        QVERIFY(save->isEnabled());
        test::saveScreenshot(editor, QStringLiteral("pim-calendar-editor"));

        QTest::mouseClick(save, Qt::LeftButton);
        // The editor goes away only after the save has finished, so both the window and the
        // presenter must have let go of it.
        QVERIFY(ModelFixture::waitFor([&] { return !window.editor() && !presenter.editing(); }));
        // A separate wait, because the event appears in the grid through the model's events and
        // not through the editor. The index is still right since the month shown has not changed.
        QVERIFY(ModelFixture::waitFor([&] { return presenter.cells().at(index).chips.contains("Design review"); }));
        QVERIFY(work.calls(QStringLiteral("CalendarEvent/set")).isEmpty());
        const QList<ReceivedCall> sets = home.calls(QStringLiteral("CalendarEvent/set"));
        QCOMPARE(sets.size(), 1);
        // The creation id is the client's choice, so the single entry is taken from the map
        // without naming its key.
        const JSONObject created = sets.first().arguments.value(u"create")->toObject().begin()->second.toObject();
        // A missing member becomes a JSON null, so a comparison fails with a readable message
        // instead of dereferencing an empty optional.
        const auto member = [&](const char16_t *name) { return created.value(name) ? *created.value(name) : JSON(); };
        QCOMPARE(member(u"@type"), JSON(QStringLiteral("Event")));
        QCOMPARE(member(u"title"), JSON(QStringLiteral("Design review")));
        QCOMPARE(member(u"calendarIds"), JSON(JSONObject { { "home", true } }));
        // The day comes from the double-clicked cell. Neither the hour nor the one-hour length was
        // entered, so these two lines check the editor's defaults.
        QCOMPARE(member(u"start"), JSON(QStringLiteral("2026-01-20T10:00:00")));
        QCOMPARE(member(u"duration"), JSON(QStringLiteral("PT1H")));
        QCOMPARE(member(u"showWithoutTime"), JSON(false));
        // Locations, participants and alerts are maps with generated keys in JSCalendar, so again
        // the first entry is read whatever its key.
        QCOMPARE(member(u"locations").toObject().begin()->second.toObject().value(u"name")->toString(),
            QStringLiteral("Room 4"));
        QCOMPARE(member(u"participants").toObject().begin()->second.toObject().value(u"email")->toString(),
            QStringLiteral("ann@example.com"));
        const JSONObject alert = member(u"alerts").toObject().begin()->second.toObject();
        QCOMPARE(alert.value(u"trigger")->toObject().value(u"offset")->toString(), QStringLiteral("-PT10M"));
        // The client has to supply a uid; only its type is checked, as no particular value is
        // expected.
        QVERIFY(member(u"uid").type() == JSON::Type::String);

        // The day pane's delete acts at once and the grid follows the reload.
        presenter.select(QDate(2026, 1, 22));
        QCOMPARE(presenter.dayEvents().size(), 1);
        run(presenter.deleteEvent(presenter.dayEvents().first()));
        // The last call is the one to look at, since the earlier create is also in this server's
        // log.
        QCOMPARE(home.calls(QStringLiteral("CalendarEvent/set")).last().arguments.value(u"destroy"),
            JSON(JSONArray { QStringLiteral("h1") }));
        QVERIFY(ModelFixture::waitFor([&] { return presenter.dayEvents().isEmpty() && !model.isLoadingEvents(); }));

        presenter.select(QDate(2026, 1, 15));
        test::saveScreenshot(&window, QStringLiteral("pim-calendar-day"));
        test::useDarkPalette(true);
        test::saveScreenshot(&window, QStringLiteral("pim-calendar-month-dark"));
        presenter.select(QDate(2026, 1, 20)); // the event with a place and people: their symbols on dark
        test::saveScreenshot(&window, QStringLiteral("pim-calendar-day-dark"));
        // Back to light for the tests that follow in the same process.
        test::useDarkPalette(false);
    }

    // The computer's calendars: read only (no "Create event"), their events in the grid.
    void localCalendars()
    {
        ModelFixture fixture;
        fixture.defaults->setString(LocalDirectory::calendarsFolderKey, fixtureFolder(QStringLiteral("calendars")));
        fixture.defaults->setBool(LocalDirectory::calendarsAccessKey, true);
        // The folder, the access flag and the source are all set before make(), so the model is
        // built with the local calendars already chosen.
        fixture.directory.readsFolders = true;
        fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
        // No day is selected in this test, so the events read from the presenter below are those
        // of the clock's day, March 16.
        fixture.clock.setNow(utc(2026, 3, 16, 8));
        MailModel &model = fixture.make();
        CalendarWindow window(model, fixture.clock);
        window.show();
        QVERIFY(ModelFixture::waitFor([&] { return !model.events().isEmpty() && !model.isLoadingEvents(); }));
        QVERIFY(!button(&window, QStringLiteral("Create event")));
        QCOMPARE(window.presenter().dayEvents().first().title, QStringLiteral("Planung Q2 – Büro"));
        QCOMPARE(window.presenter().calendarSwitches().size(), 2);

        // A click on a calendar's box hides its events and unhides them again; the strip keeps the
        // very box that was clicked (it is updated inside its own signal).
        const QList<QCheckBox *> boxes = window.findChildren<QCheckBox *>();
        QCOMPARE(boxes.size(), 2);
        const QList<CalendarPresenter::CalendarSwitch> switches = window.presenter().calendarSwitches();
        // The box to click must belong to a calendar that has an event on the shown day; hiding
        // the other one might leave the day's count unchanged.
        const QString owner = window.presenter().dayEvents().first().calendarId;
        const auto at = std::find_if(switches.cbegin(), switches.cend(), [&](const auto &s) { return s.id == owner; });
        QVERIFY(at != switches.cend());
        // Boxes and switches are taken to be in the same order, so the position of the switch
        // gives the box. The QPointer turns null if the box is deleted, which is how the checks
        // after each click notice a strip that was rebuilt.
        const QPointer<QCheckBox> first = boxes.at(at - switches.cbegin());
        const int shownBefore = int(window.presenter().dayEvents().size());
        QTest::mouseClick(first, Qt::LeftButton);
        QVERIFY(first && !first->isChecked());
        QCOMPARE(model.hiddenCalendarIds().size(), 1);
        // Fewer, not none: the other calendar may have events on this day too.
        QVERIFY(window.presenter().dayEvents().size() < shownBefore);
        QTest::mouseClick(first, Qt::LeftButton);
        QVERIFY(first && first->isChecked());
        QVERIFY(model.hiddenCalendarIds().isEmpty());
        QCOMPARE(window.presenter().dayEvents().size(), shownBefore);
        // Compares the pointers themselves, so replacing any box with an identical new one would
        // fail.
        QCOMPARE(window.findChildren<QCheckBox *>(), boxes);
    }

    // A calendar's name, an event's title and a contact's name, as the server holds them, show as
    // written in the calendar strip and in the delete confirmations of events and contacts: never as
    // markup, a link, an image or a shortcut mark.
    void outsideTextShowsAsWritten_data() { test::hostileTextRows(); }
    // Runs once for each row of the data function. The same text serves as calendar name, event
    // title and given name, so one row covers every place under test.
    void outsideTextShowsAsWritten()
    {
        QFETCH(QString, text);
        ModelFixture fixture;
        fixture.clock.setNow(utc(2026, 1, 15, 9, 20));
        PimServer server;
        server.calendars = { JSONObject { { "id", "work" }, { "name", text } } };
        server.events = { jsEvent("w1", "work", text, "2026-01-15T09:30:00") };
        server.cards = { card("c1", text, "Lee", "ann@example.com") };
        MailModel &model = fixture.make();
        model.setAccounts({ server.account(QStringLiteral("alice")) });
        run(model.reloadPersonalData());

        // What each confirmation shows, read while it is up; then it is cancelled.
        QStringList wrong;
        int confirmations = 0;
        // A confirmation may run its own event loop and hold up the click that opened it. A timer
        // still fires inside such a loop, so the box can be read and closed from there. It is
        // declared after the values its callback uses and is therefore destroyed before them.
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&] {
            // The boxes are searched for among all top-level widgets, as the test holds no pointer
            // to them.
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible()) {
                    ++confirmations;
                    wrong << test::wronglyShown({ box }, text);
                    // Rejecting cancels the deletion and hides the box, so the next tick doesn't
                    // count the same confirmation again.
                    box->reject();
                }
        });
        watch.start();

        CalendarWindow calendar(model, fixture.clock);
        calendar.show();
        QVERIFY(ModelFixture::waitFor([&] { return model.events().size() == 1 && !model.isLoadingEvents(); }));
        wrong << test::wronglyShown({ &calendar }, text);
        calendar.presenter().editEvent(calendar.presenter().dayEvents().first());
        QVERIFY(calendar.editor());
        QTest::mouseClick(button(calendar.editor(), QStringLiteral("Delete")), Qt::LeftButton);
        QVERIFY(ModelFixture::waitFor([&] { return confirmations == 1; }));

        ContactsWindow contacts(model, fixture.preferences);
        contacts.show();
        contacts.list()->setCurrentIndex(contacts.list()->model()->index(0, 0));
        // The button is looked up by its tool tip, since a tool button that shows a symbol need
        // not have any matching text.
        QToolButton *remove = childWhere<QToolButton>(
            &contacts, [](QToolButton *b) { return b->toolTip() == QLatin1String("Delete Contact"); });
        QVERIFY(remove && remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        // The counter runs on from the event's confirmation, so two means one for each kind of
        // deletion.
        QVERIFY(ModelFixture::waitFor([&] { return confirmations == 2; }));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        // Both confirmations were cancelled, so the contact and the event must still be there.
        QCOMPARE(model.allContacts().size(), 1);
        QCOMPARE(model.events().size(), 1);
    }

    // Edited in the window, saved, read back from the server and shown on the card; a new contact is
    // created and selected.
    void contactEditRoundTrip()
    {
        ModelFixture fixture;
        PimServer server;
        // Ann Lee comes first by given name and also by surname (Lee, Park, Stone), so row 0 is
        // "c1" in either order.
        server.cards = { card("c1", "Ann", "Lee", "ann@example.com"), card("c2", "Bo", "Stone", "bo@example.com"),
            card("c3", "Cleo", "Park", "cleo@example.com") };
        MailModel &model = fixture.make();
        model.setAccounts({ server.account(QStringLiteral("alice")) });
        run(model.reloadPersonalData());
        QCOMPARE(model.allContacts().size(), 3);

        ContactsWindow window(model, fixture.preferences);
        window.resize(720, 500);
        window.show();
        ContactsPresenter &presenter = window.presenter();
        window.list()->setCurrentIndex(window.list()->model()->index(0, 0));
        QCOMPARE(presenter.selected(), QStringLiteral("c1"));
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::card);
        test::saveScreenshot(&window, QStringLiteral("pim-contacts"));
        test::useDarkPalette(true);
        test::saveScreenshot(&window, QStringLiteral("pim-contacts-dark"));
        test::useDarkPalette(false);

        QTest::mouseClick(button(window.card(), QStringLiteral("Edit")), Qt::LeftButton);
        ContactEditor *editor = window.editor();
        QVERIFY(editor->isVisible());
        QTest::keyClicks(field(editor, QStringLiteral("Company")), QStringLiteral("Lee & Partners"));
        // The spaces around the job title are deliberate: the stored value is expected to keep
        // them, unlike the participant's address in the event editor.
        QTest::keyClicks(field(editor, QStringLiteral("Job Title")), QStringLiteral(" Architect "));
        QComboBox *label = childWhere<QComboBox>(editor, [](QComboBox *c) { return c->currentText() == "work"; });
        // Found by the entry's data, which is the stored label, so the test doesn't depend on the
        // wording shown to the user.
        label->setCurrentIndex(label->findData("private"));
        // As with the calendar's box, activated() has to be emitted by hand after a change made in
        // code.
        emit label->activated(label->currentIndex());
        QList<QToolButton *> adds;
        for (QToolButton *add : editor->findChildren<QToolButton *>())
            if (add->text() == QLatin1String("Add"))
                adds << add;
        // One "Add" for each of two sections. The count guards the use of last() below: a further
        // section with such a button would make the choice unreliable.
        QCOMPARE(adds.size(), 2);
        QTest::mouseClick(adds.last(), Qt::LeftButton); // the phone section's
        // This placeholder belongs to a phone row, so finding it also shows that the click added
        // one.
        QTest::keyClicks(field(editor, QStringLiteral("+1 555 0100")), QStringLiteral("+44 20 7946 0000"));
        QCOMPARE(editor->saveButton()->text(), QStringLiteral("Save"));
        test::saveScreenshot(&window, QStringLiteral("pim-contacts-editor"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);

        // The draft is dropped once the save is over; only then do the checks on the stored
        // contact mean anything.
        QVERIFY(ModelFixture::waitFor([&] { return !presenter.draft() && !presenter.isSaving(); }));
        // All the changes travel in a single call, not one per field.
        QCOMPARE(server.calls(QStringLiteral("ContactCard/set")).size(), 1);
        QCOMPARE(presenter.selected(), QStringLiteral("c1"));
        const MailContact stored = *presenter.current();
        QCOMPARE(stored.organization, QStringLiteral("Lee & Partners"));
        QCOMPARE(stored.jobTitle, QStringLiteral(" Architect "));
        // Still one address: picking another label changes the existing entry and doesn't add a
        // second.
        QCOMPARE(stored.emails.size(), 1);
        QCOMPARE(stored.emails.first().label, QStringLiteral("private"));
        QCOMPARE(stored.phones.size(), 1);
        QCOMPARE(stored.phones.first().value, QStringLiteral("+44 20 7946 0000"));
        QCOMPARE(window.card()->contact(), stored);
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::card);

        // A new contact: "Add" is enabled by an address alone; the saved contact becomes the selection.
        presenter.newContact();
        QCOMPARE(editor->saveButton()->text(), QStringLiteral("Add"));
        QVERIFY(!editor->saveButton()->isEnabled());
        QTest::keyClicks(field(editor, QStringLiteral("name@example.com")), QStringLiteral("dora@example.com"));
        QVERIFY(editor->saveButton()->isEnabled());
        test::saveScreenshot(&window, QStringLiteral("pim-contacts-new"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QVERIFY(ModelFixture::waitFor([&] { return !presenter.draft() && !presenter.isSaving(); }));
        QCOMPARE(model.allContacts().size(), 4);
        // The selection has moved from "c1" to the contact just created, whose id the server
        // chose, so it is recognised by its address.
        QCOMPARE(presenter.current()->primaryAddress(), QStringLiteral("dora@example.com"));
        QCOMPARE(presenter.countLine(), QStringLiteral("4 contacts"));
        fixture.preferences.setCompactContactList(true);
        test::saveScreenshot(&window, QStringLiteral("pim-contacts-compact"));
    }

    // With no contacts, and with none selected, the window says so in full at its smallest size.
    void contactsWindowEmptyStates()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        ContactsWindow window(model, fixture.preferences);
        // The smallest size gives the wrapped text the least room, which is the hardest case for
        // the layout.
        window.resize(window.minimumSize());
        window.show();
        // Sizes are only meaningful once the window has been shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *text = window.findChild<QLabel *>(QStringLiteral("noSelectionText"));
        QVERIFY(text && text->isVisible());
        for (const bool dark : { false, true }) {
            test::useDarkPalette(dark);
            // Lets the palette change and any new layout reach the widgets before they are
            // measured.
            QCoreApplication::processEvents();
            // Every line of the wrapped sentence has its room.
            QVERIFY(text->height() >= text->heightForWidth(text->width()));
            QVERIFY(text->width() <= 300);
            // The symbol over "No Contacts" stands out from the window in either palette.
            auto *symbol = window.findChild<SymbolLabel *>();
            QVERIFY(symbol && !symbol->pixmap().isNull());
            // At least one pixel must differ from the window by 50 of the 255 grey levels. A
            // symbol left in the other palette's colour would come close to the background and
            // fall short.
            QVERIFY(textContrast(symbol) >= 50);
            // The bar's buttons draw their symbols in the palette's button text colour.
            auto *add = childWhere<QToolButton>(
                &window, [](QToolButton *b) { return b->toolTip() == QLatin1String("New Contact"); });
            QVERIFY(
                add && testpixels::drawnIn(add->icon(), add->iconSize(), add->palette().color(QPalette::ButtonText)));
            test::saveScreenshot(
                &window, dark ? QStringLiteral("pim-contacts-empty-dark") : QStringLiteral("pim-contacts-empty"));
        }
        test::useDarkPalette(false);

        // The empty list names the source it shows; the computer's contacts are not added to here.
        auto *source = window.findChild<QLabel *>(QStringLiteral("emptyText"));
        auto *add = childWhere<QToolButton>(
            &window, [](QToolButton *b) { return b->toolTip() == QLatin1String("New Contact"); });
        QVERIFY(source && source->isVisible() && add);
        QCOMPARE(source->text(), QStringLiteral("Showing the contacts on your account's server."));
        QVERIFY(add->isEnabled());
        // Changed while the window is open, so the text and the button must follow the preference
        // without the window being built again.
        fixture.preferences.setContactsSource(PersonalDataSource::mac);
        QCOMPARE(source->text(), QStringLiteral("Showing the contacts on this computer, which are read only here."));
        QVERIFY(!add->isEnabled());
        // QAbstractButton::click() does nothing on a disabled button, so no draft may open and the
        // detail side stays as it was.
        add->click();
        QCOMPARE(window.presenter().detail(), ContactsPresenter::Detail::none);
        test::saveScreenshot(&window, QStringLiteral("pim-contacts-empty-this-computer"));
    }

    // Made in light and switched to dark (and back), the card's captions and address links and the
    // secondary text under it stay readable; the card shows a scroll bar only when its note needs one.
    void contactCardFollowsThePalette()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *card = new ContactCardView(&window);
        column->addWidget(card, 1);
        QLabel *count = pim::label(QStringLiteral("3 contacts"), 11, QFont::Normal, true, &window);
        column->addWidget(count);
        MailContact contact(QStringLiteral("c1"), QStringLiteral("Ann Lee"), QString());
        contact.emails = { MailContact::Labelled(QStringLiteral("work"), QStringLiteral("ann@example.com")) };
        card->setContact(contact);
        window.resize(520, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Looked up afresh at each use, so the test also works if the card replaces its labels. It
        // matches part of the text, as a label may hold more than the bare address.
        const auto shown = [&](const QString &text) {
            return childWhere<QLabel>(card, [&](QLabel *l) { return l->text().contains(text); });
        };
        QVERIFY(shown(QStringLiteral("work")) && shown(QStringLiteral("ann@example.com")));
        // The widgets are made in light, so the rounds cover light to dark, dark to light and
        // light to dark again. Colours fixed when the card was made would fail in the first round.
        for (const bool dark : { true, false, true }) {
            test::useDarkPalette(dark);
            QCoreApplication::processEvents();
            for (QLabel *label : { shown(QStringLiteral("work")), shown(QStringLiteral("ann@example.com")), count })
                QVERIFY2(textContrast(label) >= 80, qPrintable(label->text()));
        }
        QVERIFY(!card->verticalScrollBar()->isVisible());
        // 21 characters repeated 200 times, 4200 in all, far more than a card in a window 360
        // pixels high can show.
        contact.note = QStringLiteral("A note that runs on. ").repeated(200);
        card->setContact(contact);
        QCoreApplication::processEvents();
        QVERIFY(card->verticalScrollBar()->isVisible());
        test::useDarkPalette(false);
    }

    // The alert of a server's event comes due: the opener shows the reminders window with it, and the
    // window goes away when the reminder is dismissed.
    void reminderComesDue()
    {
        ModelFixture fixture;
        PimServer server;
        server.calendars = { JSONObject { { "id", "work" }, { "name", "Work" } } };
        // Starts at 9:00 UTC; with the alert ten minutes before, the reminder falls due at 8:50.
        JSONObject planning = jsEvent("e1", "work", "Planung Q2 – Büro", "2026-03-16T09:00:00");
        planning.insert(QStringLiteral("locations"),
            JSONObject { { "l1", JSONObject { { "@type", "Location" }, { "name", "Raum 4, Haus B" } } } });
        planning.insert(QStringLiteral("alerts"),
            JSONObject { { "a1",
                JSONObject { { "@type", "Alert" },
                    { "trigger", JSONObject { { "@type", "OffsetTrigger" }, { "offset", "-PT10M" } } } } } });
        server.events = { planning };
        fixture.preferences.setEventReminders(true);
        // Ten minutes before the alert, so after loading the reminder must be pending but not yet
        // due.
        fixture.clock.setNow(utc(2026, 3, 16, 8, 40));
        MailModel &model = fixture.make();
        model.setAccounts({ server.account(QStringLiteral("alice")) });
        ReminderScheduler &scheduler = model.reminders();

        RemindersWindow window(scheduler, fixture.clock);
        // The opener knows the window only through these two callbacks, one to show it and one to
        // close it. It is declared after the window and so is destroyed first, before the window
        // its callbacks refer to.
        ReminderWindowPresenter opener(
            scheduler, [&] { window.show(); }, [&] { window.close(); });
        // Loads the whole of March, so the event on the 16th is in range. No calendar window
        // exists here to ask for a range.
        run(model.loadEvents(utc(2026, 3, 1, 0), utc(2026, 4, 1, 0)));
        QVERIFY(ModelFixture::waitFor([&] { return !scheduler.pending().isEmpty(); }));
        QVERIFY(scheduler.due().isEmpty());
        QVERIFY(!window.isVisible());

        fixture.clock.setNow(utc(2026, 3, 16, 8, 52));
        // Time moves only when the test says so: the clock is set to 8:52, two minutes past the
        // alert, and the scheduler is then told to look. The window must be visible straight after
        // the call, without a wait.
        scheduler.tick(fixture.clock.now());
        QCOMPARE(scheduler.due().size(), 1);
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("Reminder"));
        const RemindersPresenter::Row row = window.presenter().rows().first();
        QCOMPARE(row.title, QStringLiteral("Planung Q2 – Büro"));
        // From 8:52 to the start at 9:00. The rest of the line is left unchecked.
        QVERIFY(row.startLine.startsWith(QStringLiteral("Starts in 8 minutes · ")));
        QCOMPARE(row.location, QStringLiteral("Raum 4, Haus B"));
        // Raised directly, with no event behind it, to give the window a second row and so a
        // reason to offer "Dismiss All".
        scheduler.raise(DueReminder { QStringLiteral("extra"), QStringLiteral("x"), QStringLiteral("Call Ana"),
            QString(), utc(2026, 3, 16, 9, 15), 30 });
        test::saveScreenshot(&window, QStringLiteral("pim-reminders"));
        QVERIFY(button(&window, QStringLiteral("Dismiss All")));
        // Snoozing takes this one off the due list, which leaves only the event's reminder and the
        // title in the singular.
        window.presenter().snooze(QStringLiteral("extra"), 5);
        QCOMPARE(window.windowTitle(), QStringLiteral("Reminder"));

        // Dismiss, clicked where the row draws it.
        QListView *list = window.list();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        const QFontMetrics metrics(list->font());
        // The row paints its own "Dismiss", so there is no button widget to find and the click
        // goes to a point in the viewport: 30 pixels in from the right edge and 27 up from the
        // bottom. A change to the row's layout has to be matched here.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(first.right() - 30, first.bottom() - 14 - 13));
        QVERIFY(scheduler.due().isEmpty());
        // Closed by the opener's second callback, since nothing is due any more.
        QVERIFY(!window.isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("Reminders"));
        // Opened by hand this time, as the opener shows the window only for a due reminder, to
        // picture its empty state.
        window.show();
        test::saveScreenshot(&window, QStringLiteral("pim-reminders-empty"));
    }
};

// The class is declared in a .cpp file, so its generated meta-object code must be included after
// it. Without that include the test would not link.
OSTREL_TEST_MAIN(PimWindowsTest)
#include "tst_pimwindows.moc"
