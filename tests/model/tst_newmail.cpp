// New mail through the model: the announcement (banners, the one sound, the new-messages notice and
// the badge), manual refreshes and their account statuses, and the polling interval with push down on
// one of two accounts. Back ends in memory, a recording presenter and sound player, a manual clock.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "jmap/JMAPError.h"

#include <QtTest/QSignalSpy>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

Email message(const QString &id, const QString &mailbox = QStringLiteral("inbox"), bool seen = false)
{
    Email email;
    email.id = id;
    email.mailboxIds = JMAPSet { { mailbox, true } };
    email.keywords = JMAPSet { { QStringLiteral("$seen"), seen } };
    email.from
        = QList<EmailAddress> { EmailAddress { QStringLiteral("Ann Example"), QStringLiteral("ann@example.org") } };
    email.subject = QStringLiteral("Hello ") + id;
    email.preview = QStringLiteral("Preview ") + id;
    return email;
}

QList<Mailbox> standardMailboxes()
{
    return { mailbox("inbox", "Inbox", QStringLiteral("inbox"), 4), mailbox("news", "News", std::nullopt, 2) };
}

// One started model with one JMAP account over a back end in memory.
struct NewMailRig {
    ModelFixture fixture;
    std::shared_ptr<MemoryBackend> backend;
    MailModel *model = nullptr;
    std::shared_ptr<MailAccount> account;

    explicit NewMailRig(const QString &scope = QStringLiteral("inboxOnly"))
    {
        fixture.preferences.setNotificationScope(*MailboxScope::fromRawValue(scope));
        backend = fixture.saveAccount(jmapCredentials(QStringLiteral("ann")), standardMailboxes());
        model = &fixture.make();
        run(model->start());
        account = model->accounts().first();
    }
    QStringList ids(const QList<Email> &emails) const
    {
        QStringList result;
        for (const Email &email : emails)
            result << email.id;
        return result;
    }
    QStringList notifyLines()
    {
        QStringList lines = fixture.logLines();
        lines.removeIf([](const QString &line) { return !line.startsWith(QStringLiteral("[notify] ")); });
        return lines;
    }
};

} // namespace

class NewMailTest : public QObject {
    Q_OBJECT
private slots:
    // Seven new unread messages: the first five are read and announced, then one sound (the Inbox's),
    // one new-messages notice and the badge.
    void sevenNewUnreadGiveFiveBanners()
    {
        NewMailRig rig;
        for (int i = 1; i <= 7; ++i)
            rig.backend->serverEmails << message(QStringLiteral("m") + QString::number(i));
        QSignalSpy notices(rig.model, &MailModel::newMessages);
        const int badgeUpdates = rig.fixture.badge.updates;
        run(rig.model->announce(rig.account, rig.ids(rig.backend->serverEmails)));

        QCOMPARE(rig.backend->envelopeRequests, (QList<QStringList> { { "m1", "m2", "m3", "m4", "m5" } }));
        QCOMPARE(rig.fixture.presenter.banners.size(), 5);
        const MemoryPresenter::Banner &first = rig.fixture.presenter.banners.first();
        QCOMPARE(first.title, QStringLiteral("Ann Example"));
        QCOMPARE(first.subtitle, QStringLiteral("Hello m1"));
        QCOMPARE(first.body, QStringLiteral("Preview m1"));
        QCOMPARE(first.ref, std::optional<MessageRef>(MessageRef { rig.account->id(), QStringLiteral("m1") }));
        QCOMPARE(
            rig.fixture.sounds.played, QList<std::optional<MailboxRef>> { rig.account->ref(QStringLiteral("inbox")) });
        QCOMPARE(notices.size(), 1);
        QCOMPARE(rig.fixture.badge.updates, badgeUpdates + 1);
        QCOMPARE(rig.notifyLines(), QStringList { "[notify] 5 fetched, 5 unread, scope inbox only, announced true" });
    }

