// Mailbox synchronisation driven directly: a scripted JMAP server (states, changes, refusals that a
// real server cannot be made to show) and a back end in memory for the full listing of IMAP accounts.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "core/JSONCoding.h"
#include "jmap/ScriptedJMAPServer.h"
#include "model/MailboxSync.h"

using namespace ostrel;
using namespace ostrel::modeltest;
using ostrel::test::ReceivedCall;
using ostrel::test::ScriptedJMAPServer;

namespace {

// The server side of one JMAP account's mailboxes.
struct MailboxServer {
    // Tests change this list, the state and the change lists together by hand. Nothing is derived:
    // a mailbox added here is reported as created only if its id is also put in that list.
    QList<Mailbox> mailboxes;
    // Given out both as the state of a listing and as the new state of a change report.
    QString state = QStringLiteral("s1");
    QStringList created, updated, destroyed; // what Mailbox/changes reports
    std::optional<QString> changesError; // the error type Mailbox/changes answers with
    // Answers any Mailbox/get, the full listing as well as the ones that follow a change report.
    std::optional<QString> getError;
    // Another client changes the account right after a full listing was answered.
    std::function<void(MailboxServer &)> afterFullListing;

    // Plays the server for one method call. A planted error goes before the normal answer, and
    // methods other than the two known here get unknownMethod.
    JSONArray answer(const ReceivedCall &call)
    {
        if (call.name == u"Mailbox/changes") {
            if (changesError)
                return ScriptedJMAPServer::error(call, *changesError);
            // The lists are reported whatever state the client asks from. With hasMoreChanges
            // false, one change report is enough for a pass.
            return ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("accountId"), QStringLiteral("A1") },
                    { QStringLiteral("oldState"), call.arguments.find(u"sinceState")->toString() },
                    { QStringLiteral("newState"), state }, { QStringLiteral("hasMoreChanges"), false },
                    { QStringLiteral("created"), toJSON(created) }, { QStringLiteral("updated"), toJSON(updated) },
                    { QStringLiteral("destroyed"), toJSON(destroyed) } });
        }
        if (call.name == u"Mailbox/get") {
            if (getError)
                return ScriptedJMAPServer::error(call, *getError);
            QList<Mailbox> list;
            // "#ids" is a JMAP back reference: the ids come from the result of an earlier call in
            // the same request. It is not resolved here; the path only decides between the created
            // and the updated list. Ids without a mailbox are left out.
            if (const JSON *reference = call.arguments.find(u"#ids")) {
                const QStringList &ids = reference->member(u"path")->toString() == u"/created" ? created : updated;
                for (const Mailbox &m : std::as_const(mailboxes))
                    if (ids.contains(m.id))
                        list << m;
            } else {
                list = mailboxes;
            }
            // Built before the hook below runs, so the answer carries the list and the state from
            // before the other client's change.
            const JSONArray reply = ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("accountId"), QStringLiteral("A1") }, { QStringLiteral("state"), state },
                    { QStringLiteral("list"), toJSON(list) }, { QStringLiteral("notFound"), JSONArray {} } });
            // The hook is taken out before it is called, so it runs for one listing only and later
            // passes see a quiet server.
            if (!call.arguments.contains(u"#ids") && afterFullListing)
                std::exchange(afterFullListing, nullptr)(*this);
            return reply;
        }
        return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
    }
};

// One account with its scripted server, its cache and the sync under test. Members are destroyed
// in reverse order: the sync goes before the objects its hooks use, and the store before the
// folder that holds its file.
struct SyncRig {
    QTemporaryDir folder;
    ScriptedJMAPServer server;
    MailboxServer mailboxes;
    std::shared_ptr<MailStore> store;
    std::shared_ptr<MailAccount> account;
    QList<QString> reports;
    int updates = 0;
    // When false, the sync is handed no store, as if the cache could not be opened.
    bool cacheOpen = true;
    // The hooks look up the members when called and not when created, so the sync can be built
    // before the constructor body opens the store.
    MailboxSync sync { MailboxSync::Hooks {
        [this] { return cacheOpen ? store : nullptr; },
        [this](const std::shared_ptr<MailAccount> &, const std::exception_ptr &error) {
            reports << ostrel::errorMessage(error);
        },
        [this](const std::shared_ptr<MailAccount> &) { ++updates; },
    } };

