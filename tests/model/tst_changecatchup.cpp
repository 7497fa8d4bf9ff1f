// Change catch-up driven directly: JMAP passes against a scripted server whose mail changes are a log
// of numbered states, and IMAP passes over a back end in memory. The hooks record what the model would
// have done (reloads, mailbox syncs, announcements, rows taken off the list).
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "ScriptedMailServer.h"
#include "core/JSONCoding.h"
#include "model/ChangeCatchUp.h"

using namespace ostrel;
using namespace ostrel::modeltest;
using ostrel::test::ReceivedCall;
using ostrel::test::ScriptedJMAPServer;

namespace {

// What the model would have been asked to do.
struct Effects {
    int reloads = 0;
    int syncs = 0;
    QList<QStringList> announced;
    QList<QSet<QString>> removed;
    friend bool operator==(const Effects &, const Effects &) = default;
};

struct CatchUpRig {
    QTemporaryDir folder;
    ManualClock clock;
    MailLog log { folder.filePath(QStringLiteral("log")), clock };
    std::shared_ptr<MailStore> store;
    std::shared_ptr<MailAccount> account;
    QList<MessageItem> rows;
    QSet<QString> visible;
    std::optional<SidebarSelection> selection;
    Effects effects;
    std::unique_ptr<ChangeCatchUp> catchUp;

    explicit CatchUpRig(std::shared_ptr<MailAccount> account)
        : account(std::move(account))
    {
        store = run(MailStore::open(folder.filePath(QStringLiteral("mail.sqlite"))));
        catchUp = make();
    }

    std::unique_ptr<ChangeCatchUp> make()
    {
        return std::make_unique<ChangeCatchUp>(ChangeCatchUp::Hooks {
            [this] { return store; },
            [this]() -> MailLog & { return log; },
            [this] { return rows; },
            [this] { return visible; },
            [this] { return selection; },
            [this] { ++effects.reloads; },
            [this](const QUuid &, const QSet<QString> &ids) { effects.removed << ids; },
            [this](std::shared_ptr<MailAccount>) -> QCoro::Task<> {
                ++effects.syncs;
                co_return;
            },
            [this](std::shared_ptr<MailAccount>, QStringList created) -> QCoro::Task<> {
                effects.announced << created;
                co_return;
            },
        });
    }

    QString accountKey() const { return uuidText(account->id()); }
    std::optional<QString> savedState() { return run(store->state(ChangeCatchUp::stateKey(account->id()))); }
    void saveState(const QString &state) { run(store->setState(ChangeCatchUp::stateKey(account->id()), state)); }
    QSet<QString> cached() { return run(store->cachedIds(accountKey())); }
    QStringList logLines()
    {
        log.flush();
        QFile file(folder.filePath(QStringLiteral("log/ostrel.log")));
        QStringList lines;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    lines << QString::fromUtf8(line.mid(line.indexOf("  [") + 2));
        return lines;
    }
};

// A JMAP account on the scripted server, its session open.
struct JMAPRig : CatchUpRig {
    ScriptedJMAPServer server;
    MailServer mail;
    qsizetype seen = 0;

    JMAPRig()
        : CatchUpRig(nullptr)
    {
        server.respond = [this](const ReceivedCall &call) { return mail.answer(call); };
        account = std::make_shared<MailAccount>(
            jmapCredentials(QStringLiteral("alice"), QStringLiteral("pw"), server.serverURL()));
        account->setJmapAccountId(run(account->backend()->openSession()).accountId);
        account->setMailboxes({ mailbox("inbox", "Inbox", QStringLiteral("inbox")), mailbox("news", "News") });
    }
    bool pass() { return run(catchUp->catchUp(account)); }
    // The calls since the last look: "probe" for the state probe, else the method with its ids.
    QStringList calls()
    {
        QStringList names;
        for (; seen < server.calls.size(); ++seen) {
            const ReceivedCall &call = server.calls.at(seen);
            const JSON *ids = call.arguments.find(u"ids");
            if (call.name == u"Email/get" && ids && ids->toArray().isEmpty())
                names << QStringLiteral("probe");
            else if (call.name == u"Email/get")
                names << QStringLiteral("get ") + fromJSON<QStringList>(*ids).join(QLatin1Char(','));
            else
                names << call.name;
        }
        return names;
    }
};

} // namespace

