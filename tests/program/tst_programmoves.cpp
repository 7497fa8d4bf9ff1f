// Moving many messages at once in the program as main() assembles it, offscreen, against the loopback
// Dovecot (grace, a user of this test alone): thousands of messages kept for offline reading are listed
// whole; all of them selected with the list's Select All and deleted with the Message menu's key, and
// a thousand archived with the toolbar's button, leave the list and move on the server, the window
// answering all the while. Messages deleted from the Inbox, which the IDLE watcher reports gone and
// the catch-ups it starts read again, leave the list for good.
#include "DovecotAccount.h"
#include "ProgramTestSupport.h"
#include "TestMain.h"

#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "model/ChangeCatchUp.h"
#include "model/MailModel.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"
#include "store/MailStore.h"
#include "ui/main/MailToolbar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>

using namespace ostrel;
using programtest::eventually;
using testing::run;

namespace {

const QString deleted = QStringLiteral("Newsletters");
const QString archived = QStringLiteral("Projects");
constexpr int deletedCount = 3000;
constexpr int archivedCount = 1000;

// The longest time the event loop did not turn while it runs: a 10 ms timer's longest gap.
class TurnWatch {
public:
    TurnWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longest() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

class ProgramMovesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<Program> m_program;
    AccountCredentials m_grace;
    std::unique_ptr<IMAPBackend> m_other; // another client of the same account

    MailModel &model() { return m_program->model(); }
    MainWindow *mainWindow() { return programtest::mainWindow(*m_program); }
    std::shared_ptr<MailAccount> account() { return model().accounts().value(0); }
    qsizetype onServer(const QString &mailbox) { return run(m_other->allIds(mailbox, 100000)).size(); }

    // Shows the mailbox as a click in the sidebar does, and waits until every one of its `count`
    // messages is listed.
    bool listWhole(const QString &mailbox, int count)
    {
        model().setSelection(SidebarSelection::mailbox(account()->ref(mailbox)));
        return eventually(
            [&] {
                return !model().isLoadingList() && model().messages().size() == count
                    && mainWindow()->messageList()->listModel()->messageRowCount() == count;
            },
            120000);
    }
    // Focuses the list as a click on it does and selects every row with Select All.
    void selectAll()
    {
        MainWindow *window = mainWindow();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QListView *list = window->messageList()->list();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        Folders::setTestRoot(m_home.path());
        MailLog::setDirectoryOverride(m_home.filePath(QStringLiteral("log")));
        Keychain::setStore(std::make_shared<MemorySecretStore>());
        m_grace = testservers::dovecotAccount(QStringLiteral("grace"));
        // Written into the Maildir at once: an APPEND each would take minutes.
        const qint64 newest = QDateTime::currentSecsSinceEpoch() - 3600;
        QVERIFY(testservers::fillDovecot(m_grace, QStringLiteral("maildir"), deleted, deletedCount, newest, 60));
        QVERIFY(testservers::fillDovecot(m_grace, QStringLiteral("maildir"), archived, archivedCount, newest, 60));
        m_other = std::make_unique<IMAPBackend>(m_grace);
        run(m_other->openSession());
        QCOMPARE(onServer(deleted), deletedCount);

        AccountList::save({ m_grace }, UserDefaults::standard());
        // What a user sets in Settings: mail checked by hand, and recent mail kept for offline
        // reading, which lists every message of the last month in the cache.
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);
        Preferences::shared().setOfflineCacheEnabled(true);
        m_program = std::make_unique<Program>();
        QMainWindow *window = m_program->launch({});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(eventually([&] { return account() && account()->isConnected(); }, 30000));
        QVERIFY(eventually(
            [&] {
                if (model().isOfflineSyncRunning())
                    return false;
                const std::optional<OfflineCacheSummary> summary = run(model().offlineCacheSummary());
                return summary && summary->messages >= deletedCount + archivedCount;
            },
            300000));
    }

    void cleanupTestCase()
    {
        if (m_other)
            run(m_other->close());
        m_program.reset();
    }

    // Select All and Delete on thousands of rows: the list empties, every message is in Trash.
    void selectAllDeleteOfALargeList()
    {
        QVERIFY(listWhole(deleted, deletedCount));
        selectAll();
        QTRY_COMPARE(model().selectionIds().size(), deletedCount);

        TurnWatch watch;
        QTest::keyClick(mainWindow()->messageList()->list(), Qt::Key_Backspace, Qt::ControlModifier);
        QVERIFY(eventually([&] { return mainWindow()->messageList()->listModel()->messageRowCount() == 0; }, 120000));
        QVERIFY(model().messages().isEmpty());
        // Generous for a loaded machine with the sanitizers; a scan per moved row took minutes here.
        QVERIFY2(watch.longest() < 5000, qPrintable(QString::number(watch.longest())));
        QVERIFY2(!model().errorMessage(), qPrintable(model().errorMessage().value_or(QString())));
        QCOMPARE(onServer(deleted), 0);
        QCOMPARE(onServer(QStringLiteral("Trash")), deletedCount);
    }

