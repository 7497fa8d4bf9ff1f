// Start-up and account connection over back ends in memory: what start() shows before and after the
// connections, a failed or cancelled connection, contacts, and accounts whose servers use the same ids.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "jmap/JMAPError.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Runs `start()` so that a test can look at the model while the start is still in progress.
// `model` and `done` are held by reference and must outlive the coroutine. `done` is set after
// `start()` has returned; if it throws, the flag stays false and the test's wait for it fails.
QCoro::Task<> startTracked(MailModel &model, bool &done, std::stop_token token = {})
{
    co_await model.start(token);
    done = true;
}

// The unread count goes to the Inbox alone; Sent has none. Two accounts given
// `standardMailboxes(2)` therefore add up to a badge of 4.
QList<Mailbox> standardMailboxes(std::optional<qint64> inboxUnread = std::nullopt)
{
    return { mailbox(QStringLiteral("m1"), QStringLiteral("Inbox"), QStringLiteral("inbox"), inboxUnread),
        mailbox(QStringLiteral("m2"), QStringLiteral("Sent"), QStringLiteral("sent")) };
}

// Fills the cache as an earlier run would have left it. The store is closed on return, so call
// this before the model starts and opens the same file.
void cacheMailboxes(const QString &path, const QUuid &account, const QList<Mailbox> &mailboxes)
{
    const std::unique_ptr<MailStore> store = run(MailStore::open(path));
    run(store->save(mailboxes, uuidText(account)));
}

// Messages in the account's cache, and a server whose session times out once its gate opens.
auto cachedAndTimingOut(ModelFixture &fixture, const AccountCredentials &account, const QList<Email> &cached)
{
    {
        // The inner block closes this store before the caller makes the model, which opens the
        // cache by the same path.
        const std::unique_ptr<MailStore> store = run(MailStore::open(fixture.cachePath()));
        run(store->save(cached, uuidText(account.id)));
    }
    // With the gate shut, the session attempt hangs and the model has just its cache to show.
    // Opening the gate lets the attempt go on and fail with the transport error.
    const auto backend = fixture.memoryBackend(account.id);
    backend->sessionGate.isOpen = false;
    backend->sessionFailure = std::make_exception_ptr(JMAPError::transport(QStringLiteral("Timed out")));
    return backend;
}

// Joins id and name, as in "m1=Inbox", so that one comparison checks which mailboxes there are and
// their order.
QStringList names(const QList<Mailbox> &mailboxes)
{
    QStringList result;
    for (const Mailbox &m : mailboxes)
        result << m.id + QLatin1Char('=') + m.name;
    return result;
}

} // namespace

