// Contacts, address suggestions, calendars and event reminders through the whole model: contacts and
// calendars from scripted JMAP servers and from the fixture vdir folders, reminders over a manual clock.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "jmap/JMAPSession.h"
#include "jmap/ScriptedJMAPServer.h"
#include "pim/ReminderScheduler.h"

using namespace ostrel;
using namespace ostrel::modeltest;
using ostrel::test::ReceivedCall;
using ostrel::test::ScriptedJMAPServer;

namespace {

QString fixtureFolder(const QString &kind)
{
    return qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/pim/data/vdir/") + kind;
}

QStringList texts(const QList<EmailAddress> &addresses)
{
    QStringList result;
    for (const EmailAddress &address : addresses)
        result << (address.name ? *address.name + QStringLiteral(" <") + address.email + QLatin1Char('>')
                                : address.email);
    return result;
}

QStringList eventIds(const QList<CalendarEvent> &events)
{
    QStringList result;
    for (const CalendarEvent &event : events)
        result << event.id;
    return result;
}

JSONObject card(const QString &id, const QString &name, const QString &address)
{
    return JSONObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), JSONObject { { "full", name } } },
        { QStringLiteral("emails"), JSONObject { { "e", JSONObject { { "address", address } } } } } };
}

JSONObject jsEvent(const QString &id, const QString &calendarId, const QString &start)
{
    return JSONObject { { QStringLiteral("@type"), QStringLiteral("Event") }, { QStringLiteral("id"), id },
        { QStringLiteral("calendarIds"), JSONObject { { calendarId, true } } }, { QStringLiteral("title"), id },
        { QStringLiteral("start"), start }, { QStringLiteral("timeZone"), QStringLiteral("Etc/UTC") },
        { QStringLiteral("duration"), QStringLiteral("PT1H") } };
}

// A JMAP server holding one account's contacts, calendars and events; each family can be made to fail.
struct PimServer {
    ScriptedJMAPServer server;
    JSONArray cards;
    JSONArray calendars;
    JSONArray events;
    bool contactsFail = false;

    PimServer()
    {
        server.respond = [this](const ReceivedCall &call) { return answer(call); };
    }

    JSONArray answer(const ReceivedCall &call)
    {
        const auto list = [&](const JSONArray &items) {
            return ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("accountId"), QStringLiteral("A1") },
                    { QStringLiteral("state"), QStringLiteral("1") }, { QStringLiteral("list"), items },
                    { QStringLiteral("notFound"), JSONArray() } });
        };
        if (call.name.startsWith(QLatin1String("Contact")) && contactsFail)
            return ScriptedJMAPServer::error(call, QStringLiteral("serverFail"));
        if (call.name == QLatin1String("AddressBook/get"))
            return list({ JSONObject { { "id", "book" }, { "isDefault", true } } });
        if (call.name == QLatin1String("ContactCard/get"))
            return list(cards);
        if (call.name == QLatin1String("Calendar/get"))
            return list(calendars);
        if (call.name == QLatin1String("CalendarEvent/query")) {
            JSONArray found;
            for (const JSON &event : events)
                found.append(*event.toObject().value(u"id"));
            return ScriptedJMAPServer::reply(call, JSONObject { { QStringLiteral("ids"), found } });
        }
        if (call.name == QLatin1String("CalendarEvent/get"))
            return list(events);
        if (call.name.endsWith(QLatin1String("/set"))) {
            JSONObject arguments { { QStringLiteral("accountId"), QStringLiteral("A1") } };
            if (const auto create = call.arguments.value(u"create"); create && create->type() == JSON::Type::Object) {
                JSONObject created;
                for (const auto &[key, value] : create->toObject())
                    created.insert(key, JSONObject { { QStringLiteral("id"), QStringLiteral("new-") + key } });
                arguments.insert(QStringLiteral("created"), created);
            }
            if (const auto update = call.arguments.value(u"update"); update && update->type() == JSON::Type::Object) {
                JSONObject updated;
                for (const auto &[key, value] : update->toObject())
                    updated.insert(key, JSON());
                arguments.insert(QStringLiteral("updated"), updated);
            }
            if (const auto destroy = call.arguments.value(u"destroy"); destroy && destroy->type() == JSON::Type::Array)
                arguments.insert(QStringLiteral("destroyed"), *destroy);
            return ScriptedJMAPServer::reply(call, arguments);
        }
        return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
    }

    QStringList calls(const QString &suffix) const
    {
        QStringList names;
        for (const ReceivedCall &call : server.calls)
            if (call.name.endsWith(suffix))
                names << call.name;
        return names;
    }

    // A connected account of the model over this server.
    std::shared_ptr<MailAccount> account(const QString &user)
    {
        auto made = std::make_shared<MailAccount>(jmapCredentials(user, QStringLiteral("pw"), server.serverURL()));
        made->setJmapAccountId(run(made->backend()->openSession()).accountId);
        return made;
    }
};

