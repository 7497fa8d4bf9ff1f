// The reminders window and its opener, and the contacts window with its card and editor, headless:
// titles and rows of due reminders, when the window opens and closes, the contacts search and count
// lines, selection and editing, and the card's and editor's texts and rules.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "ui/pim/ContactsPresenter.h"
#include "ui/pim/RemindersPresenter.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Uses the id for both leading fields, so a test can look a reminder up in handled() or
// snoozedUntil() by the same short string it was raised with. The title is "Meeting " plus the id,
// which is what the row checks compare.
DueReminder due(const QString &id, const QDateTime &start, const QString &location = QString())
{
    return DueReminder { id, id, QStringLiteral("Meeting ") + id, location, start, 10 };
}

// An empty address leaves the email list empty instead of adding a blank entry. The menu and row
// tests depend on that to get a contact with no address at all.
MailContact person(const QString &id, const QString &first, const QString &last, const QString &address,
    const QString &company = QString())
{
    MailContact contact;
    contact.id = id;
    contact.firstName = first;
    contact.lastName = last;
    contact.organization = company;
    if (!address.isEmpty())
        contact.emails.append(MailContact::Labelled(QStringLiteral("work"), address));
    return contact;
}

// Twelve contacts, in the order the model keeps (by display name).
QList<MailContact> twelve()
{
    // Four contacts match "ann", each in its own way: 1 and 2 by name, 3 through "Hannover Re", 5
    // through "joanna" in the address. Contact 2 has the address bel@, so its name alone must find
    // it. All the addresses end in example.com, which the "all match" search row relies on.
    QList<MailContact> list {
        person("1", "Ann", "Lee", "ann.lee@example.com"),
        person("2", "Annabel", "Smith", "bel@example.com"),
        person("3", "Bob", "Stone", "bob@example.com", "Hannover Re"),
        person("4", "Carl", "Ng", "carl@example.com"),
        person("5", "Dana", "Fox", "dana@joanna.example.com"),
        person("6", "Eve", "Roe", "eve@example.com"),
        person("7", "Finn", "Ode", "finn@example.com"),
        person("8", "Gus", "Ray", "gus@example.com"),
        person("9", "Hal", "Poe", "hal@example.com"),
        person("10", "Ida", "Moe", "ida@example.com"),
        person("11", "Jon", "Low", "jon@example.com"),
        person("12", "Kim", "Kay", "kim@example.com"),
    };
    // These four lines plant "ann" in fields the search must skip. Indexes are one below the ids,
    // so contacts 6 to 9 carry it in nickname, phone, job title and note. Changing these texts can
    // make the search rows pass without testing anything.
    list[5].nickname = QStringLiteral("Annie");
    list[6].phones.append(MailContact::Labelled(QStringLiteral("mobile"), QStringLiteral("+49 ann 555")));
    list[7].jobTitle = QStringLiteral("Annotator");
    list[8].note = QStringLiteral("met Ann at the fair");
    return list;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the test of the same name. The class has no fields and each test builds its own objects, so
// the tests can run alone or in any order.
class PimPresentersTest : public QObject {
    Q_OBJECT

private slots:
    // Title, rows, "Dismiss All" by the number due; the start line's relative part and date.
    void remindersWindow()
    {
        // One clock fixed at noon feeds both the scheduler and the presenter, so relative texts
        // and snooze times come out the same on each run.
        ManualClock clock(utc(2026, 1, 15, 12, 0));
        // Declared before the scheduler that takes it by reference, so it is destroyed after it.
        const auto defaults = UserDefaults::inMemory();
        ReminderScheduler scheduler(*defaults, clock);
        // The locale is passed in rather than taken from the machine, because the expected start
        // lines contain US date order and AM/PM.
        RemindersPresenter presenter(scheduler, clock, QLocale(QLocale::English, QLocale::UnitedStates));
        QSignalSpy changes(&presenter, &RemindersPresenter::changed);
        // The title is singular for exactly one due reminder. None and two both give the plural.
        QCOMPARE(presenter.windowTitle(), QStringLiteral("Reminders"));
        QVERIFY(presenter.isEmpty() && !presenter.showsDismissAll());

        // Starts 90 seconds after the clock's noon. The relative part is expected as 2 minutes,
        // not cut down to 1, while the clock part drops the seconds and shows 12:01.
        scheduler.raise(due(QStringLiteral("a"), utc(2026, 1, 15, 12, 1, 30), QStringLiteral("Room 4")));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(presenter.windowTitle(), QStringLiteral("Reminder"));
        QVERIFY(!presenter.showsDismissAll());
        // Raised after "a" but starting earlier, 11:59 against 12:01:30, and it must become row 0.
        // The rows therefore do not follow the order of arrival.
        scheduler.raise(due(QStringLiteral("b"), utc(2026, 1, 15, 11, 59)));
        QCOMPARE(presenter.windowTitle(), QStringLiteral("Reminders"));
        QVERIFY(presenter.showsDismissAll());
        const QList<RemindersPresenter::Row> rows = presenter.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].title, QStringLiteral("Meeting b"));
        QCOMPARE(rows[0].startLine, QStringLiteral("Starts 1 minute ago · 1/15/26, 11:59\u202FAM"));
        QVERIFY(rows[0].location.isEmpty());
        QCOMPARE(rows[1].startLine, QStringLiteral("Starts in 2 minutes · 1/15/26, 12:01\u202FPM"));
        QCOMPARE(rows[1].location, QStringLiteral("Room 4"));

        QStringList snoozes;
        QList<int> minutes;
        // Titles and minutes are gathered into two lists so that whole-list comparison also checks
        // the order and the number of choices.
        for (const auto &choice : RemindersPresenter::snoozeChoices()) {
            snoozes << choice.title;
            minutes << choice.minutes;
        }
        QCOMPARE(snoozes, (QStringList { "5 minutes", "10 minutes", "15 minutes", "30 minutes", "1 hour" }));
        QCOMPARE(minutes, (QList<int> { 5, 10, 15, 30, 60 }));

        // A snooze counts from the clock's now, not from the meeting's start: 12:00 plus 15
        // minutes is 12:15, whereas the start would have given 12:16:30.
        presenter.snooze(QStringLiteral("a"), 15);
        QCOMPARE(scheduler.snoozedUntil().value(QStringLiteral("a")), utc(2026, 1, 15, 12, 15));
        presenter.dismiss(QStringLiteral("gone")); // no longer due: nothing happens
        // The one left is "b", since snoozing took "a" off the due list.
        QCOMPARE(scheduler.due().size(), 1);
        presenter.dismiss(QStringLiteral("b"));
        QVERIFY(presenter.isEmpty());
        QVERIFY(scheduler.handled().contains(QStringLiteral("b")));
        scheduler.raise(due(QStringLiteral("c"), utc(2026, 1, 15, 12, 30)));
        scheduler.raise(due(QStringLiteral("d"), utc(2026, 1, 15, 12, 40)));
        presenter.dismissAll();
        QVERIFY(presenter.isEmpty());
        // The three are "b", "c" and "d". Snoozing "a" does not make it handled, and dismissing
        // the unknown "gone" left no entry.
        QCOMPARE(scheduler.handled().size(), 3);
    }

    // The window opens with the first due reminder of a quiet period and closes when the list empties;
    // one closed by hand stays closed until the list has emptied once.
    void windowOpener()
    {
        ManualClock clock(utc(2026, 1, 15, 12, 0));
        const auto defaults = UserDefaults::inMemory();
        ReminderScheduler scheduler(*defaults, clock);
        // Raised before the opener exists and left due, so the list already holds one reminder
        // when "a" arrives.
        scheduler.raise(due(QStringLiteral("early"), utc(2026, 1, 15, 12, 5)));
        // Records the opener's callbacks in order, so the test can check how often and in what
        // sequence the window would open and close without having one. The callbacks capture it by
        // reference, so it must be declared before the opener.
        QStringList actions;
        ReminderWindowPresenter opener(
            scheduler, [&] { actions << QStringLiteral("open"); }, [&] { actions << QStringLiteral("close"); });
        QVERIFY(actions.isEmpty()); // only changes count, not what was due at first
        // The list grows from one to two here and the window still opens. Opening therefore
        // depends on whether the opener has already opened it, not on the list having been empty
        // just before.
        scheduler.raise(due(QStringLiteral("a"), utc(2026, 1, 15, 12, 10)));
        QCOMPARE(actions, QStringList { "open" });
        scheduler.raise(due(QStringLiteral("b"), utc(2026, 1, 15, 12, 20)));
        QCOMPARE(actions, QStringList { "open" });
        // Removes "early", "a" and "b" together, which must give a single close.
        scheduler.dismissAll();
        QCOMPARE(actions, (QStringList { "open", "close" }));
        QVERIFY(!opener.isShown());

        // Closed by hand while one is due: the next does not reopen it; after the list empties it does.
        scheduler.raise(due(QStringLiteral("c"), utc(2026, 1, 15, 12, 30)));
        QVERIFY(opener.isShown());
        scheduler.raise(due(QStringLiteral("d"), utc(2026, 1, 15, 12, 40)));
        // The two opens belong to "a" and "c". "d" arrived while the window was shown and adds
        // none.
        QCOMPARE(actions.count(QStringLiteral("open")), 2);
        // Snoozing removes the first of two due reminders, so first() on the next line is the
        // other one. The list thus empties through one snooze and one dismissal, and that must
        // close the window just as dismissing all does.
        scheduler.snooze(scheduler.due().first(), 5);
        scheduler.dismiss(scheduler.due().first());
        QCOMPARE(actions.last(), QStringLiteral("close"));
        scheduler.raise(due(QStringLiteral("e"), utc(2026, 1, 15, 12, 50)));
        QCOMPARE(actions.last(), QStringLiteral("open"));
    }

    // The search trims spaces and tabs, ignores case, looks at name, company and addresses only.
    void contactsSearch_data()
    {
        // The column names must match the QFETCH names in contactsSearch. "found" holds ids in the
        // model's order, so the order of the results is checked too.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("count");
        QTest::newRow("none") << "" << QStringList { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" }
                              << "12 contacts";
        // Contacts 6 to 9 contain "ann" in nickname, phone, job title and note, and their absence
        // from the result shows that those fields are not searched.
        QTest::newRow("capitals, spaces, tab") << "  ANN\t" << QStringList { "1", "2", "3", "5" } << "4 of 12";
        QTest::newRow("address part") << "joanna" << QStringList { "5" } << "1 of 12";
        QTest::newRow("no match") << "zebra" << QStringList {} << "0 of 12";
        QTest::newRow("phone") << "555" << QStringList {} << "0 of 12";
        // Only the nickname "Annie" of contact 6 contains this text, so a single hit would mean
        // nicknames are searched.
        QTest::newRow("nickname, title, note") << "anni" << QStringList {} << "0 of 12";
        // With nothing hidden the line reads "12 contacts", not "12 of 12". The wording depends on
        // whether contacts are left out, not on whether there is search text.
        QTest::newRow("all match") << "e"
                                   << QStringList { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" }
                                   << "12 contacts";
        // A line break is not trimmed, so it stays part of the search text and no field contains
        // it.
        QTest::newRow("line break kept") << "\nann" << QStringList {} << "0 of 12";
    }

    // Runs once for each row of contactsSearch_data with a new fixture and presenter, so no search
    // text carries over from one row to the next.
    void contactsSearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        QFETCH(QString, count);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.setAllContacts(twelve());
        ContactsPresenter presenter(model, fixture.preferences);
        presenter.setSearch(search);
        QCOMPARE(ids(presenter.shown()), found);
        QCOMPARE(presenter.countLine(), count);
        // Holds for the rows with no match as well: the overlay stands for a model without
        // contacts, not for a search without results.
        QVERIFY(!presenter.showsEmptyOverlay());
    }

    // Covers the count line at the small numbers where its wording changes, and the empty overlay,
    // with a presenter that is created before the model has contacts.
    void countLines()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        ContactsPresenter presenter(model, fixture.preferences);
        QCOMPARE(presenter.countLine(), QStringLiteral("0 contacts"));
        QVERIFY(presenter.showsEmptyOverlay() && !presenter.canDelete());
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::none);
        // The presenter already exists, so it has to pick up contacts that arrive later. One
        // contact takes the singular.
        model.setAllContacts({ person("1", "Ann", "Lee", "ann@x.org") });
        QCOMPARE(presenter.countLine(), QStringLiteral("1 contact"));
        presenter.setSearch(QStringLiteral("bob"));
        QCOMPARE(presenter.countLine(), QStringLiteral("0 of 1"));
        QVERIFY(!presenter.showsEmptyOverlay());
    }

    // Selection, the card, the editor and what closes it; rows and menus; the density switch.
    void contactsSelectionAndEditing()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.setAllContacts(twelve());
        ContactsPresenter presenter(model, fixture.preferences);
        presenter.setSelected(QStringLiteral("4"));
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::card);
        // The title uses curly quotes around the display name, and straight ones would not match.
        QCOMPARE(presenter.deleteTitle(), QStringLiteral("Delete “Carl Ng”?"));
        presenter.setSearch(QStringLiteral("ann"));
        QCOMPARE(presenter.current()->id, QStringLiteral("4")); // hidden by the search, still shown
        // Deleting acts on the selection, not on the visible rows, so a contact hidden by the
        // search can still be deleted.
        QVERIFY(presenter.canDelete());

        presenter.newContact();
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::editor);
        QVERIFY(presenter.isNew());
        // Starting a new contact leaves the old selection in place under the editor.
        QCOMPARE(presenter.selected(), QStringLiteral("4"));
        // A new draft starts with one email and one phone entry already labelled. editorRules
        // relies on this when it writes to emails[0] and phones[0].
        QCOMPARE(presenter.draft()->emails.first().label, QStringLiteral("work"));
        QCOMPARE(presenter.draft()->phones.first().label, QStringLiteral("mobile"));
        // Selecting a row drops the unsaved draft without asking and ends the new-contact state.
        presenter.setSelected(QStringLiteral("1"));
        QVERIFY(!presenter.draft() && !presenter.isNew());

        // The row menu's Edit on another row selects it and keeps its editor open.
        presenter.edit(twelve().at(5));
        // Index 5 is contact 6. As a change of selection discards a draft, edit() must end with
        // both the new selection and an open draft.
        QCOMPARE(presenter.selected(), QStringLiteral("6"));
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::editor);
        presenter.cancelEditing();
        // Cancelling shows the card of contact 6, which edit() selected, and does not go back to
        // contact 4.
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::card);
        presenter.editCurrent();
        QVERIFY(!presenter.isNew());
        QCOMPARE(presenter.draft()->id, QStringLiteral("6"));
        // Asking to delete another contact moves the selection to it and ends the edit under way.
        // This step only asks for confirmation.
        presenter.requestDelete(twelve().at(1));
        QVERIFY(presenter.isConfirmingDelete());
        QCOMPARE(presenter.selected(), QStringLiteral("2"));
        QVERIFY(!presenter.draft());

        using Item = ContactsPresenter::MenuItem;
        // Without an address there is nothing to write to, copy or search for, so those items and
        // the separator after them are left out.
        MailContact companyOnly = person("c", "", "", "", "Acme");
        QCOMPARE(presenter.menu(companyOnly), (QList<Item> { Item::edit, Item::remove }));
        QCOMPARE(presenter.menu(twelve().first()),
            (QList<Item> {
                Item::newEmail, Item::copyAddress, Item::searchMessages, Item::separator, Item::edit, Item::remove }));
        const MailContact addressOnly = person("x", "", "", "solo@x.org");
        // With neither a person's name nor a company, the address serves as the name. The address
        // line then stays empty, so the same text is not shown twice.
        QCOMPARE(ContactsPresenter::row(addressOnly).name, QStringLiteral("solo@x.org"));
        QVERIFY(ContactsPresenter::row(addressOnly).address.isEmpty());
        QCOMPARE(ContactsPresenter::row(twelve().first()).address, QStringLiteral("ann.lee@example.com"));
        QCOMPARE(ContactsPresenter::copiedAddress(twelve().first()), QStringLiteral("ann.lee@example.com"));

        QVERIFY(!presenter.isCompact());
        // Help text and symbol describe what the switch will do next, not the present state: the
        // roomy list offers to fit more, the compact one to show more detail.
        QCOMPARE(presenter.densityHelp(), QStringLiteral("Fit more on screen"));
        QCOMPARE(presenter.densitySymbol(), QStringLiteral("rectangle.expand.vertical"));
        presenter.toggleDensity();
        // Read from the fixture's defaults rather than the presenter, to prove that the choice is
        // stored.
        QCOMPARE(fixture.defaults->value(Preferences::Keys::compactContactList), UserDefaults::Value(true));
        QCOMPARE(presenter.densityHelp(), QStringLiteral("Show more detail"));
        QCOMPARE(presenter.densitySymbol(), QStringLiteral("rectangle.compress.vertical"));
    }

    // The computer's contacts are only read: the presenter offers no adding, editing or deleting, and
    // an edit under way ends when the source becomes the computer. The model refuses all the same.
    void contactsRefused()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.setAllContacts(twelve());
        ContactsPresenter presenter(model, fixture.preferences);
        presenter.setSelected(QStringLiteral("3"));
        presenter.editCurrent();
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::editor);
        // Changed while the editor is open. The presenter must react by itself, dropping the draft
        // but keeping contact 3 selected so its card can show.
        fixture.preferences.setContactsSource(PersonalDataSource::mac);
        QCOMPARE(presenter.detail(), ContactsPresenter::Detail::card);
        QVERIFY(presenter.isReadOnly());
        QVERIFY(!presenter.canAdd() && !presenter.canEdit() && !presenter.canDelete());

        // Each of these four calls must do nothing. edit() would normally select contact 6, so the
        // unchanged selection below shows that it stops before touching any state.
        presenter.newContact();
        presenter.editCurrent();
        presenter.edit(twelve().at(5));
        presenter.requestDelete();
        QVERIFY(!presenter.draft() && !presenter.isConfirmingDelete());
        QCOMPARE(presenter.selected(), QStringLiteral("3"));
        using Item = ContactsPresenter::MenuItem;
        // The separator goes together with the items it would set apart, so the menu does not end
        // in a stray line.
        QCOMPARE(presenter.menu(twelve().first()),
            (QList<Item> { Item::newEmail, Item::copyAddress, Item::searchMessages }));
        QVERIFY(presenter.menu(person("c", "", "", "", "Acme")).isEmpty());

        // Calls the model directly, past the presenter's own checks, to show that the refusal does
        // not depend on the window hiding its buttons.
        QVERIFY(!run(model.saveContact(twelve().at(2), nullptr)));
        QVERIFY(model.errorMessage()->startsWith(QStringLiteral("Contacts on this computer are read-only here. Edit")));
        run(model.deleteContact(twelve().at(2), nullptr));
        // The second message must replace the first. Only the word after the shared opening
        // sentence tells a refused deletion from a refused edit.
        QVERIFY(
            model.errorMessage()->startsWith(QStringLiteral("Contacts on this computer are read-only here. Delete")));
    }

    // Checks how a contact becomes the card's texts, and how an address on the card becomes a
    // recipient for a new message.
    void cardContent()
    {
        MailContact company = person("c", "", "", "", "Acme & Co");
        ContactCardContent card = ContactCardContent::of(company);
        QCOMPARE(card.name, QStringLiteral("Acme & Co"));
        // For a contact with only a company, the company fills both the name and the subtitle.
        QCOMPARE(card.subtitle, QStringLiteral("Acme & Co"));
        QVERIFY(card.nickname.isEmpty() && card.emails.isEmpty());

        MailContact full = person("f", "Ann", "Lee", "");
        full.nickname = QStringLiteral("Annie");
        full.jobTitle = QStringLiteral("Pilot");
        full.emails = { MailContact::Labelled(QString(), QStringLiteral("ann@x.org")),
            MailContact::Labelled(QStringLiteral("home"), QString()),
            MailContact::Labelled(QStringLiteral("private"), QStringLiteral("  ")) };
        full.phones = { MailContact::Labelled(QString(), QStringLiteral("+1 555 0100")) };
        full.note = QStringLiteral("line one\nline two");
        card = ContactCardContent::of(full);
        QCOMPARE(card.nickname, QStringLiteral("“Annie”"));
        // With a job title alone there is no trailing comma. The comma appears further down, once
        // a company is set as well.
        QCOMPARE(card.subtitle, QStringLiteral("Pilot"));
        QCOMPARE(card.emails.size(), 2);
        QCOMPARE(card.emails[0].label, QStringLiteral("email"));
        QCOMPARE(card.emails[1].value, QStringLiteral("  "));
        QCOMPARE(card.phones[0].label, QStringLiteral("phone"));
        QCOMPARE(card.note, full.note);
        full.organization = QStringLiteral("Air");
        QCOMPARE(ContactCardContent::of(full).subtitle, QStringLiteral("Pilot, Air"));

        const EmailAddress named = ContactCardContent::composeAddress(full, QStringLiteral("ann@x.org"));
        QCOMPARE(named.name, QStringLiteral("Ann Lee"));
        const EmailAddress bare = ContactCardContent::composeAddress(company, QStringLiteral("info@acme.example"));
        // The recipient gets a name only from the person's name parts. The company shown as the
        // card's name is not used, so the address goes out bare.
        QCOMPARE(bare.name, std::nullopt);
        QCOMPARE(bare.email, QStringLiteral("info@acme.example"));
    }

    // Save needs a name part, a company or an address; label menus keep a foreign label.
    void editorRules()
    {
        using Rules = ContactEditorRules;
        QCOMPARE(Rules::title(true), QStringLiteral("New Contact"));
        QCOMPARE(Rules::title(false), QStringLiteral("Edit Contact"));
        QCOMPARE(Rules::saveTitle(true), QStringLiteral("Add"));
        QCOMPARE(Rules::saveTitle(false), QStringLiteral("Save"));

        const MailContact blank = ContactsPresenter::blankContact();
        QVERIFY(blank.id.isEmpty() && !blank.addressBookIds);
        // The blank contact already has labelled email and phone entries, so labels without values
        // must not count as content.
        QVERIFY(!Rules::canSave(blank, false));
        // Each row changes one field of a blank contact and says whether that alone allows saving.
        // The first text is printed when a check fails, so it should name the field.
        const struct {
            const char *what;
            std::function<void(MailContact &)> change;
            bool enabled;
        } cases[] = {
            { "phone", [](MailContact &c) { c.phones[0].value = QStringLiteral("+1 555 0100"); }, false },
            { "nickname", [](MailContact &c) { c.nickname = QStringLiteral("Bo"); }, false },
            { "job title", [](MailContact &c) { c.jobTitle = QStringLiteral("Pilot"); }, false },
            { "note", [](MailContact &c) { c.note = QStringLiteral("n"); }, false },
            { "suffix", [](MailContact &c) { c.suffix = QStringLiteral("Jr."); }, true },
            { "space as name", [](MailContact &c) { c.firstName = QStringLiteral(" "); }, true },
            { "company", [](MailContact &c) { c.organization = QStringLiteral("Acme"); }, true },
            { "address", [](MailContact &c) { c.emails[0].value = QStringLiteral("a@x.org"); }, true },
        };
        for (const auto &row : cases) {
            // A new copy for each row, so that an earlier change cannot enable a later case.
            MailContact contact = blank;
            row.change(contact);
            QVERIFY2(Rules::canSave(contact, false) == row.enabled, row.what);
            // With the second argument true, saving is refused whatever the contact holds, even in
            // the rows that otherwise allow it.
            QVERIFY2(!Rules::canSave(contact, true), row.what);
        }

        // Reduces the choices to their titles, so a failed comparison shows readable lists.
        const auto titles = [](const QList<Rules::LabelChoice> &choices) {
            QStringList result;
            for (const auto &choice : choices)
                result << choice.title;
            return result;
        };
        using Kind = Rules::Kind;
        QCOMPARE(titles(Rules::labelChoices(Kind::email, QStringLiteral("work"))),
            (QStringList { "work", "private", "other" }));
        // "home" is not among the standard labels, so it is added at the end. Without it the menu
        // could not show the contact's present label.
        QCOMPARE(titles(Rules::labelChoices(Kind::email, QStringLiteral("home"))),
            (QStringList { "work", "private", "other", "home" }));
        // An empty label is also added as a last choice. Its title reads "label" but its value
        // stays empty, so title and value must not be mixed up.
        const auto empty = Rules::labelChoices(Kind::phone, QString());
        QCOMPARE(titles(empty), (QStringList { "mobile", "work", "private", "fax", "other", "label" }));
        QCOMPARE(empty.last().value, QString());

        MailContact contact = blank;
        // Entries are removed by their id, not by position or value, and the last one may go too,
        // leaving an empty list.
        Rules::removeEntry(contact, Kind::email, contact.emails.first().id);
        QVERIFY(contact.emails.isEmpty());
        // Adding works on a list that has just been emptied and gives the same default label as a
        // new draft.
        Rules::addEntry(contact, Kind::email);
        Rules::addEntry(contact, Kind::phone);
        QCOMPARE(contact.emails.first().label, QStringLiteral("work"));
        QCOMPARE(contact.phones.last().label, QStringLiteral("mobile"));
        QCOMPARE(contact.phones.size(), 2);
        // Both phone entries are blank with the same label, so only distinct ids let removeEntry
        // tell them apart.
        QVERIFY(contact.phones[0].id != contact.phones[1].id);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc file has to be included after
// it for the meta-object code to be compiled.
OSTREL_TEST_GUILESS_MAIN(PimPresentersTest)
#include "tst_pimpresenters.moc"
