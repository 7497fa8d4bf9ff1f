// The program as main() assembles it, offscreen, with iris's IMAP account on the loopback Dovecot
// reached through a relay that can take the server away (connections refused, links dropped), while
// another client reaches the server straight.
//
// Marks made while the server is away (two cached messages opened, a third flagged, a fourth flagged
// that another client flags in another colour meanwhile) reach the server once it is back, in the order
// made, and the list keeps showing them through the catch-up; the message changed meanwhile keeps the
// server's colour there. A mailbox another client makes anew (its UIDs counted again from 1) is listed by a
// load whose own query meets the new validity, and that listing stays in the cache: with the server
// away again, the mailbox shows its new messages.
#include "DovecotAccount.h"
#include "ProgramTestSupport.h"
#include "TcpRelay.h"
#include "TestMain.h"

#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/Keyword.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/IMAPBackend.h"
#include "imap/IMAPSession.h"
#include "model/MailModel.h"
#include "model/ModelTestSupport.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"
#include "store/MailStore.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/SidebarModel.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using programtest::eventually;
using testing::run;

namespace {

QAction *menuAction(QMainWindow *window, const QString &title)
{
    for (QAction *top : window->menuBar()->actions())
        for (QAction *action : top->menu()->actions())
            if (action->text() == title)
                return action;
    return nullptr;
}

// Message › Flag, as the user picks it from the menu bar: the menu opens (its commands are
// enabled for the selection then) and the item is chosen.
bool flagSelection(QMainWindow *window)
{
    for (QAction *top : window->menuBar()->actions())
        for (QAction *action : top->menu()->actions())
            if (action->text() == QStringLiteral("Flag")) {
                emit top->menu()->aboutToShow();
                const bool enabled = action->isEnabled();
                if (enabled)
                    action->trigger();
                emit top->menu()->aboutToHide();
                return enabled;
            }
    return false;
}

} // namespace

class ProgramAwayTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    testing::TcpRelay m_relay { QStringLiteral("127.0.0.1"), testservers::imapPort };
    std::unique_ptr<Program> m_program;
    AccountCredentials m_iris; // straight to the server
    std::unique_ptr<IMAPBackend> m_other; // another client of the account
    QString m_tag;

    MailModel &model() { return m_program->model(); }
    std::shared_ptr<MailAccount> account() { return model().accounts().first(); }
    MainWindow *mainWindow() { return programtest::mainWindow(*m_program); }
    QString subject(const QString &what) { return what + QLatin1Char(' ') + m_tag; }
    std::optional<MessageItem> row(const QString &subject)
    {
        for (const MessageItem &item : model().messages())
            if (item.email.subject == subject)
                return item;
        return std::nullopt;
    }
    QStringList listedSubjects()
    {
        QStringList subjects;
        for (const MessageItem &item : model().messages())
            subjects << item.email.subject.value_or(QString());
        subjects.sort();
        return subjects;
    }
    // The message of that subject in the Inbox as the server holds it now.
    std::optional<Email> onServer(const QString &subject)
    {
        const QStringList ids = run(m_other->allIds(QStringLiteral("INBOX"), 1000));
        for (const Email &email : run(m_other->envelopes(ids)))
            if (email.subject == subject)
                return email;
        return std::nullopt;
    }
    bool away() { return account()->status().kind() == MailAccount::Status::Case::offline; }
    // Chooses the mailbox in the sidebar, as a click does.
    void choose(const QString &mailboxId)
    {
        MailboxSidebar *sidebar = mainWindow()->sidebar();
        sidebar->tree()->setCurrentIndex(
            sidebar->sidebarModel()->indexOf(SidebarSelection::mailbox(account()->ref(mailboxId))));
    }
    // Clicks the row of the subject in the list.
    void click(const QString &subject)
    {
        MainWindow *window = mainWindow();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const MessageListView *view = window->messageList();
        QListView *list = view->list();
        const QModelIndex index = list->model()->index(view->listModel()->rowOf(row(subject)->id()), 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        QCOMPARE(model().selectedMessageIds(), QSet<QString> { row(subject)->id() });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        QVERIFY(m_relay.open());
        Folders::setTestRoot(m_home.path());
        MailLog::setDirectoryOverride(m_home.filePath(QStringLiteral("log")));
        Keychain::setStore(std::make_shared<MemorySecretStore>());
        m_tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        m_iris = testservers::dovecotAccount(QStringLiteral("iris"));
        m_other = std::make_unique<IMAPBackend>(m_iris);
        run(m_other->openSession());
        // One and Two unread; Three and Four read already, so that selecting them to flag them reads nothing.
        for (const QString what : { "One", "Two", "Three", "Four" })
            run(m_other->session().append(testservers::dovecotMessage(QStringLiteral("iris"), subject(what)),
                QStringLiteral("INBOX"),
                what == u"One" || what == u"Two" ? QStringList() : QStringList { QStringLiteral("\\Seen") }));

        AccountCredentials throughRelay = m_iris;
        throughRelay.displayName = QStringLiteral("Iris");
        throughRelay.imapPort = m_relay.port();
        AccountList::save({ throughRelay }, UserDefaults::standard());
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);
        Preferences::shared().setMarkAsReadBehavior(MarkAsReadBehavior::immediately);
        // Mail kept for offline reading: the messages open with the server away.
        Preferences::shared().setOfflineCacheEnabled(true);

        m_program = std::make_unique<Program>();
        QVERIFY(QTest::qWaitForWindowExposed(m_program->launch({})));
        QVERIFY(eventually([&] { return !model().accounts().isEmpty() && account()->isConnected(); }, 60000));
        QVERIFY(eventually(
            [&] {
                for (const QString what : { "One", "Two", "Three", "Four" })
                    if (!row(subject(what)))
                        return false;
                return true;
            },
            60000));
        // The offline download keeps their bodies.
        QStringList ids;
        for (const QString what : { "One", "Two", "Three", "Four" })
            ids << row(subject(what))->email.id;
        QVERIFY(eventually(
            [&] { return run(model().store()->idsWithBodies(uuidText(m_iris.id), ids)).size() == ids.size(); }, 60000));
    }

    void marksMadeWhileAwayReachTheServer()
    {
        m_relay.close();
        // The user asks for new mail: the program finds the server away and says so.
        menuAction(mainWindow(), QStringLiteral("Get New Mail"))->trigger();
        QVERIFY(eventually([&] { return away(); }, 60000));

        click(subject("One"));
        QVERIFY(eventually([&] { return !row(subject("One"))->email.isUnread(); }));
        click(subject("Two"));
        QVERIFY(eventually([&] { return !row(subject("Two"))->email.isUnread(); }));
        // The menu's command reads the selection when it runs: each flag is seen before the next click.
        click(subject("Three"));
        QVERIFY(flagSelection(mainWindow()));
        QVERIFY(eventually([&] { return row(subject("Three"))->email.isFlagged(); }));
        click(subject("Four"));
        QVERIFY(flagSelection(mainWindow()));
        QVERIFY(eventually([&] { return row(subject("Four"))->email.isFlagged(); }));
        QVERIFY(away());
        // Meanwhile another client flags Four orange: the server's change stands.
        const QString four = row(subject("Four"))->email.id;
        run(m_other->setKeywords({ four }, FlagColor(FlagColor::orange).keywordPatch()));
        QVERIFY(onServer(subject("One"))->isUnread());

        QVERIFY(m_relay.open());
        menuAction(mainWindow(), QStringLiteral("Get New Mail"))->trigger();
        QVERIFY(eventually(
            [&] {
                const auto one = onServer(subject("One")), two = onServer(subject("Two")),
                           three = onServer(subject("Three"));
                return one && !one->isUnread() && two && !two->isUnread() && three && three->isFlagged();
            },
            60000));
        QVERIFY(eventually([&] { return !away(); }));
        // The other client's colour stands on the server.
        QCOMPARE(onServer(subject("Four"))->flagColor(), std::optional<FlagColor>(FlagColor::orange));
        // A later catch-up changes none of it.
        menuAction(mainWindow(), QStringLiteral("Get New Mail"))->trigger();
        QVERIFY(modeltest::settleList(model()));
        QVERIFY(!row(subject("One"))->email.isUnread());
        QVERIFY(!row(subject("Two"))->email.isUnread());
        QCOMPARE(row(subject("Three"))->email.flagColor(), std::optional<FlagColor>(FlagColor::red));
    }

    void mailboxMadeAnewKeepsItsMessagesInTheCache()
    {
        const QString box = subject(QStringLiteral("Anew"));
        run(m_other->createMailbox(box, std::nullopt));
        QList<QByteArray> old, fresh;
        for (int at = 1; at <= 3; ++at) {
            old << testservers::dovecotMessage(QStringLiteral("iris"), QStringLiteral("Old %1").arg(at));
            fresh << testservers::dovecotMessage(QStringLiteral("iris"), QStringLiteral("New %1").arg(at));
        }
        testservers::appendToDovecot(m_iris, old, box);
        menuAction(mainWindow(), QStringLiteral("Get New Mail"))->trigger();
        QVERIFY(eventually([&] { return account()->mailbox(box).has_value(); }));
        const QString inbox = account()->mailbox(MailboxRole::inbox)->id;
        choose(box);
        QVERIFY(eventually([&] { return listedSubjects() == QStringList { "Old 1", "Old 2", "Old 3" }; }));
        QVERIFY(modeltest::settleList(model()));
        choose(inbox);
        QVERIFY(modeltest::settleList(model()));

        // Another client deletes the mailbox and makes it anew: UIDs 1 to 3 name other messages now.
        run(m_other->deleteMailbox(box, true));
        run(m_other->createMailbox(box, std::nullopt));
        testservers::appendToDovecot(m_iris, fresh, box);
        const QStringList newOnes { "New 1", "New 2", "New 3" };
        choose(box);
        QVERIFY(eventually([&] { return listedSubjects() == newOnes; }));
        QVERIFY(modeltest::settleList(model()));
        QStringList cached;
        for (const Email &email : run(model().store()->emailsInMailbox(uuidText(m_iris.id), box, 100, 0)))
            cached << email.subject.value_or(QString());
        cached.sort();
        QCOMPARE(cached, newOnes);

        // The server away: the mailbox shows its new messages from the cache.
        m_relay.close();
        choose(inbox);
        QVERIFY(modeltest::settleList(model()));
        choose(box);
        QVERIFY(modeltest::settleList(model()));
        QVERIFY(eventually([&] { return away(); }, 60000));
        QCOMPARE(listedSubjects(), newOnes);
        QVERIFY(m_relay.open());
        choose(inbox);
        run(m_other->deleteMailbox(box, true));
    }

    void cleanupTestCase()
    {
        m_program.reset();
        if (m_other)
            run(m_other->close());
    }
};

OSTREL_TEST_ENTRY(ProgramAwayTest, programtest::runAsMain<ProgramAwayTest>)

#include "tst_programaway.moc"