    // Nothing to announce: no banner, sound, notice or badge update; the summary ends with "false".
    // With every mailbox in scope a message filed elsewhere is announced, with the Inbox's sound.
    void whatIsAnnounced_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QStringList>("unread"); // of m1..m7; the rest are read
        QTest::addColumn<QString>("mailbox"); // where they were filed
        QTest::addColumn<int>("banners");
        QTest::addColumn<QString>("summary");
        QTest::newRow("only the sixth unread") << "inboxOnly" << QStringList { "m6" } << "inbox" << 0
                                               << "5 fetched, 0 unread, scope inbox only, announced false";
        QTest::newRow("all read") << "inboxOnly" << QStringList {} << "inbox" << 0
                                  << "5 fetched, 0 unread, scope inbox only, announced false";
        QTest::newRow("filed elsewhere, inbox only") << "inboxOnly" << QStringList { "m2" } << "news" << 0
                                                     << "5 fetched, 1 unread, scope inbox only, announced false";
        QTest::newRow("filed elsewhere, every mailbox") << "allMailboxes" << QStringList { "m2" } << "news" << 1
                                                        << "5 fetched, 1 unread, scope all mailboxes, announced true";
    }
    void whatIsAnnounced()
    {
        QFETCH(QString, scope);
        QFETCH(QStringList, unread);
        QFETCH(QString, mailbox);
        QFETCH(int, banners);
        QFETCH(QString, summary);
        NewMailRig rig(scope);
        for (int i = 1; i <= 7; ++i) {
            const QString id = QStringLiteral("m") + QString::number(i);
            rig.backend->serverEmails << message(id, mailbox, !unread.contains(id));
        }
        QSignalSpy notices(rig.model, &MailModel::newMessages);
        const int badgeUpdates = rig.fixture.badge.updates;
        run(rig.model->announce(rig.account, rig.ids(rig.backend->serverEmails)));
        QCOMPARE(rig.fixture.presenter.banners.size(), banners);
        QCOMPARE(rig.fixture.sounds.played.size(), banners ? 1 : 0);
        if (banners)
            QCOMPARE(rig.fixture.sounds.played.first(), std::optional(rig.account->ref(QStringLiteral("inbox"))));
        QCOMPARE(notices.size(), banners ? 1 : 0);
        QCOMPARE(rig.fixture.badge.updates, badgeUpdates + (banners ? 1 : 0));
        QCOMPARE(rig.notifyLines(), QStringList { QStringLiteral("[notify] ") + summary });
    }

    void bannerTexts_data()
    {
        QTest::addColumn<Email>("email");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("body");
        Email spaces = message("a");
        spaces.from = QList<EmailAddress> { EmailAddress { QStringLiteral(" \t "), QStringLiteral("a@example.org") } };
        spaces.subject = QStringLiteral(" \n \r\n ");
        spaces.preview.reset();
        QTest::newRow("blank name and subject") << spaces << "a@example.org"
                                                << "(No Subject)"
                                                << "";
        Email sender = message("b");
        sender.from = QList<EmailAddress> {};
        sender.sender = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("b@example.org") } };
        sender.subject = QStringLiteral("  Trimmed  ");
        QTest::newRow("empty From, Sender used") << sender << "b@example.org"
                                                 << "Trimmed"
                                                 << "Preview b";
        Email nobody = message("c");
        nobody.from.reset();
        nobody.subject.reset();
        QTest::newRow("no address") << nobody << "New Message"
                                    << "(No Subject)"
                                    << "Preview c";
    }
    void bannerTexts()
    {
        QFETCH(Email, email);
        NewMailRig rig;
        rig.backend->serverEmails = { email };
        run(rig.model->announce(rig.account, { email.id }));
        QCOMPARE(rig.fixture.presenter.banners.size(), 1);
        QTEST(rig.fixture.presenter.banners.first().title, "title");
        QTEST(rig.fixture.presenter.banners.first().subtitle, "subtitle");
        QTEST(rig.fixture.presenter.banners.first().body, "body");
    }

    // Envelopes that cannot be read, or an account without an Inbox: the unreadable line, nothing else.
    // An empty list logs nothing.
    void unreadable()
    {
        NewMailRig rig;
        rig.backend->envelopeFailure = std::make_exception_ptr(JMAPError::transport(QStringLiteral("gone")));
        run(rig.model->announce(rig.account, { "m1", "m2", "m3" }));
        run(rig.model->announce(rig.account, {}));
        rig.account->setMailboxes({ mailbox("news", "News") });
        run(rig.model->announce(rig.account, { "m1" }));
        QCOMPARE(rig.notifyLines(),
            (QStringList { "[notify] could not read the 3 new message(s) to announce",
                "[notify] could not read the 1 new message(s) to announce" }));
        QVERIFY(rig.fixture.presenter.banners.isEmpty() && rig.fixture.sounds.played.isEmpty());
    }

    // Get New Mail: each account syncing while its steps run, online when its server answered; an
    // account whose server cannot be reached keeps showing its failure; the list reloads at the end.
    void refreshSetsOnlineOnlyWhenReached()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const AccountCredentials bob = jmapCredentials(QStringLiteral("bob"));
        fixture.saveAccounts({ ann, bob });
        fixture.memoryBackend(ann.id)->serverMailboxes = standardMailboxes();
        const auto bobServer = fixture.memoryBackend(bob.id);
        bobServer->serverMailboxes = standardMailboxes();
        MailModel &model = fixture.make();
        run(model.start());
        const auto annAccount = model.accounts().at(0);
        const auto bobAccount = model.accounts().at(1);
        QCOMPARE(bobAccount->status(), MailAccount::Status::online());

        bobServer->listFailure = std::make_exception_ptr(JMAPError::transport(QStringLiteral("unreachable")));
        bobServer->queryFailure = bobServer->listFailure; // the list's reload cannot reach it either
        QList<MailAccount::Status> seen;
        QObject::connect(annAccount.get(), &MailAccount::changed, annAccount.get(), [&](MailAccount::Property p) {
            if (p == MailAccount::Property::status)
                seen << annAccount->status();
        });
        annAccount->setStatus(MailAccount::Status::offline(QStringLiteral("Offline")));
        seen.clear();
        run(model.refresh());
        QCOMPARE(seen, (QList<MailAccount::Status> { MailAccount::Status::syncing(), MailAccount::Status::online() }));
        QCOMPARE(bobAccount->status().kind(), MailAccount::Status::Case::offline);

        // Synchronize on an account without a session opens one first: a refusal shows in its status,
        // and once the server lets it in the account is online again.
        const auto annServer = std::dynamic_pointer_cast<MemoryBackend>(annAccount->backend());
        annAccount->setJmapAccountId(std::nullopt);
        annServer->sessionFailure = std::make_exception_ptr(JMAPError::notAuthorized());
        const int sessions = annServer->sessions;
        run(model.refresh(annAccount));
        QCOMPARE(annServer->sessions, sessions + 1);
        QCOMPARE(annAccount->status(), MailAccount::Status::offline(QStringLiteral("Sign-in rejected")));
        annServer->sessionFailure = nullptr;
        run(model.refresh(annAccount));
        QCOMPARE(annAccount->status(), MailAccount::Status::online());
        QCOMPARE(annAccount->jmapAccountId(), std::optional<QString>(QStringLiteral("A1")));
    }

    // Automatic checking: 300 seconds while every account's push works, 30 once one of two drops;
    // Get New Mail still works with the manual setting, which starts no task.
    void pollingIntervalFollowsPush()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        const AccountCredentials bob = jmapCredentials(QStringLiteral("bob"));
        fixture.saveAccounts({ ann, bob });
        MailModel &model = fixture.make();
        run(model.start());
        for (const auto &account : model.accounts())
            account->setPushConnected(true);
        model.restartPolling();
        QVERIFY(ModelFixture::waitFor([&] { return fixture.clock.requestedSleeps().size() == 2; }));
        QCOMPARE(fixture.clock.requestedSleeps().last(), std::chrono::milliseconds(std::chrono::seconds(300)));

        model.accounts().at(1)->setPushConnected(false);
        fixture.clock.advance(std::chrono::seconds(300));
        QVERIFY(ModelFixture::waitFor([&] { return fixture.clock.requestedSleeps().size() == 3; }));
        QCOMPARE(fixture.clock.requestedSleeps().last(), std::chrono::milliseconds(std::chrono::seconds(30)));

        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        model.restartPolling();
        QVERIFY(ModelFixture::waitFor([&] { return fixture.clock.pendingSleeps() == 0; }));
        const auto before = fixture.clock.requestedSleeps().size();
        const auto backend = std::dynamic_pointer_cast<MemoryBackend>(model.accounts().first()->backend());
        const int listings = backend->listings;
        run(model.refresh());
        QCOMPARE(backend->listings, listings + 1);
        QCOMPARE(fixture.clock.requestedSleeps().size(), before);
    }
};

OSTREL_TEST_GUILESS_MAIN(NewMailTest)
#include "tst_newmail.moc"