    // A JMAP account whose session is open.
    SyncRig()
    {
        store = run(MailStore::open(folder.filePath(QStringLiteral("mail.sqlite"))));
        // Captures the rig itself, so a test can change the mailboxes between passes and the next
        // answer follows.
        server.respond = [this](const ReceivedCall &call) { return mailboxes.answer(call); };
        account = std::make_shared<MailAccount>(
            jmapCredentials(QStringLiteral("alice"), QStringLiteral("pw"), server.serverURL()));
        // The session is really opened against the scripted server, so each test begins with a
        // connected account.
        account->setJmapAccountId(run(account->backend()->openSession()).accountId);
    }

    // Returns when the pass has finished, so checks can follow directly.
    void pass(bool forcing = false) { run(sync.run(account, forcing)); }
    QString key() const { return MailboxSync::stateKey(account->id()); }
    std::optional<QString> savedState() { return run(store->state(key())); }
    // The names of the calls since the last look, with a "*" for a full listing.
    QStringList callsSince(qsizetype &seen)
    {
        QStringList names;
        for (; seen < server.calls.size(); ++seen) {
            const ReceivedCall &call = server.calls.at(seen);
            names << call.name + (call.name == u"Mailbox/get" && !call.arguments.contains(u"#ids") ? "*" : "");
        }
        return names;
    }
};

} // namespace

