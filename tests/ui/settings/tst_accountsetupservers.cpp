// A new user adds accounts through the account form against the real servers on loopback: a JMAP
// account on Cyrus and an IMAP account with SMTP submission on Dovecot. The test names the account or
// counts the mailboxes, wrong passwords say so, and Save stores the account (its password in a real
// GNOME Keyring on a private bus), connects it and lists its mailboxes.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "PrivateKeyring.h"
#include "Screenshots.h"
#include "fixtures/TestServers.h"
#include "ui/settings/AccountSetupView.h"

#include <QtWidgets/QApplication>

using namespace ostrel;
using namespace ostrel::modeltest;
using Kind = AccountSetupForm::Outcome::Kind;
using Server = AccountSetupForm::Server;

namespace {

const QString cyrus = QStringLiteral("http://127.0.0.1:18080");

QString unique(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6);
}

void fillIMAP(AccountSetupForm &form, const QString &password)
{
    form.setMailProtocol(MailProtocol::imap);
    form.setUsername(QStringLiteral("alice"));
    form.setPassword(password);
    form.setSenderName(QStringLiteral("Alice"));
    form.setHost(Server::imap, QStringLiteral("localhost"));
    form.setPort(Server::imap, QString::number(testservers::imapsPort));
    form.setSecurity(Server::imap, TLSSecurity::tls);
    form.setHost(Server::smtp, QStringLiteral("localhost"));
    form.setPort(Server::smtp, QString::number(testservers::submissionPort));
    form.setSecurity(Server::smtp, TLSSecurity::startTLS);
}

} // namespace

class AccountSetupServersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run");
        QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-account-setup-servers-log"));
        // Offscreen there is no desktop to name the icon theme: the pictures use the installed one.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }

    void newUserAddsAJMAPAccount()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        Keychain::setStore(nullptr); // the real keyring
        MailModel &model = fixture.make();
        run(model.start());
        int finished = 0;
        AccountSetupView view(model, std::nullopt, [&] { ++finished; });
        AccountSetupForm &form = view.form();
        form.setServerURL(cyrus);
        form.setUsername(QStringLiteral("alice"));
        form.setDisplayName(unique(QStringLiteral("Cyrus ")));

        // A wrong password: the server's refusal, no session.
        form.setPassword(QStringLiteral("wrong"));
        run(form.runTest());
        QCOMPARE(form.testResult()->kind, Kind::failure);
        QVERIFY2(form.testResult()->message.contains(QStringLiteral("password"), Qt::CaseInsensitive),
            qPrintable(form.testResult()->message));
        QVERIFY(!form.sessionDump());
        view.show();
        test::saveScreenshot(&view, QStringLiteral("settings-accountform-cyrus-failure"));

        form.setPassword(QStringLiteral("alicepw"));
        run(form.runTest());
        QCOMPARE(form.testResult()->kind, Kind::success);
        QVERIFY2(form.testResult()->message.startsWith(QStringLiteral("Connected as alice. Mail account: ")),
            qPrintable(form.testResult()->message));
        QVERIFY(form.sessionDump() && form.sessionDump()->contains(QStringLiteral("urn:ietf:params:jmap:mail")));
        QCoreApplication::processEvents();
        test::saveScreenshot(&view, QStringLiteral("settings-accountform-cyrus-success"));
        QCOMPARE(model.accounts().size(), 0); // a test stores nothing

        run(form.runSave());
        QCOMPARE(finished, 1);
        QCOMPARE(model.accounts().size(), 1);
        const auto account = model.accounts().first();
        QCOMPARE(
            Keychain::get(account->credentials().keychainAccount()), std::optional<QString>(QStringLiteral("alicepw")));
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        // What the sidebar lists: the account's mailboxes, Inbox first among them, also in the cache.
        QVERIFY(account->mailbox(MailboxRole::inbox));
        QVERIFY(!run(model.store()->mailboxes(uuidText(account->id()))).isEmpty());
        run(model.removeAccount(account));
        QVERIFY(!Keychain::get(account->credentials().keychainAccount()));
    }

    void newUserAddsAnIMAPAccount()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        Keychain::setStore(nullptr);
        MailModel &model = fixture.make();
        run(model.start());
        int finished = 0;
        AccountSetupView view(model, std::nullopt, [&] { ++finished; });
        AccountSetupForm &form = view.form();
        fillIMAP(form, QStringLiteral("wrong"));
        run(form.runTest());
        QCOMPARE(form.testResult()->kind, Kind::failure);
        QVERIFY2(form.testResult()->message.startsWith(QStringLiteral("Incoming mail: ")),
            qPrintable(form.testResult()->message));

        fillIMAP(form, QStringLiteral("alicepw"));
        run(form.runTest());
        QCOMPARE(form.testResult()->kind, Kind::success);
        const QString text = form.testResult()->message;
        QVERIFY2(text.startsWith(QStringLiteral("IMAP: "))
                && text.endsWith(QStringLiteral(" mailboxes, push available, SMTP: signed in.")),
            qPrintable(text));
        view.show();
        QCoreApplication::processEvents();
        test::saveScreenshot(&view, QStringLiteral("settings-accountform-dovecot-success"));

        // A wrong SMTP sign-in with a working IMAP one is a warning, not a failure.
        form.setSmtpUsername(QStringLiteral("bob"));
        run(form.runTest());
        QCOMPARE(form.testResult()->kind, Kind::warning);
        QVERIFY2(form.testResult()->message.contains(QStringLiteral(" mailboxes, push available. Sending failed: ")),
            qPrintable(form.testResult()->message));
        QCoreApplication::processEvents();
        test::saveScreenshot(&view, QStringLiteral("settings-accountform-dovecot-warning"));

        // The save signs in to IMAP only: the account is stored although sending would fail.
        run(form.runSave());
        QCOMPARE(finished, 1);
        QCOMPARE(model.accounts().size(), 1);
        const auto account = model.accounts().first();
        QCOMPARE(account->credentials().imapPort, testservers::imapsPort);
        QCOMPARE(account->credentials().smtpUsername, QStringLiteral("bob"));
        QCOMPARE(
            Keychain::get(account->credentials().keychainAccount()), std::optional<QString>(QStringLiteral("alicepw")));
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        QVERIFY(account->mailbox(MailboxRole::inbox));
        QVERIFY(!run(model.store()->mailboxes(uuidText(account->id()))).isEmpty());
        run(model.removeAccount(account));
    }
};

static int runAccountSetupServersTest(int argc, char **argv)
{
    if (!testing::inPrivateKeyringSession())
        return testing::runInPrivateKeyringSession(argc, argv);
    QApplication app(argc, argv);
    AccountSetupServersTest test;
    return QTest::qExec(&test, argc, argv);
}
OSTREL_TEST_ENTRY(AccountSetupServersTest, runAccountSetupServersTest)

#include "tst_accountsetupservers.moc"
