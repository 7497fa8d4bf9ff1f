// The program as main() assembles it, offscreen, with gina's account on the loopback Dovecot (IMAP) and
// on the loopback Cyrus (JMAP), each with a mailbox of forty messages that arrived in the same second.
// The list shows them in the server's order; the row the user clicked at the top stays selected, in
// place and in view when Get New Mail reads the list again (from the cache, then the server's page)
// and when the main window is closed and brought back by a second launch.
#include "DovecotAccount.h"
#include "ProgramTestSupport.h"
#include "Screenshots.h"
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "jmap/JMAPBackend.h"
#include "model/MailModel.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/SidebarModel.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QString ginaCyrus = QStringLiteral("http://127.0.0.1:18080");
const QString sameSecondFolder = QStringLiteral("Same second");
constexpr int burst = 40;

// Recreates the folder of gina's on the server at `port` with `burst` messages, all received in the
// same second an hour ago, appended one after the other.
bool fillSameSecond(quint16 port)
{
    QProcess fill;
    fill.setProcessChannelMode(QProcess::ForwardedChannels);
    fill.start(QStringLiteral("python3"),
        { qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/imap-fill.py"),
            QStringLiteral("append"), QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("gina"),
            QStringLiteral("ginapw"), sameSecondFolder, QString::number(burst),
            QString::number(QDateTime::currentSecsSinceEpoch() - 3600), QStringLiteral("0") });
    return fill.waitForFinished(120000) && fill.exitStatus() == QProcess::NormalExit && fill.exitCode() == 0;
}

} // namespace

class ProgramListOrderTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<Program> m_program;
    AccountCredentials m_imap;
    AccountCredentials m_jmap;

    MailModel &model() { return m_program->model(); }
    MainWindow *mainWindow() { return programtest::mainWindow(*m_program); }
    MailModel::AccountPointer account(const QUuid &id) { return model().account(id); }
    std::optional<Mailbox> sameSecond(const MailModel::AccountPointer &owner)
    {
        for (const Mailbox &mailbox : owner->mailboxes())
            if (mailbox.name == sameSecondFolder)
                return mailbox;
        return std::nullopt;
    }
    // The message rows of the window's list, top to bottom, by message key.
    QStringList shownKeys()
    {
        QStringList keys;
        MessageListModel *rows = mainWindow()->messageList()->listModel();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (const MessageItem *item = rows->item(row))
                keys << item->id();
        return keys;
    }
    // The keys of the folder's messages in the order of the server's first page, asked for by another
    // client.
    QStringList serverOrder(const AccountCredentials &credentials, const QString &mailboxId)
    {
        std::unique_ptr<MailBackend> other;
        if (credentials.mailProtocol == MailProtocol::imap)
            other = std::make_unique<IMAPBackend>(credentials);
        else
            other = std::make_unique<JMAPBackend>(
                JMAPConfiguration { ginaCyrus, credentials.username, credentials.password });
        run(other->openSession());
        const MailBackend::QueryPage page = run(other->query(MailFilter::inMailbox(mailboxId), 0, 60, false));
        run(other->close());
        QStringList keys;
        for (const Email &email : page.emails)
            keys << MessageItem(credentials.id, email).id();
        return keys;
    }
    // Whether the list shows the row, selected and current, with all of it on screen.
    bool showsSelected(const QString &key)
    {
        QListView *list = mainWindow()->messageList()->list();
        const QModelIndex index = list->model()->index(mainWindow()->messageList()->listModel()->rowOf(key), 0);
        return index.isValid() && list->selectionModel()->isSelected(index) && list->currentIndex() == index
            && list->viewport()->rect().contains(list->visualRect(index))
            && model().selectedMessageIds() == QSet<QString> { key };
    }
    // Waits for a load of the list to start and for every load to end.
    bool reread(const std::function<void()> &action)
    {
        int loads = 0;
        const QMetaObject::Connection counting
            = connect(&model(), &MailModel::changed, this, [&](MailModel::Property property) {
                  if (property == MailModel::Property::isLoadingList && model().isLoadingList())
                      ++loads;
              });
        action();
        const bool ended = programtest::eventually(
            [&] { return loads > 0 && !model().isLoadingList() && model().listLoadsRunning() == 0; }, 60000);
        disconnect(counting);
        return ended;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        Folders::setTestRoot(m_home.path());
        MailLog::setDirectoryOverride(m_home.filePath(QStringLiteral("log")));
        Keychain::setStore(std::make_shared<MemorySecretStore>());
        QVERIFY(fillSameSecond(testservers::imapPort));
        QVERIFY(fillSameSecond(11143)); // the Cyrus's IMAP
        m_imap = testservers::dovecotAccount(QStringLiteral("gina"));
        m_jmap = jmapCredentials(QStringLiteral("gina"), QStringLiteral("ginapw"), ginaCyrus);
        AccountList::save({ m_imap, m_jmap }, UserDefaults::standard());
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);

        m_program = std::make_unique<Program>();
        QMainWindow *window = m_program->launch({});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(programtest::eventually(
            [&] {
                for (const QUuid &id : { m_imap.id, m_jmap.id })
                    if (!account(id) || !account(id)->isConnected() || !sameSecond(account(id)))
                        return false;
                return true;
            },
            60000));
    }

    void clickedRowKeepsItsPlace_data()
    {
        QTest::addColumn<bool>("overIMAP");
        QTest::newRow("Dovecot") << true;
        QTest::newRow("Cyrus") << false;
    }
    void clickedRowKeepsItsPlace()
    {
        QFETCH(bool, overIMAP);
        const AccountCredentials &credentials = overIMAP ? m_imap : m_jmap;
        const MailModel::AccountPointer owner = account(credentials.id);
        const QString mailboxId = sameSecond(owner)->id;
        const QStringList expected = serverOrder(credentials, mailboxId);
        QCOMPARE(expected.size(), burst);
        if (overIMAP) {
            // The server's arrival order with the message added last first: the highest UID.
            QStringList byUid = expected;
            std::sort(byUid.begin(), byUid.end(), [](const QString &a, const QString &b) {
                return a.section(QChar(1), -1).toLongLong() > b.section(QChar(1), -1).toLongLong();
            });
            QCOMPARE(expected, byUid);
        }

        // The folder chosen in the sidebar: the server's page replaces the empty cached list.
        QTreeView *tree = mainWindow()->sidebar()->tree();
        const QModelIndex entry
            = mainWindow()->sidebar()->sidebarModel()->indexOf(SidebarSelection::mailbox(owner->ref(mailboxId)));
        QVERIFY(entry.isValid());
        tree->scrollTo(entry);
        QVERIFY(
            reread([&] { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(entry).center()); }));
        QCOMPARE(shownKeys(), expected);

        // The top row clicked.
        QListView *list = mainWindow()->messageList()->list();
        const QModelIndex top
            = list->model()->index(mainWindow()->messageList()->listModel()->rowOf(expected.first()), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(top).center());
        QVERIFY(showsSelected(expected.first()));

        // Get New Mail reads the list again: the cache's rows, then the server's page merged.
        mainWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow()));
        QVERIFY(reread([&] { QTest::keyClick(mainWindow(), Qt::Key_N, Qt::ShiftModifier | Qt::ControlModifier); }));
        QCOMPARE(shownKeys(), expected);
        QVERIFY(showsSelected(expected.first()));
        test::saveScreenshot(mainWindow(),
            QStringLiteral("program-list-same-second-") + QString::fromUtf8(QTest::currentDataTag()).toLower());

        // The main window closed and brought back by a second launch.
        for (QMainWindow *window : m_program->mainWindows())
            window->close();
        QVERIFY(programtest::eventually([&] { return m_program->mainWindows().isEmpty(); }));
        m_program->receive({});
        QTRY_COMPARE(m_program->mainWindows().size(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        QVERIFY(programtest::eventually([&] { return shownKeys().size() == burst; }));
        QCOMPARE(shownKeys(), expected);
        QVERIFY(showsSelected(expected.first()));
    }
};

OSTREL_TEST_ENTRY(ProgramListOrderTest, programtest::runAsMain<ProgramListOrderTest>)

#include "tst_programlistorder.moc"