class ChangeCatchUpTest : public QObject {
    Q_OBJECT
private slots:
    void stateKeyNamesTheAccountInUpperCase()
    {
        const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        QCOMPARE(ChangeCatchUp::stateKey(id), QStringLiteral("state.email.6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    }

    // The probe asks for no objects and names both capabilities.
    void probeAsksForTheStateOnly()
    {
        JMAPRig rig;
        QCOMPARE(run(rig.catchUp->fetchEmailState(rig.account)), std::optional<QString>(QStringLiteral("e0")));
        const ReceivedCall &probe = rig.server.calls.last();
        QCOMPARE(probe.callId, QStringLiteral("0"));
        QCOMPARE(*probe.arguments.find(u"properties"), JSON(JSONArray { QStringLiteral("id") }));
        QCOMPARE(*probe.arguments.find(u"accountId"), JSON(QStringLiteral("A1")));
        QVERIFY(rig.server.usings.last().contains(QStringLiteral("urn:ietf:params:jmap:mail")));
        rig.mail.getError = QStringLiteral("serverFail"); // object reads only: the probe still works
        rig.server.respond = [](const ReceivedCall &call) { return ScriptedJMAPServer::error(call, "serverFail"); };
        QCOMPARE(run(rig.catchUp->fetchEmailState(rig.account)), std::nullopt);
    }

    // The first pass of an account records where the server stands and applies nothing; a pass with
    // the server's own state sends the probe alone and changes nothing.
    void firstPassRecordsAndEqualStateOnlyProbes()
    {
        JMAPRig rig;
        rig.mail.add(MailServer::Kind::created, "m1");
        rig.mail.add(MailServer::Kind::created, "m2");
        QVERIFY(rig.pass());
        QCOMPARE(rig.calls(), QStringList { "probe" });
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("e2")));
        QVERIFY(rig.cached().isEmpty());
        QCOMPARE(rig.effects, Effects {});

        QVERIFY(rig.pass());
        QCOMPARE(rig.calls(), QStringList { "probe" });
        QCOMPARE(rig.effects, Effects {});
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("e2")));
    }

    // Created, updated and destroyed since the saved state: envelopes stored, destroyed rows deleted,
    // the new state saved, the list reloaded, the mailboxes synchronised, the created ids announced in
    // the server's order. An id both created and updated is read once. And the invariant: a second
    // pass with no server change sends the probe alone and changes nothing.
    void changesAppliedOnceThenNothing()
    {
        JMAPRig rig;
        rig.mail.add(MailServer::Kind::created, "old");
        rig.pass();
        rig.calls();
        rig.mail.add(MailServer::Kind::created, "m2");
        rig.mail.add(MailServer::Kind::created, "m1");
        rig.mail.add(MailServer::Kind::updated, "m1");
        rig.mail.add(MailServer::Kind::updated, "old");
        rig.mail.add(MailServer::Kind::destroyed, "gone");
        run(rig.store->save({ envelope("gone") }, rig.accountKey()));

        QVERIFY(rig.pass());
        QCOMPARE(rig.calls(), (QStringList { "probe", "Email/changes", "get m2,m1,old" }));
        const auto changes = std::find_if(rig.server.calls.cbegin(), rig.server.calls.cend(),
            [](const ReceivedCall &call) { return call.name == u"Email/changes"; });
        QCOMPARE(changes->arguments.find(u"maxChanges")->intValue(), std::optional<qint64>(500));
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("e6")));
        QCOMPARE(rig.cached(), (QSet<QString> { "m1", "m2", "old" }));
        QCOMPARE(rig.effects.reloads, 1);
        QCOMPARE(rig.effects.syncs, 1);
        QCOMPARE(rig.effects.announced, (QList<QStringList> { { "m2", "m1" } }));
        QVERIFY(rig.logLines().contains(QStringLiteral("[sync] alice: 2 created, 2 updated, 1 destroyed")));

        const Effects before = rig.effects;
        const QSet<QString> cachedBefore = rig.cached();
        QVERIFY(rig.pass());
        QCOMPARE(rig.calls(), QStringList { "probe" });
        QCOMPARE(rig.effects, before);
        QCOMPARE(rig.cached(), cachedBefore);
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("e6")));
    }

    // More than 500 changes are worked off over passes, each saving the intermediate state the server
    // returned, until the saved state is the server's.
    void largeBacklogConvergesOverPasses()
    {
        JMAPRig rig;
        rig.pass();
        for (int i = 0; i < 1203; ++i)
            rig.mail.add(MailServer::Kind::created, QStringLiteral("n") + QString::number(i));
        QStringList states;
        for (int pass = 0; pass < 4; ++pass) {
            rig.pass();
            states << rig.savedState().value_or(QString());
        }
        QCOMPARE(states, (QStringList { "e500", "e1000", "e1203", "e1203" }));
        QCOMPARE(rig.cached().size(), 1203);
        QCOMPARE(rig.effects.announced.size(), 3);
        QCOMPARE(rig.effects.announced.first().size(), 500);
        QCOMPARE(rig.calls().last(), QStringLiteral("probe")); // the fourth pass found nothing to do
    }

    // Every failure of the changes step ends the pass the same way: the line, the state dropped, the
    // list reloaded, no mailbox sync and no announcement. The next pass records the server's state and
    // replays nothing.
    void failedPassDropsTheState_data()
    {
        QTest::addColumn<QString>("changesError");
        QTest::addColumn<QString>("getError");
        QTest::newRow("cannotCalculateChanges") << "cannotCalculateChanges"
                                                << "";
        QTest::newRow("other method error") << "serverFail"
                                            << "";
        QTest::newRow("envelopes unreadable") << ""
                                              << "serverFail";
    }
    void failedPassDropsTheState()
    {
        QFETCH(QString, changesError);
        QFETCH(QString, getError);
        JMAPRig rig;
        rig.pass();
        rig.mail.add(MailServer::Kind::created, "m1");
        if (!changesError.isEmpty())
            rig.mail.changesError = changesError;
        if (!getError.isEmpty())
            rig.mail.getError = getError;
        QVERIFY(!rig.pass());
        QCOMPARE(rig.savedState(), std::nullopt);
        QCOMPARE(rig.effects.reloads, 1);
        QCOMPARE(rig.effects.syncs, 0);
        QVERIFY(rig.effects.announced.isEmpty());
        const QStringList lines = rig.logLines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
            [](const QString &line) { return line.startsWith(QStringLiteral("[sync] alice: changes failed, ")); }));

        rig.mail.changesError.reset();
        rig.mail.getError.reset();
        rig.calls();
        rig.pass();
        QCOMPARE(rig.calls(), QStringList { "probe" });
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("e1")));
        QVERIFY(rig.effects.announced.isEmpty());
    }

    // The state is written after the messages: a pass that stops while the envelopes are read leaves
    // the old state, and the next pass applies the same changes again.
    void interruptedPassIsRepeated()
    {
        JMAPRig rig;
        rig.pass();
        rig.mail.add(MailServer::Kind::created, "m1");
        auto catchUp = std::move(rig.catchUp);
        rig.mail.whileReading = [&] { catchUp.reset(); };
        QVERIFY(!run(catchUp->catchUp(rig.account)));
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("e0")));

        rig.catchUp = rig.make();
        QVERIFY(rig.pass());
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("e1")));
        QCOMPARE(rig.cached(), QSet<QString> { "m1" });
        QCOMPARE(rig.effects.announced, (QList<QStringList> { { "m1" } }));
    }

    // When the list is reloaded after the changes: a row added or removed always; an update only when
    // the list shows the message or its mailbox. The mailbox sync and the announcement come anyway.
    void reloadDecision_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<bool>("rowShown");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<bool>("reads");
        QTest::newRow("update elsewhere") << int(MailServer::Kind::updated) << "news" << false << false << true;
        QTest::newRow("update in the shown mailbox")
            << int(MailServer::Kind::updated) << "inbox" << false << true << true;
        QTest::newRow("update of a shown row") << int(MailServer::Kind::updated) << "news" << true << true << true;
        QTest::newRow("destroyed only") << int(MailServer::Kind::destroyed) << "news" << false << true << false;
    }
    void reloadDecision()
    {
        QFETCH(int, kind);
        QFETCH(QString, mailbox);
        QFETCH(bool, rowShown);
        QFETCH(bool, reloads);
        QFETCH(bool, reads);
        JMAPRig rig;
        rig.mail.add(MailServer::Kind::created, "x");
        rig.pass();
        rig.calls();
        rig.visible = { QStringLiteral("inbox") };
        if (rowShown)
            rig.rows = { MessageItem(rig.account->id(), envelope("x")) };
        rig.mail.add(MailServer::Kind(kind), "x", mailbox);
        QVERIFY(rig.pass());
        QCOMPARE(rig.effects.reloads, reloads ? 1 : 0);
        QCOMPARE(rig.calls().contains(QStringLiteral("get x")), reads);
        QCOMPARE(rig.effects.syncs, 1);
        QCOMPARE(rig.effects.announced, (QList<QStringList> { {} }));
    }

    // A state announced by push while none is saved is recorded as it is; the list reloads and nothing
    // is announced. Without a JMAP account id nothing happens at all.
    void pushedStateWithoutSavedState()
    {
        JMAPRig rig;
        QVERIFY(run(rig.catchUp->applyEmailChanges(rig.account, QStringLiteral("pushed"))));
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("pushed")));
        QCOMPARE(rig.effects.reloads, 1);
        QVERIFY(rig.effects.announced.isEmpty());
        QVERIFY(rig.calls().isEmpty());

        rig.account->setJmapAccountId(std::nullopt);
        QVERIFY(!rig.pass());
        QVERIFY(rig.calls().isEmpty());
    }

    // IMAP: deletions in the Inbox reconciled first (cache, rows, mailbox sync), then the newest page
    // stored; only messages the cache did not hold are new, and they are announced in page order.
    void imapPass()
    {
        const auto backend = std::make_shared<MemoryBackend>();
        AccountCredentials credentials = jmapCredentials(QStringLiteral("imap-user"));
        credentials.mailProtocol = MailProtocol::imap;
        auto account = std::make_shared<MailAccount>(credentials, [&](const AccountCredentials &) { return backend; });
        account->setMailboxes({ mailbox("INBOX", "INBOX"), mailbox("Sent", "Sent", QStringLiteral("sent")) });
        account->setJmapAccountId(QStringLiteral("imap-user"));
        CatchUpRig rig(account);
        rig.selection = SidebarSelection::mailbox(account->ref(QStringLiteral("INBOX")));
        backend->serverEmails
            = { envelope("INBOX:3", "INBOX"), envelope("INBOX:2", "INBOX"), envelope("Sent:1", "Sent") };
        run(rig.store->save({ envelope("INBOX:2", "INBOX"), envelope("INBOX:1", "INBOX") }, rig.accountKey()));
        rig.rows = { MessageItem(account->id(), envelope("INBOX:2", "INBOX")),
            MessageItem(account->id(), envelope("INBOX:1", "INBOX")) };

        QVERIFY(run(rig.catchUp->catchUp(account)));
        QCOMPARE(rig.effects.removed, (QList<QSet<QString>> { { "INBOX:1" } }));
        QCOMPARE(rig.cached(), (QSet<QString> { "INBOX:2", "INBOX:3" }));
        QCOMPARE(rig.effects.announced, (QList<QStringList> { { "INBOX:3" } }));
        QCOMPARE(rig.effects.reloads, 1);
        QCOMPARE(rig.effects.syncs, 2); // one after the deletions, one after the page
        const QStringList lines = rig.logLines();
        QVERIFY(lines.contains(QStringLiteral("[sync] INBOX: 2 on server, 2 cached, 1 gone")));
        QVERIFY(lines.contains(QStringLiteral("[sync] imap-user: 1 gone from INBOX")));
        QVERIFY(lines.contains(QStringLiteral("[sync] imap-user: 1 new over IMAP")));

        // Nothing changed on the server: nothing new, nothing gone, no reload.
        rig.rows = { MessageItem(account->id(), envelope("INBOX:3", "INBOX")),
            MessageItem(account->id(), envelope("INBOX:2", "INBOX")) };
        const Effects before = rig.effects;
        QVERIFY(run(rig.catchUp->catchUp(account)));
        QCOMPARE(rig.effects.reloads, before.reloads);
        QCOMPARE(rig.effects.announced, before.announced);
        QCOMPARE(rig.effects.syncs, before.syncs + 1);
    }

    // Passes of one account never overlap: the requests made while a pass runs (push reports one
    // EXPUNGE per message of a large move) share one more pass, and each request returns only once a
    // pass that began after it has ended. A request made when all is done starts a pass of its own.
    void requestsDuringAPassShareOneMore()
    {
        const auto backend = std::make_shared<MemoryBackend>();
        AccountCredentials credentials = jmapCredentials(QStringLiteral("imap-user"));
        credentials.mailProtocol = MailProtocol::imap;
        auto account = std::make_shared<MailAccount>(credentials, [&](const AccountCredentials &) { return backend; });
        account->setMailboxes({ mailbox("INBOX", "INBOX") });
        account->setJmapAccountId(QStringLiteral("imap-user"));
        CatchUpRig rig(account);
        backend->serverEmails = { envelope("INBOX:1", "INBOX") };
        int finished = 0;
        const auto ask = [&]() -> QCoro::Task<> {
            co_await rig.catchUp->catchUp(account);
            ++finished;
        };
        backend->queryGate.isOpen = false;
        ask();
        QTRY_COMPARE(backend->queries, 1);
        for (int i = 0; i < 5; ++i)
            ask();
        QCOMPARE(backend->queries, 1);
        backend->queryGate.open();
        QTRY_COMPARE(finished, 6);
        QCOMPARE(backend->queries, 2);
        QCOMPARE(rig.effects.announced, (QList<QStringList> { { "INBOX:1" } }));

        QVERIFY(run(rig.catchUp->catchUp(account)));
        QCOMPARE(backend->queries, 3);
    }

    // Pushed JMAP states that come while a pass runs make at most one more pass, and none at all when
    // the pass before brought the cache to the newest of them. A whole pass asked for meanwhile probes.
    void pushedStatesDuringAPass()
    {
        JMAPRig rig;
        rig.pass();
        for (const char *id : { "m1", "m2", "m3" })
            rig.mail.add(MailServer::Kind::created, id);
        rig.calls();
        int finished = 0;
        const auto push = [&](QString state) -> QCoro::Task<> {
            co_await rig.catchUp->applyEmailChanges(rig.account, std::move(state));
            ++finished;
        };
        push(QStringLiteral("e1"));
        push(QStringLiteral("e2"));
        push(QStringLiteral("e3"));
        QTRY_COMPARE(finished, 3);
        QCOMPARE(rig.calls(), (QStringList { "Email/changes", "get m1,m2,m3" }));
        QCOMPARE(rig.savedState(), std::optional<QString>(QStringLiteral("e3")));
        QCOMPARE(rig.effects.announced, (QList<QStringList> { { "m1", "m2", "m3" } }));

        rig.mail.add(MailServer::Kind::created, "m4");
        push(QStringLiteral("e4"));
        push(QStringLiteral("e4"));
        const auto whole = [&]() -> QCoro::Task<> {
            co_await rig.catchUp->catchUp(rig.account);
            ++finished;
        };
        whole();
        QTRY_COMPARE(finished, 6);
        QCOMPARE(rig.calls(), (QStringList { "Email/changes", "get m4", "probe" }));
    }

    // The IMAP failure rows: no Inbox; an unreadable page keeps what reconciliation did; an unreadable
    // or capped id list only skips reconciliation.
    void imapFailures()
    {
        const auto backend = std::make_shared<MemoryBackend>();
        AccountCredentials credentials = jmapCredentials(QStringLiteral("imap-user"));
        credentials.mailProtocol = MailProtocol::imap;
        auto account = std::make_shared<MailAccount>(credentials, [&](const AccountCredentials &) { return backend; });
        CatchUpRig rig(account);
        QVERIFY(!run(rig.catchUp->catchUp(account)));
        QVERIFY(rig.logLines().contains(QStringLiteral("[sync] IMAP catch-up skipped: no inbox")));

        account->setMailboxes({ mailbox("INBOX", "INBOX") });
        backend->serverEmails = { envelope("INBOX:1", "INBOX") };
        backend->queryFailure = std::make_exception_ptr(IMAPError::transport(QStringLiteral("link lost")));
        backend->idsFailure = backend->queryFailure;
        QVERIFY(!run(rig.catchUp->catchUp(account)));
        QStringList lines = rig.logLines();
        QVERIFY(lines.contains(QStringLiteral("[sync] INBOX: could not list ids to reconcile")));
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
            [](const QString &l) { return l.startsWith(QStringLiteral("[sync] imap-user: IMAP catch-up failed, ")); }));

        backend->queryFailure = nullptr;
        backend->idsFailure = nullptr;
        for (int i = 0; i < 20000; ++i)
            backend->serverEmails << envelope(QStringLiteral("INBOX:x") + QString::number(i), "INBOX");
        run(rig.store->save({ envelope("INBOX:stale", "INBOX") }, rig.accountKey()));
        QVERIFY(run(rig.catchUp->catchUp(account)));
        QVERIFY(rig.logLines().contains(QStringLiteral("[sync] INBOX: id list was capped, not reconciling")));
        QVERIFY(rig.cached().contains(QStringLiteral("INBOX:stale")));
        QCOMPARE(rig.effects.announced.last().size(), 50); // the whole page is new
    }
};

OSTREL_TEST_GUILESS_MAIN(ChangeCatchUpTest)
#include "tst_changecatchup.moc"
