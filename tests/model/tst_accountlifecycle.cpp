// Adding, changing and removing accounts: the saved list and keyring, the live accounts, the cache
// rows and the sidebar settings kept in step; a rejected sign-in saved with its status; the old back
// end, push stream and IDLE watcher silenced before anything else; the selection repaired.
//
// Run twice: with passwords in memory (AccountLifecycleTest, unit), and against a real GNOME Keyring on a
// private session bus (AccountLifecycleKeyringTest, integration).
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "imap/IMAPPush.h"
#include "jmap/JMAPError.h"
#include "jmap/PushConnection.h"

#include "PrivateKeyring.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QList<Mailbox> serverMailboxes { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
    mailbox(QStringLiteral("dr"), QStringLiteral("Drafts"), QStringLiteral("drafts")),
    mailbox(QStringLiteral("se"), QStringLiteral("Sent"), QStringLiteral("sent")) };

bool hasPassword(const AccountCredentials &account)
{
    return Keychain::get(account.keychainAccount()).has_value();
}

QStringList savedNames(UserDefaults &defaults)
{
    QStringList names;
    for (const AccountCredentials &account : AccountList::load(defaults))
        names << account.username;
    return names;
}

Email cachedEmail(const QString &id, const QString &mailboxId)
{
    Email email(id);
    email.receivedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    email.mailboxIds = QMap<QString, bool> { { mailboxId, true } };
    email.subject = QStringLiteral("hello");
    return email;
}

QCoro::Task<> addTracked(MailModel &model, AccountCredentials credentials, bool &done)
{
    co_await model.addAccount(std::move(credentials));
    done = true;
}

} // namespace

class AccountLifecycleTest : public QObject {
    Q_OBJECT
public:
    explicit AccountLifecycleTest(bool realKeyring = false)
        : realKeyring(realKeyring)
    {
    }

private:
    // Every password goes to the keyring the run names: memory, or the private GNOME Keyring.
    void useBuildKeyring()
    {
        if (realKeyring)
            Keychain::setStore(nullptr);
    }

    const bool realKeyring;

private slots:
    void initTestCase()
    {
        if (realKeyring)
            QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-account-lifecycle-log"));
    }