    // A thousand rows archived with the toolbar's button: the list empties, all are in Archive.
    void thousandRowArchive()
    {
        QVERIFY(listWhole(archived, archivedCount));
        selectAll();
        QTRY_COMPARE(model().selectionIds().size(), archivedCount);

        auto *toolbar = mainWindow()->findChild<MailToolbar *>();
        QVERIFY(toolbar);
        // The toolbar follows the selection a turn later.
        const auto archiveAction = [&]() -> QAction * {
            for (QAction *action : toolbar->actions())
                if (action->text() == QLatin1String("Archive") && action->isEnabled())
                    return action;
            return nullptr;
        };
        QTRY_VERIFY(archiveAction());
        QWidget *button = toolbar->widgetForAction(archiveAction());
        QVERIFY(button && button->isVisible());

        TurnWatch watch;
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(eventually([&] { return mainWindow()->messageList()->listModel()->messageRowCount() == 0; }, 120000));
        QVERIFY(model().messages().isEmpty());
        QVERIFY2(watch.longest() < 5000, qPrintable(QString::number(watch.longest())));
        QVERIFY2(!model().errorMessage(), qPrintable(model().errorMessage().value_or(QString())));
        QCOMPARE(onServer(archived), 0);
        QCOMPARE(onServer(QStringLiteral("Archive")), archivedCount);
    }

    // Select All and Delete in the Inbox while its IDLE watcher is live: the watcher's news of the
    // move starts catch-ups, which read the Inbox while the move is under way; no deleted row comes
    // back into the list at any moment, nor stays in the cache, and all are in Trash on the server.
    void inboxDeleteWithPushLive()
    {
        const QString inbox = account()->mailbox(MailboxRole::inbox)->id;
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
        QStringList subjects;
        QList<QByteArray> messages;
        for (int i = 1; i <= 8; ++i) {
            subjects << QStringLiteral("Inbox %1 ").arg(i) + tag;
            messages << testservers::dovecotMessage(QStringLiteral("grace"), subjects.last());
        }
        model().setSelection(SidebarSelection::mailbox(account()->ref(inbox)));
        QVERIFY(eventually([&] { return account()->pushStatus() == u"idling"; }, 30000));
        const qsizetype inTrash = onServer(QStringLiteral("Trash"));
        testservers::appendToDovecot(m_grace, messages);
        const auto listed = [&] {
            QSet<QString> shown;
            for (const MessageItem &row : model().messages())
                if (subjects.contains(row.email.subject.value_or(QString())))
                    shown << *row.email.subject;
            return shown;
        };
        // Listed by the catch-up the watcher's news of their arrival started.
        QVERIFY(eventually([&] { return listed().size() == subjects.size() && !model().isLoadingList(); }, 30000));
        QCOMPARE(onServer(inbox), subjects.size());
        selectAll();
        QTRY_COMPARE(model().selectionIds().size(), subjects.size());

        QSet<QString> left;
        QStringList cameBack;
        QObject::connect(&model(), &MailModel::changed, this, [&](MailModel::Property property) {
            if (property != MailModel::Property::messages)
                return;
            const QSet<QString> shown = listed();
            for (const QString &subject : std::as_const(subjects)) {
                if (!shown.contains(subject))
                    left << subject;
                else if (left.contains(subject))
                    cameBack << subject;
            }
        });
        const QUuid id = account()->id();
        const quint64 passes = model().changeCatchUp().passesBegun(id);
        QTest::keyClick(mainWindow()->messageList()->list(), Qt::Key_Backspace, Qt::ControlModifier);
        QVERIFY(eventually([&] { return onServer(inbox) == 0 && listed().isEmpty(); }, 60000));
        // Until the watcher has told of the move and every catch-up it started has ended.
        QVERIFY(eventually([&] {
            return model().changeCatchUp().passesBegun(id) > passes && !model().changeCatchUp().isCatchingUp(id)
                && !model().isLoadingList() && model().listLoadsRunning() == 0;
        }));
        QVERIFY2(cameBack.isEmpty(), qPrintable(cameBack.join(QStringLiteral(", "))));
        QVERIFY(listed().isEmpty());
        QVERIFY(mainWindow()->messageList()->listModel()->messageRowCount() == model().messages().size());
        QVERIFY2(!model().errorMessage(), qPrintable(model().errorMessage().value_or(QString())));
        QCOMPARE(onServer(QStringLiteral("Trash")), inTrash + subjects.size());
        for (const Email &email : run(model().store()->emailsInMailbox(uuidText(id), inbox, 1000, 0)))
            QVERIFY2(!subjects.contains(email.subject.value_or(QString())), qPrintable(*email.subject));
    }
};

static int runProgramMovesTest(int argc, char **argv)
{
    // As main() does: the web views' shared GL context asked for before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    Program::configureApplication();
    ProgramMovesTest test;
    return QTest::qExec(&test, argc, argv);
}
OSTREL_TEST_ENTRY(ProgramMovesTest, runProgramMovesTest)

#include "tst_programmoves.moc"
