// The main window against the loopback servers: a JMAP account on Cyrus and an IMAP account on
// Dovecot start together, both trees show, choosing a mailbox fills the list, a search narrows it and
// a message delivered meanwhile appears without a click.
#include "../../fixtures/CyrusDelivery.h"
#include "DovecotAccount.h"
#include "Screenshots.h"
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "core/Uuid.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/SearchField.h"
#include "ui/main/SidebarModel.h"

#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

AccountCredentials dovecotAccount()
{
    AccountCredentials account = testservers::dovecotAccount(QStringLiteral("bob"));
    account.displayName = QStringLiteral("Dovecot");
    return account;
}

// CRLF line ends and the blank line before the body make this a complete message. A new UUID in
// each Message-ID keeps two messages with the same subject distinct, while the Date is the same in
// all of them. The subject goes in as raw UTF-8 without header encoding, so keep it ASCII.
QByteArray rfc822(const QString &subject, const QByteArray &to)
{
    return "From: Ann Example <ann@localhost>\r\nTo: " + to + "\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: Thu, 12 Mar 2026 09:00:00 +0000\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@localhost>\r\n\r\nHello from the test.\r\n";
}

void appendToDovecot(const AccountCredentials &account, const QString &subject)
{
    testservers::appendToDovecot(account, { rfc822(subject, "bob@localhost") });
}

// Rows whose item is null are skipped and a missing subject becomes an empty string, so the result
// can be shorter than the list and a position in it is not a row number.
QStringList subjects(const MessageListModel &list)
{
    QStringList result;
    for (int row = 0; row < list.rowCount(); ++row)
        if (const MessageItem *item = list.item(row))
            result << item->email.subject.value_or(QString());
    return result;
}

} // namespace

class MainWindowServersTest : public QObject {
    Q_OBJECT
private slots:
    // A failed check here makes Qt Test skip the test functions, so a missing server setup shows
    // as one message and not as a timeout later on.
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
    }

    void twoRealAccounts()
    {
        // Ten hex digits that mark this run's subjects, as in "Picnic plans 3f9a0c12be", so mail
        // left in the mailboxes by an earlier run cannot satisfy a wait.
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(10);
        const QString cyrusSubject = QStringLiteral("Cyrus note ") + tag;
        QVERIFY(testservers::deliverToCyrus(rfc822(cyrusSubject, "alice@localhost")));
        const AccountCredentials bob = dovecotAccount();
        appendToDovecot(bob, QStringLiteral("Quarterly figures ") + tag);
        appendToDovecot(bob, QStringLiteral("Picnic plans ") + tag);

        ModelFixture fixture;
        fixture.realBackends = true;
        // No timed check is to bring in the late message at the end; it has to come by push.
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        AccountCredentials alice = jmapCredentials(
            QStringLiteral("alice"), QStringLiteral("alicepw"), QStringLiteral("http://127.0.0.1:18080"));
        alice.displayName = QStringLiteral("Cyrus");
        // The order matters: the wait for idling near the end takes the account at index 1 to be
        // bob.
        fixture.saveAccounts({ alice, bob });
        MailModel &model = fixture.make();
        MainWindow window(model, fixture.preferences);
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Both accounts connect and their trees show, each with its Inbox.
        QVERIFY(ModelFixture::waitFor([&] {
            return model.accounts().size() == 2 && model.accounts().at(0)->isConnected()
                && model.accounts().at(1)->isConnected();
        }));
        const SidebarModel &sidebar = *window.sidebar()->sidebarModel();
        QVERIFY(ModelFixture::waitFor([&] {
            return sidebar.indexOfKey(QStringLiteral("account:") + uuidText(alice.id)).isValid()
                && sidebar.indexOfKey(QStringLiteral("account:") + uuidText(bob.id)).isValid();
        }));
        // Looks the row up afresh on each call, since an index taken earlier may be stale after
        // the sidebar changes. An unknown account, or one without an Inbox yet, gives an invalid
        // index, which lets the wait below poll it.
        const auto inboxOf = [&](const AccountCredentials &credentials) {
            const auto account = model.account(credentials.id);
            const std::optional<Mailbox> inbox = account ? account->mailbox(MailboxRole::inbox) : std::nullopt;
            return inbox ? sidebar.indexOf(SidebarSelection::mailbox({ credentials.id, inbox->id })) : QModelIndex();
        };
        QVERIFY(ModelFixture::waitFor([&] { return inboxOf(alice).isValid() && inboxOf(bob).isValid(); }));

        // Choosing Cyrus's Inbox fills the list from the server.
        MessageListModel &list = *window.messageList()->listModel();
        window.sidebar()->tree()->setCurrentIndex(inboxOf(alice));
        QVERIFY(ModelFixture::waitFor([&] { return subjects(list).contains(cyrusSubject); }));

        // Dovecot's Inbox, then a search that leaves one of the two messages.
        window.sidebar()->tree()->setCurrentIndex(inboxOf(bob));
        // Both must be seen before the search; otherwise the later absence of the Quarterly
        // message could just mean that it had not loaded.
        QVERIFY(ModelFixture::waitFor([&] {
            const QStringList shown = subjects(list);
            return shown.contains(QStringLiteral("Quarterly figures ") + tag)
                && shown.contains(QStringLiteral("Picnic plans ") + tag);
        }));
        test::saveScreenshot(&window, QStringLiteral("main-window-servers"));
        window.searchField()->edit()->setText(QStringLiteral("Picnic"));
        window.searchField()->submit();
        // The match must be present as well as the other absent, or a list that is empty for a
        // moment during the search would pass.
        QVERIFY(ModelFixture::waitFor([&] {
            const QStringList shown = subjects(list);
            return shown.contains(QStringLiteral("Picnic plans ") + tag)
                && !shown.contains(QStringLiteral("Quarterly figures ") + tag);
        }));

        // Mail that arrives while the Inbox is shown appears by itself (IDLE).
        window.searchField()->edit()->clear();
        window.searchField()->submit();
        QVERIFY(
            ModelFixture::waitFor([&] { return subjects(list).contains(QStringLiteral("Quarterly figures ") + tag); }));
        // Appending before the account idles could let an ordinary load pick the message up, and
        // the test would then say nothing about push.
        QVERIFY(ModelFixture::waitFor([&] { return model.accounts().at(1)->pushStatus() == u"idling"; }));
        const QString arriving = QStringLiteral("Arrived meanwhile ") + tag;
        appendToDovecot(bob, arriving);
        // Waits up to 20 seconds, handling events in short slices and stopping once the subject
        // shows. The deadline ends the loop too, so the check after it decides.
        QDeadlineTimer deadline(20000);
        while (!subjects(list).contains(arriving) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QVERIFY(subjects(list).contains(arriving));
    }
};

OSTREL_TEST_MAIN(MainWindowServersTest)
#include "tst_mainwindowservers.moc"
