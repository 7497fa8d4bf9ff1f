// A new user adds accounts through the account form against the real servers on loopback: a JMAP
// account on Cyrus and an IMAP account with SMTP submission on Dovecot. The test names the account or
// counts the mailboxes, wrong passwords say so, and Save stores the account (its password in a real
// GNOME Keyring on a private bus), connects it and lists its mailboxes.
#include "TestMain.h"
#include "model/ModelTestSupport.h"
#include "model/SentMailSupport.h"

#include "PrivateKeyring.h"
#include "Screenshots.h"
#include "fixtures/TestServers.h"
#include "ui/settings/AccountFormUser.h"
#include "ui/settings/AccountSetupView.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace ostrel;
using namespace ostrel::modeltest;
using Kind = AccountSetupForm::Outcome::Kind;
using ostrel::test::FormUser;

namespace {

const QString cyrus = QStringLiteral("http://127.0.0.1:18080");

QString unique(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6);
}

void fillIMAP(FormUser &user, const QString &password)
{
    QVERIFY(user.click(QStringLiteral("IMAP")));
    user.type(QStringLiteral("Email Address"), QStringLiteral("alice"));
    user.type(QStringLiteral("Password"), password);
    user.type(QStringLiteral("Display Name"), QStringLiteral("Alice"));
    user.type(QStringLiteral("Host"), QStringLiteral("localhost"), 0);
    user.type(QStringLiteral("Port"), QString::number(testservers::imapsPort), 0);
    user.type(QStringLiteral("Host"), QStringLiteral("localhost"), 1);
    user.type(QStringLiteral("Port"), QString::number(testservers::submissionPort), 1);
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
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FormUser user(view);
        user.type(QStringLiteral("Server"), cyrus);
        // Cyrus signs its users in by their bare name. A JMAP server's identity may hold the address
        // mail is sent from, so nothing more is asked before the server is.
        user.type(QStringLiteral("Email Address"), QStringLiteral("alice"));
        QVERIFY(!user.shows(QStringLiteral("Send From")));
        user.type(QStringLiteral("Description"), unique(QStringLiteral("Cyrus ")));
        user.type(QStringLiteral("Password"), QStringLiteral("wrong"));
        QVERIFY(user.button(QStringLiteral("Test"))->isEnabled());

        // A wrong password: the server's refusal, no session.
        QVERIFY(user.click(QStringLiteral("Test")));
        QCOMPARE(form.testResult()->kind, Kind::failure);
        QVERIFY2(form.testResult()->message.contains(QStringLiteral("password"), Qt::CaseInsensitive),
            qPrintable(form.testResult()->message));
        QVERIFY(!form.sessionDump());
        test::saveScreenshot(&view, QStringLiteral("settings-accountform-cyrus-failure"));

        user.type(QStringLiteral("Password"), QStringLiteral("alicepw"));
        QVERIFY(user.click(QStringLiteral("Test")));
        QCOMPARE(form.testResult()->kind, Kind::success);
        QVERIFY2(form.testResult()->message.startsWith(QStringLiteral("Connected as alice. Mail account: ")),
            qPrintable(form.testResult()->message));
        QVERIFY(form.sessionDump() && form.sessionDump()->contains(QStringLiteral("urn:ietf:params:jmap:mail")));
        // Cyrus's identity for a bare name holds no address: now the form asks for one, and the
        // buttons wait for it.
        QVERIFY(user.shows(QStringLiteral("Send From")));
        QVERIFY(!user.button(QStringLiteral("Add Mailbox"))->isEnabled());
        user.type(QStringLiteral("Send From"), QStringLiteral("alice@localhost"));
        QCoreApplication::processEvents();
        test::saveScreenshot(&view, QStringLiteral("settings-accountform-cyrus-success"));
        QCOMPARE(model.accounts().size(), 0); // a test stores nothing

        QVERIFY(user.click(QStringLiteral("Add Mailbox")));
        QCOMPARE(finished, 1);
        QCOMPARE(model.accounts().size(), 1);
        const auto account = model.accounts().first();
        QCOMPARE(account->credentials().username, QStringLiteral("alice"));
        QCOMPARE(account->credentials().ownAddress(), std::optional<QString>(QStringLiteral("alice@localhost")));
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
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FormUser user(view);
        fillIMAP(user, QStringLiteral("wrong"));
        // The bare sign-in name needs the address mail is sent from; one without a domain is refused
        // with the reason, before any server is asked.
        QVERIFY(user.shows(QStringLiteral("Send From")));
        QVERIFY(!user.button(QStringLiteral("Test"))->isEnabled());
        user.type(QStringLiteral("Send From"), QStringLiteral("alice"));
        QVERIFY(user.click(QStringLiteral("Test")));
        QCOMPARE(form.testResult()->kind, Kind::failure);
        QCOMPARE(form.testResult()->message,
            QStringLiteral("Enter the address your messages are sent from, such as name@example.com."));
        user.type(QStringLiteral("Send From"), QStringLiteral("alice@localhost"));
        QVERIFY(user.click(QStringLiteral("Test")));
        QCOMPARE(form.testResult()->kind, Kind::failure);
        QVERIFY2(form.testResult()->message.startsWith(QStringLiteral("Incoming mail: ")),
            qPrintable(form.testResult()->message));

        user.type(QStringLiteral("Password"), QStringLiteral("alicepw"));
        QVERIFY(user.click(QStringLiteral("Test")));
        QCOMPARE(form.testResult()->kind, Kind::success);
        const QString text = form.testResult()->message;
        QVERIFY2(text.startsWith(QStringLiteral("IMAP: "))
                && text.endsWith(QStringLiteral(" mailboxes, push available, SMTP: signed in.")),
            qPrintable(text));
        QCoreApplication::processEvents();
        test::saveScreenshot(&view, QStringLiteral("settings-accountform-dovecot-success"));

        // A wrong SMTP sign-in with a working IMAP one is a warning, not a failure.
        user.type(QStringLiteral("Username"), QStringLiteral("bob"));
        QVERIFY(user.click(QStringLiteral("Test")));
        QCOMPARE(form.testResult()->kind, Kind::warning);
        QVERIFY2(form.testResult()->message.contains(QStringLiteral(" mailboxes, push available. Sending failed: ")),
            qPrintable(form.testResult()->message));
        QCoreApplication::processEvents();
        test::saveScreenshot(&view, QStringLiteral("settings-accountform-dovecot-warning"));

        // The save signs in to IMAP only: the account is stored although sending would fail.
        QVERIFY(user.click(QStringLiteral("Add Mailbox")));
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

        // The saved account opens again for editing, with its address, and its SMTP sign-in mended.
        AccountSetupView editing(model, account->id(), [&] { ++finished; });
        editing.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editing));
        FormUser editor(editing);
        QCOMPARE(editor.field(QStringLiteral("Email Address"))->text(), QStringLiteral("alice"));
        QVERIFY(editor.shows(QStringLiteral("Send From")));
        QCOMPARE(editor.field(QStringLiteral("Send From"))->text(), QStringLiteral("alice@localhost"));
        test::saveScreenshot(&editing, QStringLiteral("settings-accountform-dovecot-edit"));
        editor.type(QStringLiteral("Username"), QString());
        QVERIFY(editor.click(QStringLiteral("Save")));
        QCOMPARE(finished, 2);
        const auto edited = model.accounts().first();
        QVERIFY(edited->credentials().smtpUsername.isEmpty());
        QVERIFY(ModelFixture::waitFor([&] { return edited->status().label() == QStringLiteral("Connected"); }));

        // A reply goes out from the address given, never from the bare name.
        Email question(QStringLiteral("INBOX\u0001") + QString::number(999999));
        question.subject = QStringLiteral("Question ") + unique(QString());
        question.from = QList<EmailAddress> { EmailAddress { QStringLiteral("Bob"), QStringLiteral("bob@example.org") } };
        question.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("alice") } };
        question.messageId = QStringList { QStringLiteral("q@example.org") };
        model.setOpenedMessage(MessageItem(edited->id(), question));
        model.beginReply(false);
        ComposeDraft reply = *model.takePendingCompose();
        const QString replied = QStringLiteral("Answer ") + unique(QString());
        reply.subject = replied;
        run(model.send(reply));
        std::optional<std::pair<QStringList, QByteArray>> arrived;
        QVERIFY(ModelFixture::waitFor([&] { return (arrived = sinkMessage(replied)).has_value(); }));
        QCOMPARE(arrived->first, QStringList { QStringLiteral("bob@example.org") });
        const qsizetype from = arrived->second.indexOf("\r\nFrom: ");
        QVERIFY(from >= 0);
        const QByteArray fromLine = arrived->second.mid(from + 2, arrived->second.indexOf("\r\n", from + 2) - from - 2);
        QVERIFY2(fromLine.endsWith("<alice@localhost>"), fromLine.constData());
        run(model.removeAccount(edited));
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