CalendarEvent alerted(const QString &id, const QDateTime &start, QList<int> alerts = {})
{
    CalendarEvent e(id, QStringLiteral("cal"), QStringLiteral("Title ") + id, QString(), QStringLiteral("Room"), start,
        start.addSecs(3600), false, std::nullopt, {});
    e.reminderMinutes = std::move(alerts);
    return e;
}

} // namespace

class ModelPimTest : public QObject {
    Q_OBJECT

private slots:
    // The address book lists the contacts first, then the addresses of the cached mail; suggestions
    // rank over it, equal ranks in address-book order, cut to the limit.
    void suggestionsThroughTheModel()
    {
        ModelFixture fixture;
        const AccountCredentials credentials = jmapCredentials(QStringLiteral("me"));
        const auto server
            = fixture.saveAccount(credentials, { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), "inbox") });
        {
            auto store = run(MailStore::open(fixture.cachePath()));
            Email mail(QStringLiteral("m1"));
            mail.receivedAt = utc(2026, 1, 10, 9);
            mail.from = QList<EmailAddress> { EmailAddress {
                QStringLiteral("Annabel Cache"), QStringLiteral("annabel@cache.example") } };
            mail.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("ANN.LEE@example.com") },
                EmailAddress { std::nullopt, QStringLiteral("zed@cache.example") } };
            mail.mailboxIds = JMAPSet { { QStringLiteral("in"), true } };
            run(store->save(QList<Email> { mail }, uuidText(credentials.id)));
            // On the server too: the list's reload drops cached rows the server no longer has.
            server->serverEmails = { mail };
        }
        MailModel &model = fixture.make();
        run(model.start());
        QVERIFY(
            ModelFixture::waitFor([&] { return model.accounts().size() == 1 && model.accounts()[0]->isConnected(); }));
        const auto account = model.accounts().first();
        account->setContacts(
            { MailContact(QStringLiteral("c1"), QStringLiteral("Lee Ann"), QStringLiteral("lee@example.com")),
                MailContact(QStringLiteral("c2"), QStringLiteral("Joanna Berg"), QStringLiteral("jo@example.com")),
                MailContact(QStringLiteral("c3"), QStringLiteral("Ann Lee"), QStringLiteral("ann.lee@example.com")),
                MailContact(QStringLiteral("c4"), QStringLiteral("Ann"), QStringLiteral("ann@example.com")) });
        // The server cannot be read (no JMAP here): the contacts set stay and the lists are rebuilt.
        run(model.reloadContacts(account));

        QCOMPARE(texts(model.addressBook()),
            (QStringList { "Lee Ann <lee@example.com>", "Joanna Berg <jo@example.com>", "Ann Lee <ann.lee@example.com>",
                "Ann <ann@example.com>", "Annabel Cache <annabel@cache.example>", "zed@cache.example" }));
        const struct {
            const char *typed;
            int limit;
            QStringList expected;
        } cases[] = {
            { "a", 8, {} },
            { " a ", 8, {} },
            { "ANN", 8,
                { "ann.lee@example.com", "ann@example.com", "annabel@cache.example", "lee@example.com",
                    "jo@example.com" } },
            // The exact address first, though later in the book; the other local part matches by its start.
            { "ann@example.com", 8, { "ann@example.com", "ann.lee@example.com" } },
            { "ann", 2, { "ann.lee@example.com", "ann@example.com" } },
            { "ann", 0, {} },
            { "@cache", 8, { "annabel@cache.example", "zed@cache.example" } },
            { "ann@cache", 8, { "annabel@cache.example" } },
            { "berg", 8, { "jo@example.com" } },
        };
        for (const auto &row : cases) {
            QStringList got;
            for (const EmailAddress &address : model.addressSuggestions(QString::fromUtf8(row.typed), row.limit))
                got << address.email;
            QVERIFY2(
                got == row.expected, qPrintable(QString::fromUtf8(row.typed) + QStringLiteral(": ") + got.join(u',')));
        }
    }

    // Lookup by address ignores case but not spaces; of two contacts sharing an address the later
    // one wins; the contacts window lists by folded name, equal names in source order.
    void contactLookupAndOrder()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const auto first = memoryAccount(jmapCredentials(QStringLiteral("a")), {});
        const auto second = memoryAccount(jmapCredentials(QStringLiteral("b")), {});
        first->setContacts({ MailContact(QStringLiteral("1"), QStringLiteral("émile"), QStringLiteral("shared@x.org")),
            MailContact(QStringLiteral("2"), QStringLiteral("Zoe"), QStringLiteral("Zoe@X.org")) });
        second->setContacts({ MailContact(QStringLiteral("3"), QStringLiteral("Emile"), QStringLiteral("shared@x.org")),
            MailContact(QStringLiteral("4"), QStringLiteral("adam"), QStringLiteral("adam@x.org")) });
        model.setAccounts({ first, second });
        run(model.reloadPersonalData()); // not connected: the accounts keep their contacts

        QCOMPARE(model.contact(QStringLiteral("ZOE@x.ORG"))->id, QStringLiteral("2"));
        QCOMPARE(model.contact(QStringLiteral(" zoe@x.org")), std::nullopt);
        QCOMPARE(model.contact(QStringLiteral("shared@x.org"))->id, QStringLiteral("3"));
        QCOMPARE(ids(model.allContacts()), (QStringList { "4", "1", "3", "2" }));
        QCOMPARE(ids(model.contactList()), (QStringList { "1", "2", "3", "4" }));
    }

    // A server that fails empties only its own account; changes go to the account that holds the
    // contact, and a contact no account holds is deleted nowhere.
    void serversAndOwners()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        PimServer one;
        PimServer two;
        one.cards = { card(QStringLiteral("o1"), QStringLiteral("One"), QStringLiteral("one@one.example")) };
        two.cards = { card(QStringLiteral("t1"), QStringLiteral("Two"), QStringLiteral("two@two.example")) };
        const auto first = one.account(QStringLiteral("alice"));
        const auto second = two.account(QStringLiteral("bob"));
        model.setAccounts({ first, second });
        run(model.reloadPersonalData());
        QCOMPARE(ids(model.contactList()), (QStringList { "o1", "t1" }));

        two.contactsFail = true;
        one.cards.append(card(QStringLiteral("o2"), QStringLiteral("Other"), QStringLiteral("other@one.example")));
        run(model.reloadPersonalData());
        QCOMPARE(ids(first->contacts()), (QStringList { "o1", "o2" }));
        QVERIFY(second->contacts().isEmpty());
        QCOMPARE(model.contact(QStringLiteral("two@two.example")), std::nullopt);
        two.contactsFail = false;
        run(model.reloadPersonalData());

        // The first account's mailbox is selected; the change still reaches the second server only.
        model.setSelection(SidebarSelection::mailbox(MailboxRef { first->id(), QStringLiteral("in") }));
        const MailContact held = second->contacts().first();
        QVERIFY(run(model.saveContact(held)));
        run(model.deleteContact(held));
        QCOMPARE(two.calls(QStringLiteral("/set")), (QStringList { "ContactCard/set", "ContactCard/set" }));
        QVERIFY(one.calls(QStringLiteral("/set")).isEmpty());

        const MailContact gone(QStringLiteral("nowhere"), QStringLiteral("Gone"), QStringLiteral("gone@x.org"));
        run(model.deleteContact(gone));
        QVERIFY(!run(model.saveContact(gone)));
        QCOMPARE(model.errorMessage(), QStringLiteral("No account is available to save the contact to."));
        QCOMPARE(two.calls(QStringLiteral("/set")).size() + one.calls(QStringLiteral("/set")).size(), 2);

        // A new contact goes to the account of the selected mailbox.
        run(model.addContact(QStringLiteral("New"), QStringLiteral("new@x.org")));
        QCOMPARE(one.calls(QStringLiteral("/set")), QStringList { "ContactCard/set" });
    }

    // A new contact goes to an address book the contacts window lists: the selected mailbox's
    // account when its book is listed, else the first listed one, never an account that keeps no
    // contacts (it connects over IMAP) while another's book is shown.
    void newContactGoesToAListedAddressBook()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        PimServer one;
        PimServer two;
        AccountCredentials imapCredentials = jmapCredentials(QStringLiteral("carol"));
        imapCredentials.mailProtocol = MailProtocol::imap;
        const auto imap = std::make_shared<MailAccount>(imapCredentials);
        imap->setJmapAccountId(QStringLiteral("carol")); // connected: IMAP accounts get an id too
        const auto first = one.account(QStringLiteral("alice"));
        const auto second = two.account(QStringLiteral("bob"));
        const auto inboxOf = [](const std::shared_ptr<MailAccount> &account) {
            return SidebarSelection::mailbox(MailboxRef { account->id(), QStringLiteral("in") });
        };
        const auto added = [&](const SidebarSelection &selection) {
            model.setSelection(selection);
            run(model.addContact(QStringLiteral("New"), QStringLiteral("new@x.org")));
            return QStringLiteral("%1 %2")
                .arg(one.calls(QStringLiteral("/set")).size())
                .arg(two.calls(QStringLiteral("/set")).size());
        };
        model.setAccounts({ imap, first, second });
        QCOMPARE(added(inboxOf(imap)), QStringLiteral("1 0"));
        QCOMPARE(added(inboxOf(second)), QStringLiteral("1 1"));
        QCOMPARE(added(SidebarSelection::allMailboxes()), QStringLiteral("2 1"));

        // With no book listed, the selected account still answers why it cannot take the contact.
        model.setAccounts({ imap });
        QCOMPARE(added(inboxOf(imap)), QStringLiteral("2 1"));
        QCOMPARE(model.errorMessage().value_or(QString()),
            QStringLiteral("Could not save the contact: carol connects over IMAP, which does not offer that."));
    }

    // Server calendars: account order kept, equal starts in account order, an event goes back to the
    // account it came from whatever calendar id it names; texts of the read-only and missing cases.
    void serverCalendars()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        PimServer one;
        PimServer two;
        one.calendars = { JSONObject { { "id", "cal" }, { "name", "Work" } } };
        two.calendars = { JSONObject { { "id", "cal" }, { "name", "Home" } }, JSONObject { { "id", "h" } } };
        one.events = { jsEvent(QStringLiteral("late"), QStringLiteral("cal"), QStringLiteral("2026-01-20T10:00:00")),
            jsEvent(QStringLiteral("same1"), QStringLiteral("cal"), QStringLiteral("2026-01-16T09:00:00")) };
        two.events = { jsEvent(QStringLiteral("same2"), QStringLiteral("cal"), QStringLiteral("2026-01-16T09:00:00")),
            jsEvent(QStringLiteral("early"), QStringLiteral("h"), QStringLiteral("2026-01-15T09:00:00")) };
        const auto first = one.account(QStringLiteral("alice"));
        const auto second = two.account(QStringLiteral("bob"));
        model.setAccounts({ first, second });
        run(model.loadEvents(utc(2026, 1, 1, 0), utc(2026, 2, 1, 0)));
        QCOMPARE(model.calendars().size(), 3);
        QCOMPARE(model.calendarTitle(QStringLiteral("cal")), QStringLiteral("Work"));
        QCOMPARE(model.calendarTitle(QStringLiteral("h")), QStringLiteral("Calendar"));
        QCOMPARE(eventIds(model.events()), (QStringList { "early", "same1", "same2", "late" }));
        QVERIFY(model.canEditEvents());
        QCOMPARE(model.defaultCalendarId(), QStringLiteral("cal"));
        // Both accounts call a calendar "cal": each is its own, told apart by account.
        const QList<MailCalendar> calendars = model.calendars();
        QCOMPARE(calendars.at(0).accountId, std::optional(first->id()));
        QCOMPARE(calendars.at(1).accountId, std::optional(second->id()));
        QVERIFY(calendars.at(0).key() != calendars.at(1).key());
        model.setHiddenCalendarIds({ calendars.at(0).key() });
        QCOMPARE(eventIds(model.visibleEvents()), (QStringList { "early", "same2" }));
        QCOMPARE(model.defaultCalendar()->key(), calendars.at(1).key());
        QCOMPARE(model.calendarTitle(model.visibleEvents().at(1)), QStringLiteral("Home"));
        model.setHiddenCalendarIds({ calendars.at(0).key(), calendars.at(1).key(), calendars.at(2).key() });
        QVERIFY(model.visibleEvents().isEmpty());
        QCOMPARE(model.defaultCalendarId(), QStringLiteral("cal"));
        model.setHiddenCalendarIds({});

        // "same2" names the calendar id the first account also has: it still goes back to the second.
        const CalendarEvent same2 = model.events()[2];
        QVERIFY(run(model.saveEvent(same2)));
        run(model.deleteEvent(same2));
        QCOMPARE(two.calls(QStringLiteral("/set")), (QStringList { "CalendarEvent/set", "CalendarEvent/set" }));
        QVERIFY(one.calls(QStringLiteral("/set")).isEmpty());
        QVERIFY(!model.isLoadingEvents());
        // A new event in the second account's "cal", as the editor's calendar menu picks it, goes there.
        CalendarEvent fresh = CalendarEvent::draft(utc(2026, 1, 17, 9), QStringLiteral("cal"), fixture.clock);
        fresh.accountId = second->id();
        fresh.title = QStringLiteral("Fresh");
        QVERIFY(run(model.saveEvent(fresh)));
        QCOMPARE(two.calls(QStringLiteral("/set")).size(), 3);
        QVERIFY(one.calls(QStringLiteral("/set")).isEmpty());

        // An existing event no account listed is saved nowhere.
        QVERIFY(!run(model.saveEvent(alerted(QStringLiteral("unknown"), utc(2026, 1, 16, 9)))));
        QCOMPARE(model.errorMessage(), QStringLiteral("No calendar is available to save that event to."));

        fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
        QVERIFY(!model.canEditEvents());
        QVERIFY(!run(model.saveEvent(same2)));
        QCOMPARE(model.errorMessage(),
            QStringLiteral("Calendars on this computer are read-only here. Edit their files in the calendars "
                           "folder, or switch the source to your server in Settings."));
    }

    // The fixture folders through the model: nothing before access is granted (and the log says why),
    // then the cards and events with their fields; the computer's data is never written.
    void localSource()
    {
        ModelFixture fixture;
        fixture.defaults->setString(LocalDirectory::contactsFolderKey, fixtureFolder(QStringLiteral("contacts")));
        fixture.defaults->setString(LocalDirectory::calendarsFolderKey, fixtureFolder(QStringLiteral("calendars")));
        fixture.directory.readsFolders = true;
        fixture.clock.setTimeZone(QTimeZone("Europe/Berlin"));
        fixture.preferences.setContactsSource(PersonalDataSource::mac);
        fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
        MailModel &model = fixture.make();
        model.setAccounts({ memoryAccount(jmapCredentials(QStringLiteral("a")), {}) });
        QVERIFY(model.usesMacContacts() && model.usesMacCalendars());

        run(model.reloadPersonalData());
        QVERIFY(model.macContacts().isEmpty() && model.allContacts().isEmpty() && model.calendars().isEmpty());
        fixture.defaults->setBool(LocalDirectory::contactsAccessKey, false);
        run(model.reloadPersonalData());
        QVERIFY(model.macContacts().isEmpty());
        QCOMPARE(fixture.logLines().filter(QStringLiteral("not read")),
            (QStringList { "[contacts] not read — access is notDetermined",
                "[calendar] not read — access is notDetermined", "[contacts] not read — access is denied",
                "[calendar] not read — access is notDetermined" }));

        fixture.defaults->setBool(LocalDirectory::contactsAccessKey, true);
        fixture.defaults->setBool(LocalDirectory::calendarsAccessKey, true);
        run(model.reloadPersonalData());
        // The phone-only card is dropped; the rest in folder order, and by name in the window.
        QCOMPARE(model.macContacts().size(), 8);
        QVERIFY(!ids(model.macContacts()).contains(QStringLiteral("mac:work/phoneonly")));
        QCOMPARE(model.allContacts().first().id, QStringLiteral("mac:work/acme"));
        const auto juergen = model.contact(QStringLiteral("juergen@home.example"));
        QVERIFY(juergen);
        QCOMPARE(juergen->id, QStringLiteral("mac:family/juergen"));
        QCOMPARE(juergen->organization, QStringLiteral("Müller & Söhne GmbH"));
        QVERIFY(texts(model.addressBook()).contains(QStringLiteral("Anna Lee <anna.lee@example.com>")));
        QCOMPARE(model.calendars().size(), 2);

        run(model.loadEvents(utc(2026, 3, 14, 0), utc(2026, 4, 15, 0)));
        QCOMPARE(model.events().size(), 14);
        const CalendarEvent &meeting = model.events().first();
        QCOMPARE(meeting.title, QStringLiteral("Planung Q2 – Büro"));
        QCOMPARE(meeting.location, QStringLiteral("Raum 4, Haus B"));
        QCOMPARE(meeting.start, utc(2026, 3, 16, 9));
        // The start the daylight-saving change skips moves to the next minute that exists.
        const auto gap = std::find_if(model.events().cbegin(), model.events().cend(),
            [](const CalendarEvent &e) { return e.id == QLatin1String("mac:personal/dst-gap"); });
        QVERIFY(gap != model.events().cend());
        QCOMPARE(gap->start, utc(2026, 3, 29, 1));
        QVERIFY(!model.canEditEvents());

        QVERIFY(!run(model.saveContact(*juergen)));
        QCOMPARE(model.errorMessage(),
            QStringLiteral("Contacts on this computer are read-only here. Edit their files in the contacts "
                           "folder, or switch the source to your server in Settings."));
        run(model.deleteContact(*juergen));
        QCOMPARE(model.errorMessage(),
            QStringLiteral("Contacts on this computer are read-only here. Delete their files in the contacts "
                           "folder, or switch the source to your server in Settings."));
    }

    // A 10-minute alert comes due in its window and is marked handled an hour after the start;
    // browsing another month keeps today's reminders; a snooze survives a new model.
    void reminders()
    {
        ModelFixture fixture;
        fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
        fixture.preferences.setEventReminders(true);
        fixture.clock.setNow(utc(2026, 1, 15, 13, 0));
        fixture.directory.storedEvents = { alerted(QStringLiteral("standup"), utc(2026, 1, 15, 14), { 10 }),
            alerted(QStringLiteral("lunch"), utc(2026, 1, 15, 12, 30), { 0 }),
            alerted(QStringLiteral("later"), utc(2026, 3, 2, 9), { 10 }) };
        MailModel *model = &fixture.make();
        QStringList raised;
        model->reminders().onRaise = [&](const DueReminder &r) { raised << r.id; };

        // The calendar shows March; reminders still come from around today.
        run(model->loadEvents(utc(2026, 3, 1, 0), utc(2026, 4, 1, 0)));
        QCOMPARE(eventIds(model->events()), QStringList { "later" });
        QVERIFY(ModelFixture::waitFor([&] { return model->reminders().pending().size() == 2; }));
        QCOMPARE(raised, QStringList { "lunch|0" }); // within an hour of its start
        fixture.clock.setNow(utc(2026, 1, 15, 13, 49, 59));
        model->reminders().tick(fixture.clock.now());
        QCOMPARE(raised, QStringList { "lunch|0" });
        fixture.clock.setNow(utc(2026, 1, 15, 13, 50));
        model->reminders().tick(fixture.clock.now());
        QCOMPARE(raised, (QStringList { "lunch|0", "standup|10" }));
        QCOMPARE(model->reminders().due().size(), 2);

        // Browsing another month silences nothing and brings nothing back.
        run(model->loadEvents(utc(2026, 5, 1, 0), utc(2026, 6, 1, 0)));
        QCOMPARE(model->reminders().due().size(), 2);
        QCOMPARE(model->reminders().pending().size(), 2);
        QCOMPARE(raised.size(), 2);

        // The lunch reminder, left alone, is handled an hour after its start.
        fixture.clock.setNow(utc(2026, 1, 15, 13, 55));
        const DueReminder standup = model->reminders().due().last();
        QCOMPARE(standup.id, QStringLiteral("standup|10"));
        QCOMPARE(standup.relativeStart(fixture.clock.now()), QStringLiteral("in 5 minutes"));
        model->reminders().dismiss(model->reminders().due().first());
        model->reminders().snooze(standup, 5);
        QVERIFY(model->reminders().due().isEmpty());

        // A new model over the same settings: the snooze holds until its time, then the reminder returns.
        fixture.model.reset();
        model = &fixture.make();
        raised.clear();
        model->reminders().onRaise = [&](const DueReminder &r) { raised << r.id; };
        run(model->loadEvents(utc(2026, 1, 1, 0), utc(2026, 2, 1, 0)));
        QVERIFY(ModelFixture::waitFor([&] { return model->reminders().pending().size() == 2; }));
        QVERIFY(raised.isEmpty());
        fixture.clock.setNow(utc(2026, 1, 15, 14, 0));
        model->reminders().tick(fixture.clock.now());
        QCOMPARE(raised, QStringList { "standup|10" });
        model->reminders().dismissAll();
        fixture.clock.setNow(utc(2026, 1, 15, 15, 0));
        model->reminders().tick(fixture.clock.now());
        QCOMPARE(model->reminders().handled().value(QStringLiteral("standup|10")), utc(2026, 1, 15, 14));
        QCOMPARE(raised.size(), 1);

        // Turned off in the settings: the next load empties the schedule and stops the clock.
        fixture.preferences.setEventReminders(false);
        run(model->loadEvents(utc(2026, 1, 1, 0), utc(2026, 2, 1, 0)));
        QVERIFY(!model->reminders().isRunning());
        QVERIFY(model->reminders().pending().isEmpty());
    }

    // With the server source, a live event stream of a server that keeps calendars leaves reminders
    // to the server's own alerts; an IMAP account's IDLE link or a mail-only server's stream carries
    // none, so the schedule keeps running beside them.
    void pushChannelSwitchesTheScheduleOff_data()
    {
        QTest::addColumn<bool>("imap");
        QTest::addColumn<bool>("calendars");
        QTest::addColumn<bool>("running");
        QTest::newRow("stream with calendars") << false << true << false;
        QTest::newRow("mail-only stream") << false << false << true;
        QTest::newRow("IMAP IDLE") << true << false << true;
    }
    void pushChannelSwitchesTheScheduleOff()
    {
        QFETCH(bool, imap);
        QFETCH(bool, calendars);
        QFETCH(bool, running);
        ModelFixture fixture;
        fixture.preferences.setEventReminders(true);
        MailModel &model = fixture.make();
        AccountCredentials credentials = jmapCredentials(QStringLiteral("a"));
        if (imap)
            credentials.mailProtocol = MailProtocol::imap;
        const auto account = memoryAccount(credentials, {});
        auto session = std::make_shared<JMAPSession>();
        session->capabilities.insert(JMAPCapability::mail, JSON());
        if (calendars)
            session->capabilities.insert(JMAPCapability::calendars, JSON());
        if (!imap)
            account->setSession(session);
        model.setAccounts({ account });
        account->setPushConnected(true);
        model.reminders().raise(
            { QStringLiteral("alert"), QStringLiteral("e"), QStringLiteral("T"), QString(), fixture.clock.now(), 0 });
        QCOMPARE(model.reminders().due().size(), 1);
        run(model.loadEvents(utc(2026, 1, 1, 0), utc(2026, 2, 1, 0)));
        QCOMPARE(model.reminders().isRunning(), running);
        QCOMPARE(model.reminders().due().size(), running ? 1 : 0);
        account->setPushConnected(false);
        run(model.loadEvents(utc(2026, 1, 1, 0), utc(2026, 2, 1, 0)));
        QVERIFY(model.reminders().isRunning());
    }
};

OSTREL_TEST_GUILESS_MAIN(ModelPimTest)
#include "tst_modelpim.moc"
