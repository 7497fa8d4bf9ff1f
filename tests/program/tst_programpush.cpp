// The program as main() assembles it, offscreen, with hank's IMAP account on the loopback Dovecot
// reached through a relay, which keeps the lines the program sends (what a server-side command log
// holds) and can take the server away. Mail is checked by hand only, so what gets listed came by push.
//
// Another client moves every message of a large Inbox away in one command: the server reports one
// EXPUNGE per message, the program answers with a few catch-ups, the rows leave the list and mail
// delivered right after is listed within seconds. Mail delivered while the server could not be reached
// is listed within seconds of push being back, and the footer says one thing while the server is away.
// After an outage that left the IDLE watcher in a long pause, push is back within seconds of the
// command link getting through.
#include "DovecotAccount.h"
#include "ProgramTestSupport.h"
#include "Screenshots.h"
#include "TcpRelay.h"
#include "TestMain.h"

#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "imap/IMAPConnection.h"
#include "imap/IMAPPush.h"
#include "model/AccountWatch.h"
#include "model/MailModel.h"
#include "model/ModelTestSupport.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SidebarModel.h"
#include "ui/main/StatusFooter.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using programtest::eventually;

namespace {

constexpr int inboxSize = 2000;

// The commands among the lines (a tag, a space, the command) that begin with `command`.
qsizetype commandsLike(const QList<QByteArray> &lines, const QByteArray &command)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QByteArray &line) {
        const qsizetype space = line.indexOf(' ');
        return space > 0 && line.mid(space + 1).startsWith(command);
    });
}

// Each text the footer showed, in order, a text repeated only after another came between. Read after
// every change of an account, once the footer has followed it.
class FooterTexts : public QObject {
public:
    FooterTexts(MailModel &model, const StatusFooter &footer)
        : m_footer(footer)
    {
        new AccountWatch(
            model, {}, [this] { look(); }, this);
        look();
    }
    const QStringList &texts() const { return m_texts; }

private:
    void look()
    {
        const QString now = m_footer.text();
        if (m_texts.isEmpty() || m_texts.last() != now)
            m_texts << now;
    }
    const StatusFooter &m_footer;
    QStringList m_texts;
};

} // namespace

class ProgramPushTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    testing::TcpRelay m_relay { QStringLiteral("127.0.0.1"), testservers::imapPort };
    std::unique_ptr<Program> m_program;
    AccountCredentials m_hank; // straight to the server: another client of the account
    QString m_tag;

    MailModel &model() { return m_program->model(); }
    std::shared_ptr<MailAccount> account() { return model().accounts().first(); }
    MainWindow *mainWindow() { return qobject_cast<MainWindow *>(m_program->mainWindows().last()); }
    QString footer() { return mainWindow()->sidebar()->footer()->text(); }
    bool listed(const QString &subject)
    {
        const QList<MessageItem> &rows = model().messages();
        return std::any_of(rows.cbegin(), rows.cend(),
            [&](const MessageItem &row) { return row.email.subject.value_or(QString()) == subject; });
    }
    // The watcher idles: the server reports the Inbox's changes to the program from now on.
    bool idling()
    {
        return eventually([&] {
            const auto watcher = account()->imapPush();
            return account()->pushStatus() == u"idling" && watcher && watcher->isIdling();
        });
    }
    QString subject(const QString &what) { return what + QLatin1Char(' ') + m_tag; }
    // Chooses the mailbox in the sidebar, as a click does.
    void choose(const QString &mailboxId)
    {
        MailboxSidebar *sidebar = mainWindow()->sidebar();
        sidebar->tree()->setCurrentIndex(
            sidebar->sidebarModel()->indexOf(SidebarSelection::mailbox(account()->ref(mailboxId))));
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
        m_hank = testservers::dovecotAccount(QStringLiteral("hank"));
        QVERIFY(testservers::fillDovecot(m_hank, QStringLiteral("maildir"), QStringLiteral("INBOX"), inboxSize,
            QDateTime::currentSecsSinceEpoch(), 60));
        AccountCredentials throughRelay = m_hank;
        throughRelay.displayName = QStringLiteral("Hank");
        throughRelay.imapPort = m_relay.port();
        AccountList::save({ throughRelay }, UserDefaults::standard());
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);

        m_program = std::make_unique<Program>();
        QVERIFY(QTest::qWaitForWindowExposed(m_program->launch({})));
        QVERIFY(eventually([&] { return !model().accounts().isEmpty() && account()->isConnected(); }, 60000));
        QVERIFY(eventually([&] { return model().messages().size() >= 50; }, 60000));
        QVERIFY(idling());
        QVERIFY(eventually([&] { return footer() == u"Connected · live"; }));
    }

    // One UID MOVE of the whole Inbox by another client: one EXPUNGE per message on the program's IDLE
    // link. The catch-ups it starts are counted on the command link: one per message would send
    // thousands of commands and leave the rows listed for half a minute.
    void largeMoveElsewhereMakesFewCatchUps()
    {
        const qsizetype before = m_relay.clientLines().size();
        {
            const auto other = IMAPConnection::create(m_hank.imapConfiguration());
            testing::run(other->connect(30));
            testing::run(other->login(m_hank.username, m_hank.password));
            testing::run(other->send(QStringLiteral("SELECT \"INBOX\""), 60));
            testing::run(other->send(QStringLiteral("UID MOVE 1:* \"Archive\""), 300));
            testing::run(other->logout());
        }
        const QString arrived = subject(QStringLiteral("Right after the move"));
        QVERIFY(testservers::deliverToDovecot(QStringLiteral("hank"), QStringLiteral("ann@localhost"), arrived));
        QElapsedTimer since;
        since.start();
        QVERIFY(eventually([&] { return listed(arrived); }, 60000));
        const qint64 waited = since.elapsed();
        QVERIFY(eventually([&] { return model().messages().size() == 1; }, 60000));
        const QList<QByteArray> lines = m_relay.clientLines().mid(before);
        const qsizetype searches = commandsLike(lines, "UID SEARCH");
        const qsizetype examines = commandsLike(lines, "EXAMINE");
        qInfo() << "listed after" << waited << "ms," << examines << "EXAMINE and" << searches << "UID SEARCH";
        QVERIFY2(waited < 15000, qPrintable(QString::number(waited)));
        // A pass reconciles with one UID SEARCH: the burst, the delivery after it and the list reloads
        // they cause make a few passes, not one per message.
        QVERIFY2(searches <= 8, qPrintable(QString::number(searches)));
        QVERIFY2(examines <= 30, qPrintable(QString::number(examines)));
    }

    // The server goes away (the relay refuses connections and drops the links) and mail is delivered
    // meanwhile; the user looks at another mailbox and back, whose loads fail too, and the watcher keeps
    // trying. The footer says one thing until the server is back, and once push is back the mail is
    // listed within seconds, without a check by hand.
    void mailWhileTheServerWasAwayIsListedWhenPushIsBack()
    {
        QVERIFY(idling());
        const FooterTexts shown(model(), *mainWindow()->sidebar()->footer());
        m_relay.close();
        const QString arrived = subject(QStringLiteral("While away"));
        QVERIFY(testservers::deliverToDovecot(QStringLiteral("hank"), QStringLiteral("ann@localhost"), arrived));
        // The first step that finds the server away (the watcher trying again, or a load) says so.
        QVERIFY(eventually([&] { return account()->status().kind() == MailAccount::Status::Case::offline; }, 60000));
        QVERIFY2(footer().startsWith(QStringLiteral("Hank: ")), qPrintable(footer()));
        const QString inbox = account()->mailbox(MailboxRole::inbox)->id;
        choose(account()->mailbox(MailboxRole::archive)->id);
        QVERIFY(modeltest::settleList(model()));
        choose(inbox);
        QVERIFY(modeltest::settleList(model()));
        QVERIFY(!listed(arrived));
        test::saveScreenshot(mainWindow(), QStringLiteral("program-server-away"));

        QVERIFY(m_relay.open());
        QVERIFY(eventually([&] { return account()->pushStatus() == u"idling"; }, 60000));
        QElapsedTimer since;
        since.start();
        // From the first word that the server is away until it is back: that word alone.
        QStringList texts = shown.texts();
        const auto away = std::find_if(
            texts.cbegin(), texts.cend(), [](const QString &text) { return text.startsWith(u"Hank: "); });
        QVERIFY(away != texts.cend());
        texts = texts.mid(away - texts.cbegin());
        texts.removeIf([](const QString &text) { return text.startsWith(u"Connected"); });
        QVERIFY2(texts.size() == 1, qPrintable(shown.texts().join(u'\n')));

        QVERIFY(eventually([&] { return listed(arrived); }, 60000));
        qInfo() << "listed" << since.elapsed() << "ms after push was back";
        QVERIFY2(since.elapsed() < 15000, qPrintable(QString::number(since.elapsed())));
        QVERIFY(eventually([&] { return footer() == u"Connected · live"; }));
    }

    void cleanupTestCase() { m_program.reset(); }
};

OSTREL_TEST_ENTRY(ProgramPushTest, programtest::runAsMain<ProgramPushTest>)

#include "tst_programpush.moc"