    void addingTheFirstAccountSelectsAndSaves()
    {
        ModelFixture fixture;
        useBuildKeyring();
        MailModel &model = fixture.make();
        run(model.start());
        QVERIFY(!model.selection());
        QVERIFY(!model.pollTask());

        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"), QStringLiteral("ann-pw"));
        fixture.memoryBackend(ann.id)->serverMailboxes = serverMailboxes;
        run(model.addAccount(ann));
        // What a start-up with the account would have started: polling, the badge, the activity.
        QVERIFY(model.pollTask() && !model.pollTask()->token().stop_requested());
        QVERIFY(fixture.activity.token());
        QVERIFY(fixture.badge.updates >= 1);

        QCOMPARE(savedNames(*fixture.defaults), QStringList { QStringLiteral("ann") });
        QCOMPARE(Keychain::get(ann.keychainAccount()), std::optional<QString>(QStringLiteral("ann-pw")));
        QCOMPARE(model.accounts().size(), 1);
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(account->ref(QStringLiteral("in")))));
        // The connection seeded the account's favourites.
        QCOMPARE(fixture.preferences.favorites().size(), 3);

        // A second account keeps the first one's selected mailbox.
        const AccountCredentials ben = jmapCredentials(QStringLiteral("ben"));
        fixture.memoryBackend(ben.id)->serverMailboxes = serverMailboxes;
        run(model.addAccount(ben));
        QCOMPARE(model.accounts().size(), 2);
        QCOMPARE(savedNames(*fixture.defaults), (QStringList { QStringLiteral("ann"), QStringLiteral("ben") }));
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(account->ref(QStringLiteral("in")))));
        QVERIFY(!model.errorMessage());
    }

    // A connection that fails still leaves the account saved and listed with the reason.
    void failedFirstConnectionIsSavedWithItsStatus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("alerts");
        QTest::newRow("rejected sign-in") << "notAuthorized"
                                          << "Sign-in rejected" << true;
        QTest::newRow("no network") << "transport"
                                    << "Offline" << false;
        QTest::newRow("IMAP login refused") << "imapRefused"
                                            << "" << false;
    }
    void failedFirstConnectionIsSavedWithItsStatus()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(bool, alerts);
        ModelFixture fixture;
        useBuildKeyring();
        MailModel &model = fixture.make();
        run(model.start());

        AccountCredentials eve = jmapCredentials(QStringLiteral("eve"), QStringLiteral("wrong"));
        eve.displayName = QStringLiteral("Eve at work");
        std::exception_ptr failure;
        if (kind == u"notAuthorized")
            failure = std::make_exception_ptr(JMAPError::notAuthorized());
        else if (kind == u"transport")
            failure = std::make_exception_ptr(JMAPError::transport(QStringLiteral("Connection refused")));
        else
            failure = std::make_exception_ptr(IMAPError::refused(QStringLiteral("LOGIN failed")));
        fixture.memoryBackend(eve.id)->sessionFailure = failure;
        run(model.addAccount(eve));

        QCOMPARE(savedNames(*fixture.defaults), QStringList { QStringLiteral("eve") });
        QVERIFY(hasPassword(eve));
        QCOMPARE(model.accounts().size(), 1);
        const QString shown = status.isEmpty() ? ostrel::errorMessage(failure) : status;
        QCOMPARE(model.accounts().first()->status().label(), shown);
        if (alerts)
            QCOMPARE(model.errorMessage(),
                std::optional<QString>(QStringLiteral("Eve at work: ") + ostrel::errorMessage(failure)));
        else
            QVERIFY(!model.errorMessage());
    }

    // Changing an account silences the old back end, its push stream and its IDLE watcher before the
    // new settings connect; the saved entry is replaced in place.
    void updateStopsTheOldAccountFirst()
    {
        ModelFixture fixture;
        useBuildKeyring();
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"), QStringLiteral("old-pw"));
        const AccountCredentials ben = jmapCredentials(QStringLiteral("ben"));
        fixture.saveAccounts({ ann, ben });
        const auto oldBackend = fixture.memoryBackend(ann.id);
        oldBackend->serverMailboxes = serverMailboxes;
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(oldBackend->sessions, 1);

        // A running push stream and IDLE watcher, both aimed at a port nobody listens on.
        account->push()->start(QUrl(QStringLiteral("http://127.0.0.1:9/events")), QStringLiteral("Basic eA=="));
        QVERIFY(account->push()->isRunning());
        const auto watcher
            = IMAPPush::create(IMAPConfiguration { QStringLiteral("127.0.0.1"), 9, TLSSecurity::plaintext },
                QStringLiteral("ann"), QStringLiteral("old-pw"), QStringLiteral("INBOX"), fixture.clock);
        watcher->start();
        account->setIMAPPush(watcher);

        AccountCredentials changed = ann;
        changed.displayName = QStringLiteral("Ann");
        changed.password = QStringLiteral("new-pw");
        const auto newBackend = fixture.memoryBackend(ann.id);
        newBackend->serverMailboxes = serverMailboxes;
        newBackend->sessionGate.isOpen = false;
        bool done = false;
        [](MailModel &model, MailModel::AccountPointer account, AccountCredentials changed,
            bool &done) -> QCoro::Task<> {
            co_await model.updateAccount(account, changed);
            done = true;
        }(model, account, changed, done);
        QVERIFY(ModelFixture::waitFor([&] { return newBackend->sessions == 1; }));
        // While the new session opens, nothing of the old settings runs any more.
        QCOMPARE(oldBackend->closes, 1);
        QVERIFY(!account->push()->isRunning());
        QVERIFY(!watcher->isStarted());
        QVERIFY(!account->imapPush());
        QCOMPARE(account->backend(), std::shared_ptr<MailBackend>(newBackend));
        QVERIFY(!account->jmapAccountId());
        newBackend->sessionGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return done; }));

        QCOMPARE(account->label(), QStringLiteral("Ann"));
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        const QList<AccountCredentials> saved = AccountList::load(*fixture.defaults);
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.first().displayName, QStringLiteral("Ann"));
        QCOMPARE(saved.first().password, QStringLiteral("new-pw"));
        QCOMPARE(oldBackend->sessions, 1);

        // Settings whose id the saved list lacks are appended.
        AccountList::save({ ben }, *fixture.defaults);
        run(model.updateAccount(account, changed));
        QCOMPARE(savedNames(*fixture.defaults), (QStringList { QStringLiteral("ben"), QStringLiteral("ann") }));
    }

    void removalPurgesTheAccount()
    {
        ModelFixture fixture;
        useBuildKeyring();
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"), QStringLiteral("ann-pw"));
        const AccountCredentials ben = jmapCredentials(QStringLiteral("ben"), QStringLiteral("ben-pw"));
        fixture.saveAccounts({ ann, ben });
        const auto annBackend = fixture.memoryBackend(ann.id);
        annBackend->serverMailboxes = serverMailboxes;
        const auto benBackend = fixture.memoryBackend(ben.id);
        benBackend->serverMailboxes = serverMailboxes;
        // The list's reloads reconcile the cache with the server: ben's server holds what ben caches.
        benBackend->serverEmails = { cachedEmail(QStringLiteral("m1"), QStringLiteral("in")) };
        MailModel &model = fixture.make();
        run(model.start());
        const auto annAccount = model.accounts().at(0);
        const auto benAccount = model.accounts().at(1);
        MailStore &store = *model.store();
        const QString annId = uuidText(ann.id);
        const QString benId = uuidText(ben.id);
        run(store.save(QList<Email> { cachedEmail(QStringLiteral("m1"), QStringLiteral("in")),
                           cachedEmail(QStringLiteral("m2"), QStringLiteral("dr")) },
            annId));
        run(store.save(QList<Email> { cachedEmail(QStringLiteral("m1"), QStringLiteral("in")) }, benId));
        run(store.setState(QStringLiteral("state.email.") + annId, QStringLiteral("s1")));
        run(store.setState(QStringLiteral("offline.window.") + annId, QStringLiteral("oneMonth")));
        model.setSelection(SidebarSelection::mailbox(annAccount->ref(QStringLiteral("in"))));
        fixture.preferences.setDefaultSendAccountId(ann.id);
        QCOMPARE(fixture.preferences.favorites().size(), 6);

        run(model.removeAccount(annAccount));

        QCOMPARE(annBackend->closes, 1);
        QCOMPARE(savedNames(*fixture.defaults), QStringList { QStringLiteral("ben") });
        QVERIFY(!hasPassword(ann));
        QVERIFY(hasPassword(ben));
        QCOMPARE(model.accounts(), QList<MailModel::AccountPointer> { benAccount });
        QVERIFY(run(store.mailboxes(annId)).isEmpty());
        QVERIFY(run(store.cachedIds(annId)).isEmpty());
        QVERIFY(run(store.emailIds(annId, QStringLiteral("in"))).isEmpty());
        // Its state keys stay; the other account's rows are untouched.
        QCOMPARE(
            run(store.state(QStringLiteral("state.email.") + annId)), std::optional<QString>(QStringLiteral("s1")));
        QCOMPARE(run(store.state(QStringLiteral("offline.window.") + annId)),
            std::optional<QString>(QStringLiteral("oneMonth")));
        QCOMPARE(run(store.cachedIds(benId)), QSet<QString> { QStringLiteral("m1") });
        QCOMPARE(run(store.mailboxes(benId)).size(), serverMailboxes.size());
        // The sidebar forgets it, and the selection moves to what remains.
        QCOMPARE(fixture.preferences.favorites().size(), 3);
        for (const MailboxRef &ref : fixture.preferences.favorites())
            QCOMPARE(ref.accountId, ben.id);
        QVERIFY(!fixture.preferences.seededAccounts().contains(ann.id));
        QVERIFY(!fixture.preferences.defaultSendAccountId());
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(benAccount->ref(QStringLiteral("in")))));

        // The last account leaves nothing behind.
        run(model.removeAccount(benAccount));
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(AccountList::load(*fixture.defaults).isEmpty());
        QVERIFY(!model.selection());
        QVERIFY(!hasPassword(ben));
        QVERIFY(!model.errorMessage());
    }

    // Removed while its first connection still waits for the server: what the connection brings back
    // afterwards is dropped, so no mailbox, favourite or mark of the account comes back.
    void removalWhileConnectingLeavesNothing()
    {
        ModelFixture fixture;
        useBuildKeyring();
        MailModel &model = fixture.make();
        run(model.start());
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"), QStringLiteral("ann-pw"));
        const auto backend = fixture.memoryBackend(ann.id);
        backend->serverMailboxes = serverMailboxes;
        backend->sessionGate.isOpen = false;
        bool added = false;
        auto adding = addTracked(model, ann, added);
        QVERIFY(ModelFixture::waitFor([&] { return backend->sessions == 1; }));
        run(model.removeAccount(model.accounts().first()));
        backend->sessionGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return added; }));

        QVERIFY(model.accounts().isEmpty());
        QCOMPARE(backend->listings, 0);
        QVERIFY(run(model.store()->mailboxes(uuidText(ann.id))).isEmpty());
        QVERIFY(fixture.preferences.favorites().isEmpty());
        QVERIFY(!fixture.preferences.seededAccounts().contains(ann.id));
        QVERIFY(AccountList::load(*fixture.defaults).isEmpty());
        QVERIFY(!model.selection());
    }

    // Results that come back after their account was removed are dropped where they would be written:
    // a page of the all-inboxes list and a message read from the server leave no row in the cache, and
    // the page joins no list.
    void lateResultsOfARemovedAccountLeaveNothing()
    {
        ModelFixture fixture;
        useBuildKeyring();
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"), QStringLiteral("ann-pw"));
        const AccountCredentials ben = jmapCredentials(QStringLiteral("ben"), QStringLiteral("ben-pw"));
        fixture.saveAccounts({ ann, ben });
        const auto annBackend = fixture.memoryBackend(ann.id);
        annBackend->serverMailboxes = serverMailboxes;
        // One message in the Inbox (the list's page), one in Drafts (read on its own).
        annBackend->serverEmails = { cachedEmail(QStringLiteral("a1"), QStringLiteral("in")),
            cachedEmail(QStringLiteral("a2"), QStringLiteral("dr")) };
        annBackend->servesBodies = true;
        const auto benBackend = fixture.memoryBackend(ben.id);
        benBackend->serverMailboxes = serverMailboxes;
        benBackend->serverEmails = { cachedEmail(QStringLiteral("b1"), QStringLiteral("in")) };
        MailModel &model = fixture.make();
        run(model.start());
        QVERIFY(settleList(model));
        const auto annAccount = model.accounts().at(0);
        QCOMPARE(annAccount->id(), ann.id);
        const QString annId = uuidText(ann.id);
        MailStore &store = *model.store();

        // Both answers are held at ann's server while ann is removed.
        annBackend->queryGate.isOpen = false;
        annBackend->bodyGate.isOpen = false;
        const int asked = annBackend->queries;
        model.setSelection(SidebarSelection::allMailboxes());
        model.reloadList();
        QVERIFY(ModelFixture::waitFor([&] { return annBackend->queries > asked; }));
        bool read = false;
        std::optional<MessageItem> message;
        // Kept in a variable: the running task reads its captures from the lambda.
        const auto readLate = [&]() -> QCoro::Task<> {
            message = co_await model.loadMessage(MessageRef { ann.id, QStringLiteral("a2") });
            read = true;
        };
        auto reading = readLate();
        run(model.removeAccount(annAccount));
        QVERIFY(run(store.cachedIds(annId)).isEmpty());

        annBackend->queryGate.open();
        annBackend->bodyGate.open();
        QVERIFY(ModelFixture::waitFor([&] { return read; }));
        QVERIFY(settleList(model));
        QVERIFY(run(store.cachedIds(annId)).isEmpty());
        QVERIFY(run(store.mailboxes(annId)).isEmpty());
        QVERIFY(!message);
        QCOMPARE(model.messages().size(), 1);
        QCOMPARE(model.messages().first().accountId, ben.id);
    }

    void removalKeepsASharedPasswordAndAllMailboxes()
    {
        ModelFixture fixture;
        useBuildKeyring();
        // Two accounts of the same user on the same server share one keyring item.
        const AccountCredentials first = jmapCredentials(QStringLiteral("sam"), QStringLiteral("sam-pw"));
        const AccountCredentials second = jmapCredentials(QStringLiteral("sam"), QStringLiteral("sam-pw"));
        const AccountCredentials third = jmapCredentials(QStringLiteral("tom"), QStringLiteral("tom-pw"));
        fixture.saveAccounts({ first, second, third });
        for (const AccountCredentials &each : { first, second, third })
            fixture.memoryBackend(each.id)->serverMailboxes = serverMailboxes;
        MailModel &model = fixture.make();
        run(model.start());
        QCOMPARE(model.selection(), std::optional(SidebarSelection::allMailboxes()));

        run(model.removeAccount(model.accounts().first()));
        QVERIFY(hasPassword(second));
        QCOMPARE(model.accounts().size(), 2);
        QCOMPARE(model.selection(), std::optional(SidebarSelection::allMailboxes()));
        QCOMPARE(AccountList::load(*fixture.defaults).first().password, QStringLiteral("sam-pw"));

        run(model.removeAccount(model.accounts().first()));
        QVERIFY(!hasPassword(second));
        QVERIFY(hasPassword(third));
    }

    // A keyring that takes no password: the list is saved all the same, the model says why and the
    // failure never leaves the operation.
    void keyringRefusalIsReported()
    {
        ModelFixture fixture;
        auto secrets = std::make_shared<MemorySecretStore>();
        Keychain::setStore(secrets);
        MailModel &model = fixture.make();
        run(model.start());
        secrets->setFailure(QStringLiteral("The keyring is locked"));

        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"), QStringLiteral("ann-pw"));
        run(model.addAccount(ann));
        QCOMPARE(savedNames(*fixture.defaults), QStringList { QStringLiteral("ann") });
        QCOMPARE(model.accounts().size(), 1);
        QVERIFY(model.errorMessage());
        QVERIFY2(
            model.errorMessage()->contains(QStringLiteral("The keyring is locked")), qPrintable(*model.errorMessage()));

        model.setErrorMessage(std::nullopt);
        run(model.updateAccount(model.accounts().first(), ann));
        QVERIFY(model.errorMessage());

        model.setErrorMessage(std::nullopt);
        run(model.removeAccount(model.accounts().first()));
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(AccountList::load(*fixture.defaults).isEmpty());
    }
};

// The same tests against the real keyring.
class AccountLifecycleKeyringTest : public AccountLifecycleTest {
    Q_OBJECT
public:
    AccountLifecycleKeyringTest()
        : AccountLifecycleTest(true)
    {
    }
};

static int runAccountLifecycleKeyringTest(int argc, char **argv)
{
    if (!testing::inPrivateKeyringSession())
        return testing::runInPrivateKeyringSession(argc, argv);
    QCoreApplication app(argc, argv);
    AccountLifecycleKeyringTest test;
    return QTest::qExec(&test, argc, argv);
}

OSTREL_TEST_GUILESS_MAIN(AccountLifecycleTest)
OSTREL_TEST_ENTRY(AccountLifecycleKeyringTest, runAccountLifecycleKeyringTest)
#include "tst_accountlifecycle.moc"
