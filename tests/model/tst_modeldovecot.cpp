// The model against the loopback Dovecot: an IMAP account connects, its IDLE watcher reports a
// message that another connection appends, the catch-up fetches it and exactly that message is
// announced. A message deleted while a catch-up reads the Inbox never comes back. A mailbox another
// client makes anew under the same name (another UIDVALIDITY, its UIDs counted again from 1) shows
// its own messages only: no row, body or preview of the old one. After the server was away, the IDLE
// watcher tries again as soon as the command link gets through, and an attempt of it that then fails
// neither shows the account away nor starts a catch-up.
#include "DovecotAccount.h"
#include "ModelTestSupport.h"
#include "TcpRelay.h"
#include "TestMain.h"

#include "core/Uuid.h"
#include "imap/IMAPSession.h"
#include "model/ChangeCatchUp.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// The program's IMAP back end, whose next page of the catch-up's size waits, once the server has
// answered it, until the test opens the gate: the catch-up's read of the Inbox and its save held apart.
class HeldPageBackend final : public IMAPBackend {
public:
    using IMAPBackend::IMAPBackend;
    bool holdsNext = false;
    bool holding = false;
    Gate gate;

    QCoro::Task<QueryPage> query(std::optional<MailFilter> filter, qint64 position, qint64 limit, bool collapseThreads,
        std::stop_token token = {}) override
    {
        QueryPage page = co_await IMAPBackend::query(std::move(filter), position, limit, collapseThreads, token);
        if (limit == ChangeCatchUp::imapPageSize && std::exchange(holdsNext, false)) {
            holding = true;
            gate.isOpen = false;
            co_await gate.pass();
            holding = false;
        }
        co_return page;
    }
};

// A started model whose IMAP account reaches the loopback Dovecot through a relay that can take the
// server away, its watcher idling. Mail is checked by hand only; the watcher's pauses are the only
// sleeps on the model's clock, which stands still unless the test advances it.
struct AwayRig {
    testing::TcpRelay relay { QStringLiteral("127.0.0.1"), testservers::imapPort };
    ModelFixture fixture;
    MailModel *model = nullptr;
    std::shared_ptr<MailAccount> account;
    qsizetype sleepsBefore = 0; // the sleeps the start asked for

    bool start()
    {
        if (!relay.open())
            return false;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        AccountCredentials bob = testservers::dovecotAccount(QStringLiteral("bob"));
        bob.imapPort = relay.port();
        fixture.saveAccounts({ bob });
        model = &fixture.make();
        run(model->start());
        account = model->accounts().first();
        if (!ModelFixture::waitFor([&] { return account->pushStatus() == u"idling"; }) || !settleList(*model))
            return false;
        sleepsBefore = fixture.clock.requestedSleeps().size();
        return true;
    }
    bool away() const { return account->status().kind() == MailAccount::Status::Case::offline; }
    // The watcher waits out its pause number `count` (from 1), and nothing else waits on the clock.
    bool pausing(int count)
    {
        return ModelFixture::waitFor([&] {
            return !account->pushConnected() && fixture.clock.pendingSleeps() == 1
                && fixture.clock.requestedSleeps().size() == sleepsBefore + count;
        });
    }
    // The server goes away: the watcher's link drops, and its next attempt, after its pause, finds the
    // server gone and shows the account away. Its pause has grown to 8 seconds.
    bool takeAway()
    {
        relay.close();
        if (!pausing(1))
            return false;
        fixture.clock.advance(fixture.clock.requestedSleeps().last());
        return ModelFixture::waitFor([&] { return away(); }) && pausing(2);
    }
    quint64 catchUps() const { return model->changeCatchUp().passesBegun(account->id()); }
};

// Until what the model has queued so far has run.
bool queuedWorkDone()
{
    bool done = false;
    QTimer::singleShot(0, [&done] { done = true; });
    return ModelFixture::waitFor([&done] { return done; });
}

} // namespace

class ModelDovecotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the test authority is missing"); }

    void appendedMessageReachesIdleAndIsAnnounced()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        const AccountCredentials bob = testservers::dovecotAccount(QStringLiteral("bob"));
        fixture.saveAccounts({ bob });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus() == u"idling"; }));
        QVERIFY(account->pushConnected());
        // Mail already in the Inbox was new to the empty cache and announced at connection time.
        fixture.presenter.banners.clear();
        const qsizetype sounds = fixture.sounds.played.size();

        const QString subject = QStringLiteral("Pushed ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        testservers::appendToDovecot(bob, { testservers::dovecotMessage(QStringLiteral("bob"), subject) });

        QVERIFY(ModelFixture::waitFor([&] { return !fixture.presenter.banners.isEmpty(); }));
        QCOMPARE(fixture.presenter.banners.size(), 1);
        QCOMPARE(fixture.presenter.banners.first().title, QStringLiteral("Ann"));
        QCOMPARE(fixture.presenter.banners.first().subtitle, subject);
        QCOMPARE(fixture.sounds.played.size(), sounds + 1);
        QVERIFY(fixture.logLines().contains(QStringLiteral("[sync] bob: 1 new over IMAP")));
        QVERIFY(fixture.logLines().contains(QStringLiteral("[push] bob: watching INBOX over IMAP")));
    }

    // A catch-up reads the Inbox's newest page; before it stores the page the user deletes a message
    // listed on it (moved to Trash on the server). The pass stores and lists nothing of that message:
    // it never comes back into the list, and the cache holds no Inbox row of it. A move the server
    // refuses meanwhile leaves the message where it is, and the pass shows it again.
    void messageMovedWhileACatchUpReadsStaysGone()
    {
        ModelFixture fixture;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        const AccountCredentials bob = testservers::dovecotAccount(QStringLiteral("bob"));
        const auto backend = std::make_shared<HeldPageBackend>(bob);
        fixture.backends[bob.id] = backend;
        fixture.saveAccounts({ bob });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus() == u"idling"; }));
        model.setSelection(SidebarSelection::mailbox(account->ref(account->mailbox(MailboxRole::inbox)->id)));
        QVERIFY(settleList(model));
        const QString accountKey = uuidText(bob.id);

        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString deleted = QStringLiteral("Deleted ") + tag, refused = QStringLiteral("Refused ") + tag;
        testservers::appendToDovecot(bob,
            { testservers::dovecotMessage(QStringLiteral("bob"), deleted),
                testservers::dovecotMessage(QStringLiteral("bob"), refused) });
        const auto row = [&](const QString &subject) -> std::optional<MessageItem> {
            for (const MessageItem &item : model.messages())
                if (item.email.subject == std::optional<QString>(subject))
                    return item;
            return std::nullopt;
        };
        QVERIFY(ModelFixture::waitFor([&] { return row(deleted) && row(refused); }));
        const auto settled = [&] {
            return ModelFixture::waitFor([&] { return !model.changeCatchUp().isCatchingUp(bob.id); })
                && settleList(model);
        };
        QVERIFY(settled());
        const MessageItem gone = *row(deleted);
        const MessageItem kept = *row(refused);
        QVERIFY(run(model.store()->existingIds(accountKey, { gone.email.id })).contains(gone.email.id));

        // Holds the next catch-up between its page and its save.
        const auto holdAPass = [&] {
            backend->holdsNext = true;
            model.changeCatchUp().catchUp(account);
            return ModelFixture::waitFor([&] { return backend->holding; }) && model.listLoadsRunning() == 0;
        };
        QVERIFY(holdAPass());
        model.setSelectedMessageIds({ gone.id() });
        run(model.deleteMessages({ gone.id() }));
        QVERIFY(!row(deleted));
        const std::optional<testservers::Delivered> inTrash = testservers::findDelivered(*backend, deleted);
        QVERIFY(inTrash);
        QCOMPARE(inTrash->mailboxId, account->mailbox(MailboxRole::trash)->id);
        bool cameBack = false;
        QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property property) {
            if (property == MailModel::Property::messages && row(deleted))
                cameBack = true;
        });
        backend->gate.open();
        QVERIFY(settled());
        QVERIFY(!cameBack);
        QVERIFY(!row(deleted));
        QVERIFY(run(model.store()->existingIds(accountKey, { gone.email.id })).isEmpty());

        // The server refuses the move: the message stays in the Inbox, and the pass lists it again.
        QVERIFY(holdAPass());
        run(model.move({ kept.id() }, account->ref(QStringLiteral("No such mailbox ") + tag)));
        QVERIFY(row(refused));
        backend->gate.open();
        QVERIFY(settled());
        QVERIFY(ModelFixture::waitFor([&] { return row(refused).has_value(); }));
        QVERIFY(run(model.store()->existingIds(accountKey, { kept.email.id })).contains(kept.email.id));
    }

    void remadeMailboxShowsOnlyItsOwnMessages()
    {
        const AccountCredentials bob = testservers::dovecotAccount(QStringLiteral("bob"));
        const QString box = QStringLiteral("Remade ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        const auto text = [](const QString &subject, const QString &body) {
            return "From: Ann <ann@localhost>\r\nTo: bob@localhost\r\nSubject: " + subject.toUtf8()
                + "\r\nDate: Mon, 12 Jan 2026 10:00:00 +0000\r\nMessage-ID: <"
                + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
                + "@localhost>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body.toUtf8() + "\r\n";
        };
        IMAPBackend other(bob);
        run(other.openSession());
        run(other.createMailbox(box, std::nullopt));
        for (int i = 1; i <= 3; ++i)
            run(other.session().append(
                text(QStringLiteral("Old %1").arg(i), QStringLiteral("The old text number %1.").arg(i)), box, {}));

        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.saveAccounts({ bob });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QVERIFY(ModelFixture::waitFor([&] { return account->isConnected() && account->mailbox(box); }));
        const QString accountKey = uuidText(bob.id);
        const auto shownSubjects = [&] {
            QStringList list;
            for (const MessageItem &row : model.messages())
                list << row.email.subject.value_or(QString());
            return list;
        };
        // As the list does on a click: the row selected, then opened; true once its body shows.
        const auto open = [&](const MessageItem &row) {
            const QString id = row.id();
            model.setSelectedMessageIds({ id });
            model.openSelectedMessage();
            return ModelFixture::waitFor([&] {
                return !model.isLoadingMessage() && model.openedMessage() && model.openedMessage()->id() == id
                    && model.openedMessage()->email.plainTextBody();
            });
        };

        // The list of the mailbox, and its oldest message (UID 1) opened: its body and preview are cached.
        model.setSelection(SidebarSelection::mailbox(account->ref(box)));
        QVERIFY(ModelFixture::waitFor([&] { return model.totalInMailbox().has_value(); }));
        QVERIFY(settleList(model));
        QCOMPARE(shownSubjects(),
            (QStringList { QStringLiteral("Old 3"), QStringLiteral("Old 2"), QStringLiteral("Old 1") }));
        QVERIFY(open(model.messages().last()));
        QCOMPARE(model.openedMessage()->email.id, IMAPSession::identifier(box, 1));
        QVERIFY(model.openedMessage()->email.plainTextBody()->contains(QStringLiteral("old text number 1")));
        QVERIFY(run(model.store()->body(accountKey, IMAPSession::identifier(box, 1))));
        // The offline download had begun listing the mailbox.
        run(model.store()->setState(OfflineSync::cursorKey(bob.id, box), QStringLiteral("1768212000.0")));
        run(model.store()->setState(OfflineSync::doneKey(bob.id, box), QStringLiteral("1")));

        // The user goes to the Inbox; meanwhile another client deletes the mailbox and makes it anew with
        // one other message: UID 1 names that one now. (Dovecot may fail a client's commands on a
        // mailbox deleted under another session that has it selected.)
        model.setSelection(SidebarSelection::mailbox(account->ref(account->mailbox(MailboxRole::inbox)->id)));
        QVERIFY(settleList(model));
        run(other.deleteMailbox(box, true));
        run(other.createMailbox(box, std::nullopt));
        run(other.session().append(text(QStringLiteral("New 1"), QStringLiteral("The new text.")), box, {}));

        // Back in the mailbox after Get New Mail: the list holds the new message alone, and opening it
        // shows its own text.
        run(model.refresh());
        QVERIFY(settleList(model));
        model.setSelection(SidebarSelection::mailbox(account->ref(box)));
        QVERIFY(ModelFixture::waitFor([&] { return shownSubjects().contains(QStringLiteral("New 1")); }));
        QVERIFY(settleList(model));
        QCOMPARE(shownSubjects(), QStringList { QStringLiteral("New 1") });
        const std::optional<QString> preview = model.messages().first().email.displayPreview();
        QVERIFY2(!preview || !preview->contains(QStringLiteral("old text")), qPrintable(preview.value_or(QString())));
        QVERIFY(open(model.messages().first()));
        QCOMPARE(model.openedMessage()->email.subject, std::optional<QString>(QStringLiteral("New 1")));
        QVERIFY2(model.openedMessage()->email.plainTextBody()->contains(QStringLiteral("The new text.")),
            qPrintable(*model.openedMessage()->email.plainTextBody()));
        // The cache holds nothing of the old mailbox, and its offline listing starts again.
        QStringList cachedSubjects;
        for (const Email &email : run(model.store()->emailsInMailbox(accountKey, box, 100, 0)))
            cachedSubjects << email.subject.value_or(QString());
        QCOMPARE(cachedSubjects, QStringList { QStringLiteral("New 1") });
        QCOMPARE(run(model.store()->cachedIds(accountKey)).values().filter(box + QChar(1)).size(), 1);
        QVERIFY(!run(model.store()->state(OfflineSync::cursorKey(bob.id, box))));
        QVERIFY(!run(model.store()->state(OfflineSync::doneKey(bob.id, box))));
        QCOMPARE(fixture.logLines().filter(box + QStringLiteral(" was made anew")).size(), 1);

        // A cache that remembers no validity for the mailbox (one written before validities were
        // kept) is taken to hold the server's messages: the next start remembers it and drops nothing.
        const QString validity = run(model.store()->state(MailModel::validityKey(bob.id, box))).value_or(QString());
        QVERIFY(!validity.isEmpty());
        run(model.store()->setState(MailModel::validityKey(bob.id, box), std::nullopt));
        fixture.model.reset();
        MailModel &again = fixture.make();
        run(again.start());
        const auto reconnected = again.accounts().first();
        QVERIFY(ModelFixture::waitFor([&] { return reconnected->isConnected() && reconnected->mailbox(box); }));
        again.setSelection(SidebarSelection::mailbox(reconnected->ref(box)));
        QVERIFY(ModelFixture::waitFor([&] { return again.totalInMailbox().has_value(); }));
        QVERIFY(settleList(again));
        QCOMPARE(run(again.store()->state(MailModel::validityKey(bob.id, box))), std::optional<QString>(validity));
        QVERIFY(run(again.store()->body(accountKey, IMAPSession::identifier(box, 1))));
        QCOMPARE(fixture.logLines().filter(box + QStringLiteral(" was made anew")).size(), 1);

        run(other.deleteMailbox(box, true));
        run(other.close());
    }

    // The server is back and the user checks mail: the command link gets through, and the watcher,
    // which would otherwise wait out its pause (the clock stands still here), is idling again within
    // seconds of the account being back.
    void watcherIsBackWithTheCommandLink()
    {
        AwayRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.takeAway());
        QVERIFY(rig.relay.open());
        QElapsedTimer since;
        since.start();
        qint64 accountBack = -1;
        QObject watch;
        QObject::connect(rig.account.get(), &MailAccount::changed, &watch, [&](MailAccount::Property property) {
            if (property == MailAccount::Property::status && accountBack < 0
                && rig.account->status() == MailAccount::Status::online())
                accountBack = since.elapsed();
        });
        run(rig.model->refresh(rig.account));
        QVERIFY(rig.account->isConnected());
        QVERIFY(ModelFixture::waitFor([&] { return rig.account->pushStatus() == u"idling"; }));
        const qint64 pushBack = since.elapsed();
        qInfo() << "account back after" << accountBack << "ms, push after" << pushBack << "ms";
        QVERIFY(accountBack >= 0);
        QVERIFY2(pushBack - accountBack < 5000, qPrintable(QString::number(pushBack - accountBack)));
        QVERIFY(rig.account->pushConnected());
        QCOMPARE(rig.fixture.clock.requestedSleeps().size(), rig.sleepsBefore + 2);
        QVERIFY(!rig.away());
    }

    // The server is back but takes one link only: the command link gets through, and the watcher's
    // attempt that follows at once is refused. The server has just answered, so that attempt shows
    // the account neither away nor back again: no catch-up follows, and a list load finds it online.
    // The watcher waits out its pause, doubled as after any failed attempt.
    void refusedWatcherLeavesTheAccountOnline()
    {
        AwayRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.takeAway());
        const int accepted = rig.relay.accepted();
        QVERIFY(rig.relay.openFor(1));
        run(rig.model->refresh(rig.account));
        QVERIFY(rig.account->isConnected());
        QVERIFY(rig.pausing(3));
        QCOMPARE(rig.relay.accepted(), accepted + 1);
        QCOMPARE(rig.fixture.clock.requestedSleeps().last(), std::chrono::milliseconds(std::chrono::seconds(16)));
        const quint64 catchUps = rig.catchUps();
        QVERIFY(queuedWorkDone());
        QVERIFY(queuedWorkDone());
        QVERIFY(!rig.away());
        const QString inbox = rig.account->mailbox(MailboxRole::inbox)->id;
        const auto other = std::find_if(rig.account->mailboxes().cbegin(), rig.account->mailboxes().cend(),
            [&](const Mailbox &mailbox) { return mailbox.id != inbox; });
        QVERIFY(other != rig.account->mailboxes().cend());
        rig.model->setSelection(SidebarSelection::mailbox(rig.account->ref(other->id)));
        QVERIFY(settleList(*rig.model));
        QVERIFY(queuedWorkDone());
        QVERIFY(!rig.away());
        QCOMPARE(rig.catchUps(), catchUps);
        QCOMPARE(rig.account->pushStatus(), QStringLiteral("reconnecting"));
    }

    // The listing whose own query meets the mailbox made anew stores its page, although the purge of
    // the old ids came after the listing was asked for and the new messages' UIDs repeat the old ones.
    void listingThatMeetsANewValidityStoresItsPage()
    {
        const AccountCredentials bob = testservers::dovecotAccount(QStringLiteral("bob"));
        const QString box = QStringLiteral("Anew ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        IMAPBackend other(bob);
        run(other.openSession());
        run(other.createMailbox(box, std::nullopt));
        QList<QByteArray> old, fresh;
        for (int i = 1; i <= 3; ++i) {
            old << testservers::dovecotMessage(QStringLiteral("bob"), QStringLiteral("Old %1").arg(i));
            fresh << testservers::dovecotMessage(QStringLiteral("bob"), QStringLiteral("New %1").arg(i));
        }
        for (const QByteArray &message : std::as_const(old))
            run(other.session().append(message, box, {}));

        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.saveAccounts({ bob });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QVERIFY(ModelFixture::waitFor([&] { return account->isConnected() && account->mailbox(box); }));
        const QString accountKey = uuidText(bob.id);
        const auto cachedSubjects = [&] {
            QStringList subjects;
            for (const Email &email : run(model.store()->emailsInMailbox(accountKey, box, 100, 0)))
                subjects << email.subject.value_or(QString());
            subjects.sort();
            return subjects;
        };

        model.setSelection(SidebarSelection::mailbox(account->ref(box)));
        QVERIFY(ModelFixture::waitFor([&] { return model.totalInMailbox().has_value(); }));
        QVERIFY(settleList(model));
        QCOMPARE(cachedSubjects(), (QStringList { "Old 1", "Old 2", "Old 3" }));
        model.setSelection(SidebarSelection::mailbox(account->ref(account->mailbox(MailboxRole::inbox)->id)));
        QVERIFY(settleList(model));
        run(other.deleteMailbox(box, true));
        run(other.createMailbox(box, std::nullopt));
        for (const QByteArray &message : std::as_const(fresh))
            run(other.session().append(message, box, {}));

        // Back in the mailbox: its listing is the first to select it, and meets the new validity.
        model.setSelection(SidebarSelection::mailbox(account->ref(box)));
        QVERIFY(ModelFixture::waitFor([&] { return model.messages().size() == 3; }));
        QVERIFY(settleList(model));
        QCOMPARE(fixture.logLines().filter(box + QStringLiteral(" was made anew")).size(), 1);
        QCOMPARE(cachedSubjects(), (QStringList { "New 1", "New 2", "New 3" }));

        run(other.deleteMailbox(box, true));
        run(other.close());
    }
};

OSTREL_TEST_GUILESS_MAIN(ModelDovecotTest)
#include "tst_modeldovecot.moc"
