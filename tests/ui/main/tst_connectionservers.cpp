// The main window's title and status footer against the loopback servers: the unread count of a
// mailbox only partly loaded, the footer of an account whose server offers no push, a server that goes
// away and comes back (said once, in the account's status and the footer, never as an alert), and Get
// New Mail while the first connection is still being made.
#include "DovecotAccount.h"
#include "Screenshots.h"
#include "TcpRelay.h"
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "model/ModelTask.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SidebarModel.h"
#include "ui/main/StatusFooter.h"

#include <QtTest/QtTest>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using namespace ostrel::modeltest;
using std::chrono::seconds;

namespace {

const QString cyrusServer = QStringLiteral("http://127.0.0.1:18080");

QString uniqueTag()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(10);
}

// A shown main window over the fixture's model; showing it starts the model.
struct ShownWindow {
    MailModel &model;
    MainWindow window;
    ShownWindow(MailModel &model, Preferences &preferences)
        : model(model)
        , window(model, preferences)
    {
        window.resize(1100, 700);
        window.show();
    }
    QString footer() const { return window.sidebar()->footer()->text(); }
    // Once the window is on screen and the model's first account has connected.
    bool connected()
    {
        return QTest::qWaitForWindowExposed(&window) && ModelFixture::waitFor([&] {
            return !model.accounts().isEmpty() && model.accounts().first()->isConnected();
        });
    }
    MailModel::AccountPointer account() const { return model.accounts().first(); }
};

// Alerts the model raises from now on.
struct AlertCount {
    int alerts = 0;
    QObject context;
    explicit AlertCount(MailModel &model)
    {
        QObject::connect(&model, &MailModel::changed, &context, [this, &model](MailModel::Property p) {
            if (p == MailModel::Property::errorMessage && model.errorMessage())
                ++alerts;
        });
    }
};

// The account comes to be shown as out of reach, in its status and in the footer under its label.
bool saysUnreachable(const ShownWindow &shown, const MailAccount &account)
{
    if (!ModelFixture::waitFor([&] { return !account.isConnected(); }))
        return false;
    const QString said = account.status().label();
    if (!said.startsWith(QStringLiteral("Cannot reach the server")) || shown.footer() != account.label() + ": " + said) {
        qWarning() << "status:" << said << "footer:" << shown.footer();
        return false;
    }
    return true;
}

// Lets the polling task run one pass: the clock moves on by the automatic interval without push, and
// the pass is over once the loop asks for its next wait (no other sleeper here waits 30 s).
bool pollOnce(ModelFixture &fixture)
{
    const auto passes = [&] { return fixture.clock.requestedSleeps().count(std::chrono::milliseconds(30000)); };
    if (!ModelFixture::waitFor([&] { return passes() > 0; })) // the loop has begun its first wait
        return false;
    const qsizetype before = passes();
    fixture.clock.advance(seconds(30));
    return ModelFixture::waitFor([&] { return passes() > before; });
}

} // namespace

class ConnectionServersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
    }

    // A mailbox of 300 messages, 150 of them unread, of which the list loads one page: the title says
    // 150 unread, as the sidebar and the server do, not the unread rows loaded so far. All Mailboxes
    // says the sum of the accounts' Inbox counts.
    void titleCountsTheWholeMailbox()
    {
        const QString tag = uniqueTag();
        const QString name = QStringLiteral("Counts ") + tag;
        const AccountCredentials carol = testservers::dovecotAccount(QStringLiteral("carol"));
        {
            IMAPBackend other(carol);
            run(other.openSession());
            run(other.createMailbox(name, std::nullopt));
            for (int i = 0; i < 300; ++i) {
                const QByteArray message
                    = testservers::dovecotMessage(QStringLiteral("carol"), QStringLiteral("Count %1 ").arg(i) + tag);
                run(other.session().append(
                    message, name, i % 2 ? QStringList { QStringLiteral("\\Seen") } : QStringList {}));
            }
            run(other.close());
        }
        testservers::appendToDovecot(carol, { testservers::dovecotMessage(QStringLiteral("carol"), tag) });

        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.saveAccounts({ carol });
        MailModel &model = fixture.make();
        ShownWindow shown(model, fixture.preferences);
        QVERIFY(shown.connected());
        const auto account = shown.account();
        std::optional<Mailbox> counted;
        QVERIFY(ModelFixture::waitFor([&] {
            for (const Mailbox &mailbox : account->mailboxes())
                if (mailbox.name == name)
                    counted = mailbox;
            return counted.has_value();
        }));
        QCOMPARE(counted->unreadEmails.value_or(-1), 150);

        // Chosen in the sidebar as the user does: the list holds one page.
        const SidebarModel &sidebar = *shown.window.sidebar()->sidebarModel();
        const QModelIndex row = sidebar.indexOf(SidebarSelection::mailbox(account->ref(counted->id)));
        QVERIFY(row.isValid());
        shown.window.sidebar()->tree()->setCurrentIndex(row);
        QVERIFY(ModelFixture::waitFor([&] { return !model.messages().isEmpty(); }));
        QVERIFY(settleList(model));
        const qsizetype loaded = model.messages().size();
        const auto unreadLoaded = std::count_if(model.messages().cbegin(), model.messages().cend(),
            [](const MessageItem &item) { return item.email.isUnread(); });
        QVERIFY2(loaded < 300 && unreadLoaded < 150, qPrintable(QString::number(loaded)));
        QVERIFY(ModelFixture::waitFor(
            [&] { return shown.window.windowTitle() == name + QStringLiteral(" — 150 unread"); }));
        test::saveScreenshot(&shown.window, QStringLiteral("main-window-title-count"));

        // All Mailboxes: the Inbox counts of the accounts, summed.
        model.setSelection(SidebarSelection::allMailboxes());
        QVERIFY(settleList(model));
        const qint64 inboxUnread = account->unreadInbox();
        QVERIFY(inboxUnread >= 1);
        QVERIFY(ModelFixture::waitFor([&] {
            return shown.window.windowTitle()
                == QStringLiteral("All Mailboxes — ") + QString::number(inboxUnread) + QStringLiteral(" unread");
        }));
    }

    // Cyrus answers the event source with "204 No Content": no push, so new mail is found by polling,
    // and the footer says so and how often.
    void footerSaysMailIsCheckedByPolling()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        AccountCredentials alice = jmapCredentials(QStringLiteral("alice"), QStringLiteral("alicepw"), cyrusServer);
        alice.displayName = QStringLiteral("Cyrus");
        fixture.saveAccounts({ alice });
        MailModel &model = fixture.make();
        ShownWindow shown(model, fixture.preferences);
        QVERIFY(shown.connected());
        const auto account = shown.account();
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus().startsWith(QStringLiteral("failed")); }));
        QVERIFY(!account->pushConnected());
        QVERIFY(ModelFixture::waitFor(
            [&] { return shown.footer() == QStringLiteral("Connected · new mail checked every 30 s"); }));
        test::saveScreenshot(&shown.window, QStringLiteral("main-window-polling-footer"));

        // The footer follows the setting.
        fixture.preferences.setCheckInterval(MailCheckInterval::every15);
        QCOMPARE(shown.footer(), QStringLiteral("Connected · new mail checked every 15 min"));
    }

    // A JMAP account whose server goes away (connections refused): the first attempt that fails (a poll,
    // or the event stream trying again) says so in the account's status and the footer; later polls and
    // attempts say nothing more and raise no alert; once the server is back a poll shows the account
    // connected again.
    void lostJMAPServerIsSaidOnce()
    {
        testing::TcpRelay relay(QStringLiteral("127.0.0.1"), 18080);
        QVERIFY(relay.open());
        ModelFixture fixture;
        fixture.realBackends = true;
        AccountCredentials alice = jmapCredentials(QStringLiteral("alice"), QStringLiteral("alicepw"),
            QStringLiteral("http://127.0.0.1:") + QString::number(relay.port()));
        alice.displayName = QStringLiteral("Cyrus");
        fixture.saveAccounts({ alice });
        MailModel &model = fixture.make();
        ShownWindow shown(model, fixture.preferences);
        QVERIFY(shown.connected());
        const auto account = shown.account();
        QVERIFY(ModelFixture::waitFor([&] { return shown.footer().startsWith(QStringLiteral("Connected")); }));
        const AlertCount count(model);
        QStringList offline; // each time the account was shown offline, what it said
        connect(account.get(), &MailAccount::changed, this, [&](MailAccount::Property p) {
            if (p == MailAccount::Property::status && account->status().kind() == MailAccount::Status::Case::offline)
                offline << account->status().label();
        });
        QVERIFY(pollOnce(fixture));
        QVERIFY(account->isConnected());

        relay.close();
        QVERIFY(pollOnce(fixture));
        QVERIFY(saysUnreachable(shown, *account));
        test::saveScreenshot(&shown.window, QStringLiteral("main-window-server-lost"));
        QVERIFY(pollOnce(fixture));
        QVERIFY(pollOnce(fixture));
        QVERIFY2(offline.size() == 1, qPrintable(offline.join(u'\n')));
        QCOMPARE(count.alerts, 0);

        QVERIFY(relay.open());
        QVERIFY(pollOnce(fixture));
        QVERIFY(ModelFixture::waitFor([&] { return account->isConnected(); }));
        QCOMPARE(shown.footer(), QStringLiteral("Connected · new mail checked every 30 s"));
        QCOMPARE(count.alerts, 0);
    }

    // An IMAP account whose server goes away while it idles: the watcher's first attempt to reach it
    // again is refused, and from then the status and the footer say so; it shows "Connected" again
    // once the server is back. No alert on the way.
    void lostIMAPServerIsSaidFromTheFirstAttempt()
    {
        testing::TcpRelay relay(QStringLiteral("127.0.0.1"), testservers::imapPort);
        QVERIFY(relay.open());
        AccountCredentials alice = testservers::dovecotAccount(QStringLiteral("alice"));
        alice.displayName = QStringLiteral("Dovecot");
        alice.imapPort = relay.port();
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.saveAccounts({ alice });
        MailModel &model = fixture.make();
        ShownWindow shown(model, fixture.preferences);
        QVERIFY(shown.connected());
        const auto account = shown.account();
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus() == u"idling"; }));
        QVERIFY(settleList(model)); // no page on its way: the watcher is the first to try the server again
        const AlertCount count(model);

        relay.close();
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus() == u"reconnecting"; }));
        QVERIFY(account->isConnected()); // a dropped link alone is no news: the next attempt tells
        fixture.clock.advance(seconds(5)); // the watcher's pause after a working link dropped
        QVERIFY(saysUnreachable(shown, *account));
        QVERIFY(pollOnce(fixture));
        QVERIFY(!account->isConnected());
        QCOMPARE(count.alerts, 0);

        QVERIFY(relay.open());
        QDeadlineTimer deadline(60000);
        while (!account->isConnected() && !deadline.hasExpired()) {
            fixture.clock.advance(seconds(30));
            ModelFixture::waitFor([&] { return account->isConnected(); });
        }
        QVERIFY(account->isConnected());
        QVERIFY(ModelFixture::waitFor([&] { return shown.footer().startsWith(QStringLiteral("Connected")); }));
        QCOMPARE(count.alerts, 0);
    }

    // Get New Mail while the account is still making its first connection waits for that connection
    // instead of starting a second one that would log the first out: one session, and the account
    // ends connected.
    void getNewMailDuringTheFirstConnection()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        AccountCredentials bob = testservers::dovecotAccount(QStringLiteral("bob"));
        bob.displayName = QStringLiteral("Dovecot");
        fixture.saveAccounts({ bob });
        MailModel &model = fixture.make();
        bool asked = false;
        bool askedWhileConnecting = false;
        bool refreshed = false;
        // The command as the menu runs it, as soon as the account shows that it is connecting.
        connect(&model, &MailModel::changed, this, [&](MailModel::Property p) {
            if (p != MailModel::Property::accounts || model.accounts().isEmpty())
                return;
            const auto account = model.accounts().first();
            connect(account.get(), &MailAccount::changed, this, [&, account](MailAccount::Property changed) {
                if (changed != MailAccount::Property::status || asked
                    || account->status().kind() != MailAccount::Status::Case::connecting)
                    return;
                asked = true;
                QTimer::singleShot(0, this, [&, account] {
                    askedWhileConnecting = account->status().kind() == MailAccount::Status::Case::connecting;
                    launch(model, [&]() -> QCoro::Task<> {
                        co_await model.refresh();
                        refreshed = true;
                    });
                });
            });
        });
        ShownWindow shown(model, fixture.preferences);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QVERIFY(ModelFixture::waitFor([&] { return refreshed; }));
        QVERIFY(askedWhileConnecting);
        const auto account = model.accounts().first();
        QVERIFY(account->isConnected());
        QVERIFY(ModelFixture::waitFor([&] { return account->pushStatus() == u"idling"; }));
        QVERIFY(settleList(model));
        const QStringList lines = fixture.logLines();
        QCOMPARE(lines.filter(QStringLiteral("IMAP session for Dovecot")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral("Dovecot: waiting for the connection under way")).size(), 1);
        QVERIFY(account->isConnected());
        QCOMPARE(shown.footer(), QStringLiteral("Connected · live"));
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    }
};

OSTREL_TEST_MAIN(ConnectionServersTest)
#include "tst_connectionservers.moc"