class MailboxSyncTest : public QObject {
    Q_OBJECT
private slots:
    void stateKeyNamesTheAccountInUpperCase()
    {
        // The id is given in lower case and the key has it in upper case without braces. Another
        // spelling would miss the states already saved.
        const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        QCOMPARE(MailboxSync::stateKey(id), QStringLiteral("state.mailbox.6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    }

    // The first pass lists everything once and keeps the state of that listing, so a mailbox another
    // client creates right after it is fetched by the next pass through Mailbox/changes.
    void fullListingThenChanges()
    {
        SyncRig rig;
        // Deliberately out of order: the expected order is the inbox first, then the others by
        // name.
        rig.mailboxes.mailboxes
            = { mailbox("i", "Inbox", QStringLiteral("inbox"), 2), mailbox("b", "beta"), mailbox("a", "Alpha") };
        rig.mailboxes.afterFullListing = [](MailboxServer &server) {
            server.mailboxes << mailbox("late", "Late");
            server.created = { QStringLiteral("late") };
            server.state = QStringLiteral("s2");
        };
        qsizetype seen = 0;
        rig.pass();
        QCOMPARE(rig.callsSince(seen), QStringList { "Mailbox/get*" });
        QCOMPARE(ids(rig.account->mailboxes()), (QStringList { "i", "a", "b" }));
        // The state saved is the one that came with the list, although the server had moved to
        // "s2" before the pass ended. Saving the later one would lose the mailbox "late" for good,
        // since no change report would mention it.
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("s1")));
        QCOMPARE(rig.updates, 1);

        rig.pass();
        // One Mailbox/get fetches the created and one the updated mailboxes. Both are sent even
        // though nothing was updated.
        QCOMPARE(rig.callsSince(seen), (QStringList { "Mailbox/changes", "Mailbox/get", "Mailbox/get" }));
        // Three calls were just counted, so seen - 3 is the Mailbox/changes call.
        QCOMPARE(rig.server.calls.at(seen - 3).arguments.find(u"sinceState")->toString(), QStringLiteral("s1"));
        // Names are ordered without regard to case: "Late" follows "beta", while a plain
        // comparison would put the capital letter first.
        QCOMPARE(ids(rig.account->mailboxes()), (QStringList { "i", "a", "b", "late" }));
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("s2")));
        QVERIFY(rig.reports.isEmpty());
    }

    void changesApplyCountsAndDestructions()
    {
        SyncRig rig;
        rig.mailboxes.mailboxes = { mailbox("i", "Inbox", QStringLiteral("inbox"), 2), mailbox("old", "Old") };
        rig.pass();
        // A cached message whose only mailbox is about to be destroyed on the server.
        Email kept;
        kept.id = QStringLiteral("e1");
        kept.mailboxIds = QMap<QString, bool> { { QStringLiteral("old"), true } };
        run(rig.store->save(QList<Email> { kept }, uuidText(rig.account->id())));

        // The new server side in one step: the inbox count goes from 2 to 7, "old" disappears, and
        // the change lists name both under a new state.
        rig.mailboxes.mailboxes = { mailbox("i", "Inbox", QStringLiteral("inbox"), 7) };
        rig.mailboxes.updated = { QStringLiteral("i") };
        rig.mailboxes.destroyed = { QStringLiteral("old") };
        rig.mailboxes.state = QStringLiteral("s2");
        rig.pass();
        QCOMPARE(ids(rig.account->mailboxes()), QStringList { "i" });
        QCOMPARE(rig.account->unreadInbox(), 7);
        // The mailbox goes; the message cached for it stays.
        QCOMPARE(run(rig.store->cachedIds(uuidText(rig.account->id()))), QSet<QString> { QStringLiteral("e1") });
    }

    void passWithoutChangesStillFinishes()
    {
        SyncRig rig;
        rig.mailboxes.mailboxes = { mailbox("i", "Inbox", QStringLiteral("inbox")) };
        rig.pass();
        // Created after the first pass, whose signals are therefore not counted.
        QSignalSpy spy(rig.account.get(), &MailAccount::changed);
        // The state moves on while the change lists stay empty. It must still be saved, and the
        // pass must still report its end, which makes two updates.
        rig.mailboxes.state = QStringLiteral("s1b");
        rig.pass();
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("s1b")));
        QCOMPARE(rig.updates, 2);
        QCOMPARE(spy.size(), 0); // an equal list is not news
    }

    // A state the server can no longer work from: one full listing, no error text; a server that keeps
    // refusing changes cannot make the pass repeat itself.
    void cannotCalculateChangesReadsEverythingOnce()
    {
        SyncRig rig;
        rig.mailboxes.mailboxes = { mailbox("i", "Inbox", QStringLiteral("inbox")) };
        // A state saved by hand lets the very first pass start with Mailbox/changes instead of a
        // full listing.
        run(rig.store->setState(rig.key(), QStringLiteral("ancient")));
        rig.mailboxes.changesError = QStringLiteral("cannotCalculateChanges");
        rig.mailboxes.state = QStringLiteral("s9");
        qsizetype seen = 0;
        rig.pass();
        const QStringList calls = rig.callsSince(seen);
        // Only the first call, the last call and the number of full listings are fixed. Calls that
        // refer to the refused change report may lie in between, as they can travel in the same
        // request.
        QCOMPARE(calls.first(), QStringLiteral("Mailbox/changes"));
        QCOMPARE(calls.count(QStringLiteral("Mailbox/get*")), 1);
        QCOMPARE(calls.last(), QStringLiteral("Mailbox/get*"));
        QVERIFY(rig.reports.isEmpty());
        // The state of the listing replaces the unusable one, so the next pass can ask for changes
        // again.
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("s9")));
        QCOMPARE(ids(rig.account->mailboxes()), QStringList { "i" });
        QCOMPARE(rig.updates, 1);
    }

    void otherFailuresAreReportedAndChangeNothing_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("changes") << "changes";
        QTest::newRow("listing") << "listing";
    }
    void otherFailuresAreReportedAndChangeNothing()
    {
        QFETCH(QString, failing);
        SyncRig rig;
        rig.mailboxes.mailboxes = { mailbox("i", "Inbox", QStringLiteral("inbox")) };
        rig.pass();
        // Exists on the server only. It must not reach the account through a pass that fails.
        rig.mailboxes.mailboxes << mailbox("n", "New");
        if (failing == u"changes") {
            rig.mailboxes.changesError = QStringLiteral("serverFail");
        } else {
            // Without a saved state the pass has to list everything, which leads it to the failing
            // Mailbox/get.
            run(rig.store->setState(rig.key(), std::nullopt));
            rig.mailboxes.getError = QStringLiteral("serverFail");
        }
        rig.pass();
        QCOMPARE(rig.reports,
            QStringList {
                failing == u"changes" ? "Mailbox/changes failed: serverFail" : "Mailbox/get failed: serverFail" });
        QCOMPARE(ids(rig.account->mailboxes()), QStringList { "i" });
        // The one update is that of the first, successful pass; a failed pass does not report an
        // end.
        QCOMPARE(rig.updates, 1);
        // A failed change report keeps "s1", so the next pass can try again from there. After a
        // failed listing the state stays unset, and the next pass lists everything again.
        QCOMPARE(rig.savedState(),
            failing == u"changes" ? std::optional<QString>(QStringLiteral("s1")) : std::optional<QString>());
    }

    void forcedPassListsEverything()
    {
        SyncRig rig;
        rig.mailboxes.mailboxes = { mailbox("i", "Inbox", QStringLiteral("inbox")) };
        rig.pass();
        rig.mailboxes.state = QStringLiteral("s2");
        // Starts behind the calls of the first pass, so only the forced one is looked at.
        qsizetype seen = rig.server.calls.size();
        // The saved "s1" would allow a change report, but forcing passes it over. The state of the
        // new listing is saved all the same.
        rig.pass(true);
        QCOMPARE(rig.callsSince(seen), QStringList { "Mailbox/get*" });
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("s2")));
    }

    void withoutCacheNothingIsAsked()
    {
        SyncRig rig;
        rig.cacheOpen = false;
        // Set directly on the account, to show that a pass without a store does not empty the list
        // already shown.
        rig.account->setMailboxes({ mailbox("kept", "Kept") });
        // Compared before and after, because opening the session has already talked to the server.
        const int requests = rig.server.apiRequests();
        rig.pass();
        QCOMPARE(rig.server.apiRequests(), requests);
        QCOMPARE(ids(rig.account->mailboxes()), QStringList { "kept" });
        QCOMPARE(rig.updates, 0);
    }

    // An account without a JMAP client (IMAP) always lists everything and never keeps a state; a
    // mailbox renamed there comes back under its new id only.
    void listingAccountFollowsTheServer()
    {
        QTemporaryDir folder;
        std::shared_ptr<MailStore> store = run(MailStore::open(folder.filePath(QStringLiteral("mail.sqlite"))));
        auto backend = std::make_shared<MemoryBackend>();
        AccountCredentials credentials = jmapCredentials(QStringLiteral("ann"));
        credentials.mailProtocol = MailProtocol::imap;
        // The factory hands out the same back end the test holds, so the server's mailboxes can be
        // changed between passes and its listings counted.
        const auto account
            = std::make_shared<MailAccount>(credentials, [backend](const AccountCredentials &) { return backend; });
        account->setJmapAccountId(QStringLiteral("ann"));
        int updates = 0;
        // QFAIL returns from the hook only: it marks the test as failed, and the pass goes on.
        MailboxSync sync({ [&] { return store; },
            [](const std::shared_ptr<MailAccount> &, const std::exception_ptr &) { QFAIL("no failure expected"); },
            [&](const std::shared_ptr<MailAccount> &) { ++updates; } });

        backend->serverMailboxes = { mailbox("INBOX", "INBOX"), mailbox("Work", "Work"), mailbox("Old", "Old") };
        run(sync.run(account, false));
        // "Work" was renamed to "Jobs" and "Old" is gone. The ids equal the names here, so a
        // rename looks like one mailbox vanishing and another appearing.
        backend->serverMailboxes = { mailbox("INBOX", "INBOX"), mailbox("Jobs", "Jobs") };
        run(sync.run(account, true));
        QCOMPARE(ids(account->mailboxes()), (QStringList { "INBOX", "Jobs" }));
        // The cache is replaced too, not only the list in memory; otherwise "Work" and "Old" would
        // still be stored.
        QCOMPARE(ids(run(store->mailboxes(uuidText(account->id())))).size(), 2);
        // One listing for the plain pass and one for the forced pass.
        QCOMPARE(backend->listings, 2);
        QVERIFY(!run(store->state(MailboxSync::stateKey(account->id()))));
        QCOMPARE(updates, 2);
    }
};

OSTREL_TEST_GUILESS_MAIN(MailboxSyncTest)
#include "tst_mailboxsync.moc"