// Starts a model over in-memory servers and checks what it shows at each stage. A test saves
// accounts, fills the cache and prepares back ends on the fixture first, because `start()` reads
// them. To look at the model in the middle of a start, it shuts a back end's `sessionGate`, runs
// `startTracked`, waits for a state, and then opens the gate and waits for `done`. Time comes from
// the fixture's clock, so polling and back-off move when a test advances it.
class ModelStartupTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other test functions, so the log directory is redirected
    // before a model writes to it.
    void initTestCase() { MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-model-test-log")); }

    // The cache is opened even with nothing to show, but the work that needs an account does not
    // begin: no polling, no badge update and no activity token.
    void noSavedAccount()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.start());
        QVERIFY(model.store());
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(!model.selection());
        QVERIFY(!model.pollTask());
        QCOMPARE(fixture.badge.updates, 0);
        QVERIFY(!fixture.activity.token());
    }

    // An empty password means there is nothing to sign in with, so no session is tried and nothing
    // is logged under [connect]. The closing steps of the start still run: one badge update,
    // polling and the activity token.
    void accountWithoutPassword()
    {
        ModelFixture fixture;
        const AccountCredentials saved = jmapCredentials(QStringLiteral("ann"), QString());
        fixture.saveAccounts({ saved });
        const auto backend = fixture.memoryBackend(saved.id);
        MailModel &model = fixture.make();
        run(model.start());
        QCOMPARE(model.accounts().size(), 1);
        QCOMPARE(model.accounts().first()->status().label(), QStringLiteral("Not Connected"));
        QCOMPARE(backend->sessions, 0);
        QCOMPARE(fixture.badge.updates, 1);
        QVERIFY(!fixture.badge.label);
        // A handle alone does not show that polling runs, because it stays in place after the task
        // is cancelled; the token has to be checked as well.
        QVERIFY(model.pollTask() && !model.pollTask()->token().stop_requested());
        QCOMPARE(fixture.activity.token(), std::optional<QString>(QStringLiteral("Watching for new mail")));
        QVERIFY(fixture.logLines().filter(QStringLiteral("[connect]")).isEmpty());
    }

    // Both gates are shut, so neither connection can finish until the test has looked at the
    // selection.
    void twoAccountsSelectAllInboxesAtOnce()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const AccountCredentials bob = jmapCredentials(QStringLiteral("bob"));
        fixture.saveAccounts({ ann, bob });
        for (const QUuid &id : { ann.id, bob.id }) {
            const auto backend = fixture.memoryBackend(id);
            backend->serverMailboxes = standardMailboxes(2);
            backend->sessionGate.isOpen = false;
        }
        MailModel &model = fixture.make();
        bool done = false;
        auto running = startTracked(model, done);
        // Both accounts reach "connecting" while both gates are shut, which shows that the second
        // connection does not wait for the first.
        QVERIFY(ModelFixture::waitFor([&] {
            return model.accounts().size() == 2
                && std::all_of(model.accounts().cbegin(), model.accounts().cend(),
                    [](const auto &a) { return a->status() == MailAccount::Status::connecting(); });
        }));
        QCOMPARE(model.selection(), std::optional(SidebarSelection::allMailboxes()));
        // Polling begins after the connections have ended, so there is no task yet.
        QVERIFY(!model.pollTask());

        // The map holds the back ends by their base type; the gate belongs to `MemoryBackend`,
        // hence the cast.
        for (const auto &[id, backend] : fixture.backends)
            static_cast<MemoryBackend &>(*backend).sessionGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return done; }));
        for (const auto &account : model.accounts()) {
            QCOMPARE(account->status().label(), QStringLiteral("Connected"));
            QCOMPARE(account->jmapAccountId(), std::optional<QString>(QStringLiteral("A1")));
            QCOMPARE(account->mailboxes().size(), 2);
        }
        QCOMPARE(model.selection(), std::optional(SidebarSelection::allMailboxes()));
        // Two unread messages in each of the two Inboxes make 4.
        QCOMPARE(fixture.badge.label, std::optional<QString>(QStringLiteral("4")));
    }

    void cachedInboxIsSelectedBeforeTheConnectionEnds()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        fixture.saveAccounts({ ann });
        // Saved with Sent first, so that the order compared below must come from the model's
        // sorting and not from the order in the cache.
        cacheMailboxes(fixture.cachePath(), ann.id,
            { mailbox(QStringLiteral("m2"), QStringLiteral("Sent"), QStringLiteral("sent")),
                mailbox(QStringLiteral("m1"), QStringLiteral("Inbox"), QStringLiteral("inbox"), 1) });
        const auto backend = fixture.memoryBackend(ann.id);
        backend->serverMailboxes = standardMailboxes(3);
        backend->sessionGate.isOpen = false;
        MailModel &model = fixture.make();
        bool done = false;
        auto running = startTracked(model, done);
        // The attempt is counted before the gate holds it, so at this point the account is waiting
        // on the server and has only cached data.
        QVERIFY(ModelFixture::waitFor([&] { return backend->sessions == 1; }));

        const auto account = model.accounts().first();
        QCOMPARE(names(account->mailboxes()), (QStringList { "m1=Inbox", "m2=Sent" })); // display order
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(account->ref(QStringLiteral("m1")))));

        backend->sessionGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return done; }));
        // The server's count of 3 has replaced the cached count of 1.
        QCOMPARE(account->unreadInbox(), 3);
        QCOMPARE(fixture.badge.label, std::optional<QString>(QStringLiteral("3")));
    }

    // Each row gives the server's mailboxes and the id expected to be selected; an empty id stands
    // for no selection.
    void withoutCacheTheServersInboxIsSelectedAfterwards_data()
    {
        QTest::addColumn<QList<Mailbox>>("server");
        QTest::addColumn<QString>("selected");
        QTest::newRow("an Inbox by role") << standardMailboxes() << "m1";
        // Neither mailbox has a role, so the name decides, whatever its case: "INBOX" is chosen
        // although "Archive" comes first both in the list and by name.
        QTest::newRow("an Inbox by name") << QList<Mailbox> { mailbox("x", "Archive"), mailbox("y", "INBOX") } << "y";
        // First means first in display order: the server lists "beta" before "Alpha", and "a" is
        // expected.
        QTest::newRow("no Inbox: the first") << QList<Mailbox> { mailbox("b", "beta"), mailbox("a", "Alpha") } << "a";
        QTest::newRow("no mailboxes") << QList<Mailbox> {} << "";
    }
    void withoutCacheTheServersInboxIsSelectedAfterwards()
    {
        QFETCH(QList<Mailbox>, server);
        QFETCH(QString, selected);
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const auto backend = fixture.saveAccount(ann, server);
        backend->sessionGate.isOpen = false;
        MailModel &model = fixture.make();
        bool done = false;
        auto running = startTracked(model, done);
        QVERIFY(ModelFixture::waitFor([&] { return backend->sessions == 1; }));
        // Nothing was cached, so there is nothing to select until the server has answered.
        QVERIFY(!model.selection());
        backend->sessionGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return done; }));
        if (selected.isEmpty())
            QVERIFY(!model.selection());
        else
            QCOMPARE(
                model.selection(), std::optional(SidebarSelection::mailbox(model.accounts().first()->ref(selected))));
    }

    // Takes the accounts, the store and the polling token after the first start, and compares them
    // after the second.
    void secondStartChangesNothing()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const auto backend = fixture.saveAccount(ann, standardMailboxes());
        MailModel &model = fixture.make();
        run(model.start());
        const auto accounts = model.accounts();
        const auto store = model.store();
        // Taken before the second start: if that start cancelled this polling task and put another
        // in its place, the old token would show it.
        const std::stop_token polling = model.pollTask()->token();
        // Created after the first start, so it counts just the change signals of the second, and
        // there must be none.
        ChangeCounter counter(model);

        run(model.start());
        QCOMPARE(model.accounts(), accounts);
        QCOMPARE(model.store(), store);
        QCOMPARE(backend->sessions, 1);
        QVERIFY(!polling.stop_requested());
        QVERIFY(counter.counts.isEmpty());
    }

    void connectionLogAndIdentities()
    {
        ModelFixture fixture;
        AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        ann.displayName = QStringLiteral("Work");
        fixture.saveAccounts({ ann });
        const auto backend = fixture.memoryBackend(ann.id);
        Identity identity;
        identity.id = QStringLiteral("id1");
        identity.email = QStringLiteral("ann@example.org");
        backend->serverIdentities = { identity };
        MailModel &model = fixture.make();
        run(model.start());
        QCOMPARE(model.accounts().first()->identities(), QList<Identity> { identity });
        // The two literals join into one string, so one single log line is expected. It names the
        // account by its display name, "Work", and not by its user name.
        QCOMPARE(fixture.logLines().filter(QStringLiteral("[connect]")),
            QStringList { "[connect] JMAP session for Work: account A1, push available, capabilities "
                          "urn:ietf:params:jmap:core urn:ietf:params:jmap:mail" });
    }

    // A refused sign-in ends that account's connection only; what its cache showed stays visible.
    void refusedSessionKeepsTheCacheAndSparesTheOthers()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const AccountCredentials bob = jmapCredentials(QStringLiteral("bob"));
        fixture.saveAccounts({ ann, bob });
        // Five unread messages in the cache against one on bob's server: the badge of 6 below
        // shows that the cached count of a refused account is still included.
        cacheMailboxes(fixture.cachePath(), ann.id, standardMailboxes(5));
        const auto refused = fixture.memoryBackend(ann.id);
        refused->sessionFailure = std::make_exception_ptr(JMAPError::notAuthorized());
        // A listing that went ahead despite the refusal would put "Other" in place of the cached
        // mailboxes.
        refused->serverMailboxes = { mailbox(QStringLiteral("other"), QStringLiteral("Other")) };
        const auto fine = fixture.memoryBackend(bob.id);
        fine->serverMailboxes = standardMailboxes(1);
        MailModel &model = fixture.make();
        run(model.start());

        const auto annAccount = model.accounts().at(0);
        QCOMPARE(annAccount->status().label(), QStringLiteral("Sign-in rejected"));
        QCOMPARE(refused->listings, 0);
        QCOMPARE(names(annAccount->mailboxes()), (QStringList { "m1=Inbox", "m2=Sent" }));
        // With more than one account the user has to know which one failed, so the alert begins
        // with the account's name.
        QCOMPARE(model.errorMessage(),
            std::optional<QString>(QStringLiteral("ann: ") + JMAPError::notAuthorized().message()));
        QCOMPARE(model.accounts().at(1)->status().label(), QStringLiteral("Connected"));
        QCOMPARE(fixture.badge.label, std::optional<QString>(QStringLiteral("6")));
        QVERIFY(fixture.logLines().contains(
            QStringLiteral("[connect] failed for ann: ") + JMAPError::notAuthorized().message()));
    }

    // A server that cannot be reached shows in the account's status alone, unlike a refused
    // sign-in, which also sets the error message.
    void transportFailureShowsOfflineWithoutAlert()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        fixture.saveAccounts({ ann });
        fixture.memoryBackend(ann.id)->sessionFailure
            = std::make_exception_ptr(JMAPError::transport(QStringLiteral("Connection refused")));
        MailModel &model = fixture.make();
        run(model.start());
        QCOMPARE(model.accounts().first()->status().label(), QStringLiteral("Offline"));
        QVERIFY(!model.errorMessage());
    }

    // The user works in a long cached list while the account's connection hangs, then fails (a server
    // that stopped answering): the account shows offline and the list keeps every row and the
    // selection all along, also when the list is read again while offline.
    void accountGoingOfflineKeepsTheList()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        fixture.saveAccounts({ ann });
        cacheMailboxes(fixture.cachePath(), ann.id, standardMailboxes());
        QList<Email> cached;
        // Message n is n minutes old, so the newest-first list has c0 at the top and c299 at the
        // end.
        for (int n = 0; n < 300; ++n) {
            Email email(QStringLiteral("c%1").arg(n));
            email.receivedAt = fixture.clock.now().addSecs(-60 * n);
            email.mailboxIds = JMAPSet { { QStringLiteral("m1"), true } };
            email.subject = QStringLiteral("Report %1").arg(n);
            email.from = QList<EmailAddress> { EmailAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org")) };
            cached << email;
        }
        const auto backend = cachedAndTimingOut(fixture, ann, cached);
        MailModel &model = fixture.make();
        bool done = false;
        auto running = startTracked(model, done);
        // The gate is still shut, so all 300 rows come from the cache.
        QVERIFY(ModelFixture::waitFor([&] { return model.messages().size() == 300 && !model.isLoadingList(); }));
        // Far down the list, beyond its first page.
        const QString picked = MessageItem(ann.id, cached.at(250)).id();
        model.setSelectedMessageIds({ picked });
        // Keeps the smallest size the list had at any change signal. A list that was emptied and
        // filled again would pass a check of the final size but not this one.
        qsizetype fewest = model.messages().size();
        QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property property) {
            if (property == MailModel::Property::messages)
                fewest = std::min(fewest, model.messages().size());
        });

        // Lets the waiting session attempt go on, which then fails with the time-out.
        backend->sessionGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return done; }));
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Offline"));
        // The list may still be loading after `start()` has returned, so it has to settle before
        // the next reload is asked for.
        QVERIFY(settleList(model));
        // What a failed catch-up or a later pass does: the list read again while offline.
        model.reloadList();
        QVERIFY(settleList(model));
        QCOMPARE(fewest, 300);
        QCOMPARE(model.messages().size(), 300);
        QCOMPARE(model.selectionIds(), QStringList { picked });
        QCOMPARE(model.message(picked)->email.subject, QStringLiteral("Report 250"));
    }

    // A large cached Inbox: its newest page shows first, the rest is read and built in turns of the
    // event loop, and the whole list that replaces the page has every row as the cache holds it
    // (read state, To list, keywords, the category its sender has), with the selection the user
    // made in the first page kept.
    void largeCachedInboxKeepsTheSelectionWhileTheRestLoads()
    {
        ModelFixture fixture;
        // Categories are switched on and sender3 is assigned one before the model is made, so the
        // rows built from the cache must already carry it.
        fixture.preferences.setShowMailCategories(true);
        fixture.preferences.categorize(QStringLiteral("sender3@example.org"), MailCategory::promotions);
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        fixture.saveAccounts({ ann });
        cacheMailboxes(fixture.cachePath(), ann.id, standardMailboxes());
        constexpr int count = 6000;
        // The hash finds the original of a shown row by its id; the list beside it is what gets
        // saved.
        QHash<QString, Email> cached;
        QList<Email> saved;
        // The remainders mix the properties so that rows differ from their neighbours. Message 3
        // comes from sender3, is read and has $label3; message 12 comes from sender5, is unread,
        // has $label0 and a recipient name with quotes.
        for (int n = 0; n < count; ++n) {
            Email email(QStringLiteral("big%1").arg(n));
            email.receivedAt = fixture.clock.now().addSecs(-60 * n);
            email.mailboxIds = JMAPSet { { QStringLiteral("m1"), true } };
            email.subject = QStringLiteral("Notice %1").arg(n);
            email.from = QList<EmailAddress> { EmailAddress(
                QStringLiteral("Sender %1").arg(n % 7), QStringLiteral("sender%1@example.org").arg(n % 7)) };
            // A name with quotes is stored as JSON that the cache reads once the rows are made.
            QList<EmailAddress> to { EmailAddress(
                n % 4 ? QStringLiteral("Ann, Home") : QStringLiteral("Ann \"Home\""), QStringLiteral("ann@example.org")) };
            // Every fifth message has a second recipient without a name, so that a missing name
            // must survive the cache too.
            if (n % 5 == 0)
                to << EmailAddress(std::nullopt, QStringLiteral("c%1@example.org").arg(n));
            email.to = to;
            JMAPSet keywords;
            // Odd numbers are read and even ones unread; the unread state is the absence of $seen.
            if (n % 2)
                keywords.insert(QStringLiteral("$seen"), true);
            if (n % 3 == 0)
                keywords.insert(QStringLiteral("$label%1").arg(n % 4), true);
            email.keywords = keywords;
            cached.insert(email.id, email);
            saved << email;
        }
        const auto backend = cachedAndTimingOut(fixture, ann, saved);
        MailModel &model = fixture.make();
        // The user picks a message of the first page as soon as it shows.
        QString picked;
        qsizetype firstShown = 0;
        // Acts on the first list that is not empty and ignores the later ones. `picked` is filled
        // before the selection is set, so a further signal raised by that call returns at the
        // guard.
        QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property property) {
            if (property != MailModel::Property::messages || !picked.isEmpty() || model.messages().isEmpty())
                return;
            firstShown = model.messages().size();
            // The middle row of the page, so that a selection which merely fell back to the first
            // or last row would be noticed.
            picked = model.messages().at(firstShown / 2).id();
            model.setSelectedMessageIds({ picked });
        });
        bool done = false;
        auto running = startTracked(model, done);
        // The gate is shut during this wait, so the change from the first page to the full list
        // happens without the server.
        QVERIFY(ModelFixture::waitFor([&] { return model.messages().size() == count; }));
        QCOMPARE(firstShown, MailModel::pageSize);
        QCOMPARE(model.selectionIds(), QStringList { picked });

        const QList<MessageItem> rows = model.messages();
        // Row i must be message i, because message n is n minutes old; the other fields are then
        // compared with the email saved under that id.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Email &shown = rows.at(i).email;
            QCOMPARE(shown.id, QStringLiteral("big%1").arg(i)); // newest first
            const Email &original = cached.value(shown.id);
            QCOMPARE(shown.subject, original.subject);
            QCOMPARE(shown.isUnread(), original.isUnread());
            QCOMPARE(shown.keywords, original.keywords);
            QCOMPARE(shown.to, original.to);
            QCOMPARE(shown.from, original.from);
            QCOMPARE(rows.at(i).category, std::optional(model.categoryOf(shown)));
        }
        // Row 3 is from sender3, since 3 % 7 is 3. The loop compares the rows with the model's own
        // `categoryOf`; this line pins one of them to a fixed value.
        QCOMPARE(rows.at(3).category, std::optional(MailCategory(MailCategory::promotions)));

        // The session now times out as well, and the full list and the selection have to outlast
        // that.
        backend->sessionGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return done; }));
        QCOMPARE(model.messages().size(), count);
        QCOMPARE(model.selectionIds(), QStringList { picked });
    }

    // Cancelling start cancels the connections; the closing steps still run.
    void cancelledStart()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        fixture.saveAccounts({ ann });
        const auto backend = fixture.memoryBackend(ann.id);
        backend->sessionGate.isOpen = false;
        MailModel &model = fixture.make();
        std::stop_source stop;
        bool done = false;
        auto running = startTracked(model, done, stop.get_token());
        // The stop must arrive while the connection is under way, so the test waits until the
        // session attempt is held at the gate.
        QVERIFY(ModelFixture::waitFor([&] { return backend->sessions == 1; }));
        // Requested before the gate opens, so that the connection finds itself cancelled as soon
        // as it continues.
        stop.request_stop();
        backend->sessionGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return done; }));
        // Cancelling is not a failure: the status stays where it was and no error is set, while
        // polling and the activity token are still put in place.
        QCOMPARE(model.accounts().first()->status().label(), QStringLiteral("Connecting…"));
        QVERIFY(!model.errorMessage());
        QVERIFY(model.pollTask());
        QVERIFY(fixture.activity.token());
    }

    // The account connects even so; the user gets an error message, and the model goes on without
    // a store.
    void cacheThatCannotOpen()
    {
        ModelFixture fixture;
        fixture.cacheFails = true;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const auto backend = fixture.saveAccount(ann, standardMailboxes());
        MailModel &model = fixture.make();
        run(model.start());
        QVERIFY(!model.store());
        QVERIFY2(model.errorMessage()->startsWith(QStringLiteral("Could not")), qPrintable(*model.errorMessage()));
        QCOMPARE(model.accounts().first()->status().label(), QStringLiteral("Connected"));
        QCOMPARE(backend->listings, 0); // without a cache there is nothing to synchronise into
        QVERIFY(model.pollTask());
    }

    // The computer's contacts are read by each connection until some were found.
    void computerContacts_data()
    {
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("reads");
        QTest::newRow("contacts found: read once") << true << 1;
        QTest::newRow("none found: every connection reads") << false << 2;
    }
    void computerContacts()
    {
        QFETCH(bool, found);
        ModelFixture fixture;
        fixture.preferences.setContactsSource(PersonalDataSource::mac);
        MailContact contact;
        contact.firstName = QStringLiteral("Zoë");
        if (found)
            fixture.directory.stored = { contact };
        fixture.saveAccounts({ jmapCredentials(QStringLiteral("ann")), jmapCredentials(QStringLiteral("bob")) });
        MailModel &model = fixture.make();
        run(model.start());
        QCOMPARE(model.macContacts(), fixture.directory.stored);
        QTEST(fixture.directory.reads, "reads");
        // Without a JMAP client an account has no server contacts.
        QVERIFY(model.accounts().first()->contacts().isEmpty());
    }

    // The polling loop start-up leaves running: 30 seconds while push is down, 300 once it works;
    // busy accounts are skipped; the manual setting stops it.
    void pollingAfterStart()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const auto backend = fixture.saveAccount(ann, standardMailboxes());
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(backend->listings, 1);
        QCOMPARE(fixture.clock.requestedSleeps(), QList<std::chrono::milliseconds> { std::chrono::seconds(30) });

        account->setPushConnected(true); // read when the next wait is worked out
        fixture.clock.advance(std::chrono::seconds(30));
        QVERIFY(ModelFixture::waitFor([&] { return fixture.clock.requestedSleeps().size() == 2; }));
        QCOMPARE(backend->listings, 2);
        QCOMPARE(fixture.clock.requestedSleeps().last(), std::chrono::milliseconds(std::chrono::seconds(300)));

        account->setStatus(MailAccount::Status::syncing());
        fixture.clock.advance(std::chrono::seconds(300));
        QVERIFY(ModelFixture::waitFor([&] { return fixture.clock.requestedSleeps().size() == 3; }));
        QCOMPARE(backend->listings, 2);

        const std::stop_token running = model.pollTask()->token();
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        model.restartPolling();
        QVERIFY(running.stop_requested());
        QVERIFY(model.pollTask()->token().stop_requested()); // the handle keeps the cancelled task
    }

    // A session that could not be opened at start (the server down) is opened again by polling, which
    // waits longer after each failure as push does, and not by listing mailboxes for no account; the
    // failure alerts once, the retries show only in the status. Get New Mail tries at once.
    void sessionThatFailedIsOpenedAgainByPolling()
    {
        using std::chrono::seconds;
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const auto backend = fixture.saveAccount(ann, standardMailboxes());
        backend->sessionFailure = std::make_exception_ptr(JMAPError::http(503, QStringLiteral("down")));
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(backend->sessions, 1);
        QVERIFY(model.errorMessage());
        model.setErrorMessage(std::nullopt);
        const QString down = account->status().label();

        // Polls every 30 seconds; the waits after failures are 4, 8, 16 and then 32 seconds.
        const auto poll = [&](int expectedSessions) {
            const qsizetype sleeps = fixture.clock.requestedSleeps().size();
            fixture.clock.advance(seconds(30));
            return ModelFixture::waitFor([&] { return fixture.clock.requestedSleeps().size() == sleeps + 1; })
                && backend->sessions == expectedSessions;
        };
        QVERIFY(poll(2));
        QVERIFY(poll(3));
        QVERIFY(poll(4));
        QVERIFY(poll(4)); // 30 seconds after the fourth failure, 32 are not over yet
        QCOMPARE(backend->listings, 0);
        QVERIFY(!model.errorMessage());
        QCOMPARE(account->status().label(), down);

        // Get New Mail does not wait out the back-off: once the server answers, the account connects.
        backend->sessionFailure = nullptr;
        run(model.refresh());
        QCOMPARE(backend->sessions, 5);
        QVERIFY(account->isConnected());
        QCOMPARE(account->mailboxes().size(), 2);
        QVERIFY(!account->nextSessionAttempt());
        QVERIFY(!model.errorMessage());
        // From then on a poll synchronises as usual.
        const int listed = backend->listings;
        QVERIFY(poll(5));
        QCOMPARE(backend->listings, listed + 1);
    }

    // Two servers that use the same mailbox ids: each account keeps its own list, in the model and in
    // the cache, and a mailbox one server drops leaves the other account's mailbox of that id alone.
    void sameIdsOnTwoServersStayApart()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const AccountCredentials bob = jmapCredentials(QStringLiteral("bob"));
        fixture.saveAccounts({ ann, bob });
        const auto annServer = fixture.memoryBackend(ann.id);
        annServer->serverMailboxes = { mailbox("m1", "Inbox", QStringLiteral("inbox"), 1), mailbox("m2", "Ann's") };
        const auto bobServer = fixture.memoryBackend(bob.id);
        bobServer->serverMailboxes = { mailbox("m1", "Inbox", QStringLiteral("inbox"), 2), mailbox("m2", "Bob's") };
        MailModel &model = fixture.make();
        run(model.start());
        const auto annAccount = model.accounts().at(0);
        const auto bobAccount = model.accounts().at(1);
        QCOMPARE(names(annAccount->mailboxes()), (QStringList { "m1=Inbox", "m2=Ann's" }));
        QCOMPARE(names(bobAccount->mailboxes()), (QStringList { "m1=Inbox", "m2=Bob's" }));
        QCOMPARE(model.mailbox(bobAccount->ref(QStringLiteral("m2")))->name, QStringLiteral("Bob's"));

        annServer->serverMailboxes.removeLast();
        run(model.syncMailboxes(annAccount, false));
        QCOMPARE(names(annAccount->mailboxes()), (QStringList { "m1=Inbox" }));
        QCOMPARE(names(run(model.store()->mailboxes(uuidText(bob.id)))).size(), 2);
        QCOMPARE(bobAccount->unreadInbox(), 2);
        QCOMPARE(fixture.badge.label, std::optional<QString>(QStringLiteral("3")));
    }
};

OSTREL_TEST_GUILESS_MAIN(ModelStartupTest)
#include "tst_modelstartup.moc"
