// The model against a real Cyrus on loopback (the "cyrus" fixture): JMAP accounts start, connect and
// list their mailboxes; later passes ask only for changes; mailboxes another client creates or deletes
// follow; two users' accounts stay apart, their calendars of the same id too; without an event stream the account polls
// every 30 seconds. An account shown away is back at its event stream's answer, while its other requests are still held
// away.
#include "ModelTestSupport.h"
#include "TcpRelay.h"
#include "TestMain.h"

#include "jmap/JMAPBackend.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPSession.h"
#include "model/ChangeCatchUp.h"
#include "model/MailboxSync.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QString server = QStringLiteral("http://127.0.0.1:18080");

AccountCredentials cyrusAccount(const QString &user)
{
    return jmapCredentials(user, user + QStringLiteral("pw"), server);
}

// Another program working on the same account.
std::unique_ptr<JMAPBackend> otherClient(const QString &user)
{
    auto client = std::make_unique<JMAPBackend>(JMAPConfiguration { server, user, user + QStringLiteral("pw") });
    run(client->openSession());
    return client;
}

std::optional<Mailbox> named(const QList<Mailbox> &mailboxes, const QString &name)
{
    for (const Mailbox &m : mailboxes)
        if (m.name == name)
            return m;
    return std::nullopt;
}

} // namespace

class ModelCyrusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-model-cyrus-log"));
    }

    void accountStartsAndFollowsTheServer()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        const AccountCredentials alice = cyrusAccount(QStringLiteral("alice"));
        fixture.saveAccounts({ alice });
        MailModel &model = fixture.make();
        run(model.start());

        QCOMPARE(model.accounts().size(), 1);
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        QVERIFY(account->jmapAccountId() && account->session());
        const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox);
        QVERIFY(inbox);
        QVERIFY(account->mailbox(MailboxRole::sent) && account->mailbox(MailboxRole::trash));
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(account->ref(inbox->id))));
        QCOMPARE(model.listTitle(), inbox->name);
        const QStringList connectLines = fixture.logLines().filter(QStringLiteral("[connect] JMAP session for alice"));
        QCOMPARE(connectLines.size(), 1);
        QVERIFY2(connectLines.first().contains(QStringLiteral("urn:ietf:params:jmap:mail")),
            qPrintable(connectLines.first()));

        // The saved state is the server's, under the account's upper-case id.
        const QString key = QStringLiteral("state.mailbox.") + account->id().toString(QUuid::WithoutBraces).toUpper();
        const auto other = otherClient(QStringLiteral("alice"));
        const QString serverState = *run(other->jmap()->mailboxes(other->accountId())).state;
        QCOMPARE(run(model.store()->state(key)), std::optional<QString>(serverState));
        QCOMPARE(run(model.store()->mailboxes(uuidText(account->id()))).size(), account->mailboxes().size());

        // A pass with a saved state asks only for changes: a row the server never had survives it,
        // where a full listing would drop it.
        Mailbox ghost = mailbox(QStringLiteral("ghost-row"), QStringLiteral("Ghost"));
        run(model.store()->save(QList<Mailbox> { ghost }, uuidText(account->id())));
        run(model.syncMailboxes(account, false));
        QVERIFY(account->mailbox(std::optional<QString>(ghost.id)));

        // A mailbox another client creates appears; one it deletes disappears from the cache too.
        const QString name = QStringLiteral("Model ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        run(other->createMailbox(name, std::nullopt));
        run(model.syncMailboxes(account, false));
        const std::optional<Mailbox> created = named(account->mailboxes(), name);
        QVERIFY2(created, qPrintable(name));
        QVERIFY(named(run(model.store()->mailboxes(uuidText(account->id()))), name));
        QCOMPARE(run(model.store()->state(key)), run(other->jmap()->mailboxes(other->accountId())).state);

        run(other->deleteMailbox(created->id, true));
        run(model.syncMailboxes(account, false));
        QVERIFY(!named(account->mailboxes(), name));
        QVERIFY(!named(run(model.store()->mailboxes(uuidText(account->id()))), name));
        QVERIFY(!model.errorMessage());

        // A fresh listing leaves nothing but the server's mailboxes.
        run(model.syncMailboxes(account, true));
        QVERIFY(!account->mailbox(std::optional<QString>(ghost.id)));
        QVERIFY(account->mailbox(MailboxRole::inbox));
    }

    void twoUsersStayApart()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        const AccountCredentials alice = cyrusAccount(QStringLiteral("alice"));
        const AccountCredentials bob = cyrusAccount(QStringLiteral("bob"));
        fixture.saveAccounts({ alice, bob });
        MailModel &model = fixture.make();
        run(model.start());
        QCOMPARE(model.selection(), std::optional(SidebarSelection::allMailboxes()));
        const auto aliceAccount = model.accounts().at(0);
        const auto bobAccount = model.accounts().at(1);
        QCOMPARE(aliceAccount->status().label(), QStringLiteral("Connected"));
        QCOMPARE(bobAccount->status().label(), QStringLiteral("Connected"));

        // Only alice's server gets the new mailbox; bob's list and cache rows do not.
        const auto other = otherClient(QStringLiteral("alice"));
        const QString name = QStringLiteral("Alice only ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        run(other->createMailbox(name, std::nullopt));
        run(model.syncMailboxes(aliceAccount, false));
        run(model.syncMailboxes(bobAccount, false));
        const std::optional<Mailbox> created = named(aliceAccount->mailboxes(), name);
        QVERIFY(created);
        QVERIFY(!named(bobAccount->mailboxes(), name));
        QVERIFY(!named(run(model.store()->mailboxes(uuidText(bob.id))), name));
        QCOMPARE(model.listTitle(), QStringLiteral("All Mailboxes"));
        model.setSelection(SidebarSelection::mailbox(bobAccount->ref(bobAccount->mailbox(MailboxRole::inbox)->id)));
        QCOMPARE(model.listTitle(), bobAccount->mailbox(MailboxRole::inbox)->name + QStringLiteral(" — bob"));
        run(other->deleteMailbox(created->id, true));
    }

    // Alice and bob both have their calendar "Default" on the Cyrus: each shows as its own, named with
    // its account; an event made for bob's goes to bob's server only, is hidden with his calendar alone,
    // and its change and deletion reach his server, never alice's.
    void twoAccountsWithTheSameCalendarId()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.saveAccounts({ cyrusAccount(QStringLiteral("alice")), cyrusAccount(QStringLiteral("bob")) });
        MailModel &model = fixture.make();
        run(model.start());
        const auto aliceAccount = model.accounts().at(0);
        const auto bobAccount = model.accounts().at(1);
        run(model.loadCalendars());
        const QList<MailCalendar> calendars = model.calendars();
        QCOMPARE(calendars.size(), 2);
        QCOMPARE(calendars.at(0).id, calendars.at(1).id);
        QCOMPARE(calendars.at(0).accountId, std::optional(aliceAccount->id()));
        QCOMPARE(calendars.at(1).accountId, std::optional(bobAccount->id()));
        QCOMPARE(model.calendarLabel(calendars.at(1)), calendars.at(1).title() + QStringLiteral(" \u2014 bob"));

        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const QDateTime start(QDate(2031, 2, 3), QTime(10, 0), QTimeZone::utc());
        const QDateTime from = start.addDays(-1);
        const QDateTime to = start.addDays(1);
        const auto onServer = [&](const QString &user) {
            JMAPClient client(JMAPConfiguration { server, user, user + QStringLiteral("pw") });
            const JMAPSession session = run(client.connect());
            QStringList titles;
            for (const CalendarEvent &event :
                run(client.events(session.primaryMailAccountId().value_or(QString()), from, to, std::nullopt, 500)))
                if (event.title.endsWith(tag))
                    titles << event.title;
            return titles;
        };
        CalendarEvent made = CalendarEvent::draft(start, calendars.at(1).id, fixture.clock);
        made.accountId = calendars.at(1).accountId; // as the editor's calendar menu picks bob's
        made.start = start;
        made.end = start.addSecs(1800);
        made.title = QStringLiteral("Bob's ") + tag;
        run(model.loadEvents(from, to));
        QVERIFY(run(model.saveEvent(made)));
        QCOMPARE(onServer(QStringLiteral("bob")), QStringList { made.title });
        QVERIFY(onServer(QStringLiteral("alice")).isEmpty());

        const auto loaded = [&]() -> std::optional<CalendarEvent> {
            for (const CalendarEvent &event : model.events())
                if (event.title.endsWith(tag))
                    return event;
            return std::nullopt;
        };
        QVERIFY(loaded());
        QCOMPARE(loaded()->accountId, std::optional(bobAccount->id()));
        model.setHiddenCalendarIds({ calendars.at(0).key() });
        QCOMPARE(model.visibleEvents().size(), model.events().size());
        model.setHiddenCalendarIds({ calendars.at(1).key() });
        QVERIFY(std::none_of(model.visibleEvents().cbegin(), model.visibleEvents().cend(),
            [&](const CalendarEvent &event) { return event.title.endsWith(tag); }));
        model.setHiddenCalendarIds({});

        CalendarEvent changed = *loaded();
        changed.title = QStringLiteral("Bob's moved ") + tag;
        QVERIFY(run(model.saveEvent(changed)));
        QCOMPARE(onServer(QStringLiteral("bob")), QStringList { changed.title });
        QVERIFY(onServer(QStringLiteral("alice")).isEmpty());
        run(model.deleteEvent(*loaded()));
        QVERIFY(onServer(QStringLiteral("bob")).isEmpty());
        QVERIFY(!model.errorMessage());
    }

    // Cyrus answers the event stream with 204: push shows the failure, the account polls every 30
    // seconds, and the first catch-up only records the server's Email state.
    void noEventStreamMeansShortPolling()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.saveAccounts({ cyrusAccount(QStringLiteral("bob")) });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus().startsWith(u"failed \u2014 "); }));
        QVERIFY(!account->pushConnected());
        QVERIFY(run(model.store()->state(ChangeCatchUp::stateKey(account->id()))));
        const auto polls = [&] {
            return fixture.clock.requestedSleeps().count(std::chrono::milliseconds(std::chrono::seconds(30)));
        };
        QCOMPARE(polls(), 1);
        fixture.clock.advance(std::chrono::seconds(30));
        QVERIFY(ModelFixture::waitFor([&] { return polls() == 2; }));
    }

    // The server goes away and the event stream's next try shows the account away. Then the server is
    // back for the stream only: every other request of the account is held away (a check by hand
    // cannot get through), and the stream's next try is answered with 204, as this server answers it.
    // That answer alone brings the account back.
    void accountIsBackAtThePushAnswer()
    {
        testing::TcpRelay relay(QStringLiteral("127.0.0.1"), QUrl(server).port());
        QVERIFY(relay.open());
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.saveAccounts({ jmapCredentials(QStringLiteral("bob"), QStringLiteral("bobpw"),
            QStringLiteral("http://127.0.0.1:") + QString::number(relay.port())) });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QVERIFY(account->isConnected());
        QVERIFY(settleList(model));
        const std::optional<QUrl> stream = run(account->client()->eventSourceURL());
        QVERIFY(stream);
        const QByteArray streamPath = stream->path().toUtf8();
        const auto away = [&] { return account->status().kind() == MailAccount::Status::Case::offline; };
        // The stream's pause is the only sleep on the clock: end it, and wait for the next one, which
        // the next try asks for once it has failed.
        const auto nextTry = [&] {
            if (!ModelFixture::waitFor([&] { return fixture.clock.pendingSleeps() == 1; }))
                return false;
            const qsizetype asked = fixture.clock.requestedSleeps().size();
            fixture.clock.advance(fixture.clock.requestedSleeps().last());
            return ModelFixture::waitFor(
                [&] { return fixture.clock.requestedSleeps().size() > asked && fixture.clock.pendingSleeps() == 1; });
        };
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus().startsWith(u"failed \u2014 "); }));

        relay.close();
        QVERIFY(nextTry());
        QVERIFY(ModelFixture::waitFor(away));

        relay.admitRequests([&](const QByteArray &target) { return target.startsWith(streamPath); });
        QVERIFY(relay.open());
        run(model.refresh(account));
        QVERIFY(away());
        QVERIFY(relay.refusedRequests() > 0);
        const qsizetype linesBefore = relay.clientLines().size();
        QList<QByteArray> passedBeforeBack;
        bool back = false;
        QObject watch;
        QObject::connect(account.get(), &MailAccount::changed, &watch, [&](MailAccount::Property property) {
            if (property != MailAccount::Property::status || back || account->status() != MailAccount::Status::online())
                return;
            back = true;
            for (const QByteArray &line : relay.clientLines().mid(linesBefore))
                if (line.contains(" HTTP/1."))
                    passedBeforeBack << line;
        });
        QVERIFY(nextTry());
        QVERIFY(ModelFixture::waitFor([&] { return back; }));
        QVERIFY(!passedBeforeBack.isEmpty());
        for (const QByteArray &line : std::as_const(passedBeforeBack))
            QVERIFY2(line.startsWith("GET " + streamPath), line.constData());
        QVERIFY(!account->pushConnected());
    }
};

OSTREL_TEST_GUILESS_MAIN(ModelCyrusTest)
#include "tst_modelcyrus.moc"
