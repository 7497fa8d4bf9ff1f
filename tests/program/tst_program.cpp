// The program as main() assembles it, offscreen, against the loopback Dovecot (dave, sending through
// its submission service to the SMTP sink) with banners on a private notification server. Only the
// passwords stay in memory instead of the desktop's keyring; everything else is the program's own.
//
// The menu bar matches its table (titles, keys, enabled states) and its commands act on the server;
// text fields and the inline reply's body keep the keys typed into them; the list's Delete key acts on
// every selected row; a draft this account cannot save stays in its window (or the main window) with
// the reason over it, and a message its submission server does not take comes back in a window (or
// the main window) with the reason over it; Ctrl+W closes the window it is typed in; with every main window closed, a
// second launch, a mailto: link and a banner click each bring one back with what they handed over; a due reminder
// becomes a banner; quitting while a message waits out its undo delay delivers it first.
#include "DovecotAccount.h"
#include "MenuBarTable.h"
#include "NotificationMock.h"
#include "ProgramTestSupport.h"
#include "Screenshots.h"
#include "TcpRelay.h"
#include "TestMain.h"
#include "model/SentMailSupport.h"
#include "ui/compose/EditorTestSupport.h"

#include "app/AppDelegate.h"
#include "app/DesktopNotifications.h"
#include "app/MailCommands.h"
#include "app/OstrelApp.h"
#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "model/MailModel.h"
#include "pim/ReminderScheduler.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"
#include "ui/compose/AddressField.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/SearchField.h"
#include "ui/main/SidebarShortcutBar.h"
#include "ui/message/MessageSourceWindow.h"
#include "ui/message/MessageWindow.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QtTest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

QAction *menuAction(QMainWindow *window, const QString &title)
{
    for (QAction *top : window->menuBar()->actions())
        for (QAction *action : top->menu()->actions())
            if (action->text() == title)
                return action;
    return nullptr;
}

// The compose windows on screen whose draft has this subject.
ComposeWindow *composeWindow(const QString &subject)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<ComposeWindow *>(widget); window && window->isVisible())
            if (const auto &draft = window->view()->presenter().draft(); draft && draft->subject == subject)
                return window;
    return nullptr;
}

using programtest::eventually;

// The close question over `window`, once it is up; null when it does not come.
QMessageBox *closeQuestion(QWidget *window)
{
    QMessageBox *question = nullptr;
    const bool up = eventually([&] {
        return (question = window->findChild<QMessageBox *>(QStringLiteral("closeConfirmation")))
            && question->isVisible();
    });
    return up ? question : nullptr;
}

// The alert saying why a draft is back (not saved, not sent), once it is up over `window` (the window
// it stands for) and in front; null when it does not come so.
QMessageBox *returnFailureOver(QWidget *window)
{
    QMessageBox *alert = nullptr;
    const bool up = eventually(
        [&] {
            return (alert = window->findChild<QMessageBox *>(QStringLiteral("returnFailure"))) && alert->isVisible()
                && alert->windowHandle()->transientParent() == window->windowHandle()
                && QApplication::activeWindow() == alert;
        },
        20000);
    return up ? alert : nullptr;
}

// Clicks the box's button of that title; false when it has none.
bool choose(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    return false;
}

void closeComposeWindows()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<ComposeWindow *>(widget); window && window->isVisible())
            window->hide();
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<Program> m_program;
    // In front of the submission service, so that a test can take it away.
    testing::TcpRelay m_submission { QStringLiteral("127.0.0.1"), testservers::submissionPort };
    AccountCredentials m_dave;
    std::unique_ptr<IMAPBackend> m_other; // another client of the same account
    QString m_tag;

    MailModel &model() { return m_program->model(); }
    MainWindow *mainWindow() { return programtest::mainWindow(*m_program); }
    std::shared_ptr<MailAccount> account() { return model().accounts().first(); }
    // The mailbox by its name on the server; "INBOX" is the inbox, whatever the list calls it.
    QString mailboxId(const QString &name)
    {
        if (name == QLatin1String("INBOX"))
            if (const std::optional<Mailbox> inbox = account()->mailbox(MailboxRole::inbox))
                return inbox->id;
        for (const Mailbox &mailbox : account()->mailboxes())
            if (mailbox.name == name)
                return mailbox.id;
        return {};
    }
    // The listed row whose subject starts with `subject`.
    std::optional<MessageItem> row(const QString &subject)
    {
        for (const MessageItem &item : model().messages())
            if (item.email.subject.value_or(QString()).startsWith(subject))
                return item;
        return std::nullopt;
    }
    bool onServer(const QString &mailbox, const QString &subject)
    {
        return !messagesIn(*m_other, mailbox, subject).isEmpty();
    }
    // Selects the mailbox in the sidebar's place and waits for the row, then selects the row as a click
    // on it would.
    bool openRow(const QString &mailbox, const QString &subject)
    {
        const SidebarSelection selection = SidebarSelection::mailbox(account()->ref(mailboxId(mailbox)));
        if (model().selection() != selection)
            model().setSelection(selection);
        if (!eventually([&] { return row(subject).has_value(); }, 20000))
            return false;
        model().setSelectedMessageIds({ row(subject)->id() });
        model().openSelectedMessage();
        // Every message here says "Hello.": the body read from the server, not the header's blank lines.
        return eventually([&] {
            const auto &opened = model().openedMessage();
            return opened && opened->email.plainTextBody().value_or(QString()).contains(QStringLiteral("Hello."));
        });
    }
    // The message list of the main window, made the active window; null when it does not become so.
    QListView *activeList()
    {
        MainWindow *window = mainWindow();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window) ? window->messageList()->list() : nullptr;
    }
    // Where the row of `subject` is in the list.
    QModelIndex listIndex(const QString &subject)
    {
        const MessageListView *list = mainWindow()->messageList();
        return list->list()->model()->index(list->listModel()->rowOf(row(subject)->id()), 0);
    }
    // The compose view's body, clicked into as a user starts writing; null when it does not take the focus.
    static QWidget *focusedBody(ComposeView *compose)
    {
        if (!test::waitForBridge(*compose->editor()))
            return nullptr;
        QWidget *body = test::web(compose->editor())->view()->focusProxy();
        QTest::mouseClick(body, Qt::LeftButton, {}, QPoint(40, 20));
        return eventually([&] { return body->hasFocus(); }) ? body : nullptr;
    }
    QStringList logLines()
    {
        MailLog::shared().flush();
        return logLinesIn(m_home.filePath(QStringLiteral("log/ostrel.log")));
    }
    void press(QKeyCombination keys)
    {
        MainWindow *window = mainWindow();
        window->activateWindow();
        // A window's shortcuts answer only while it is the active one.
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->messageList()->list()->setFocus();
        QTest::keyClick(window, keys.key(), keys.keyboardModifiers());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        programtest::keepFilesIn(m_home);
        m_tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        m_dave = daveOverSubmission();
        m_other = std::make_unique<IMAPBackend>(m_dave);
        QVERIFY(m_submission.open());
        m_dave.smtpPort = m_submission.port();
        run(m_other->openSession());
        testservers::appendToDovecot(m_dave,
            { testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Reply to me ") + m_tag),
                testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Delete me ") + m_tag),
                testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Keep me ") + m_tag) });
        testservers::appendToDovecot(m_dave,
            { testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Row one ") + m_tag),
                testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Row two ") + m_tag),
                testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Row three ") + m_tag) },
            QStringLiteral("Archive"));
        testservers::appendToDovecot(m_dave,
            { testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Wrongly junked ") + m_tag) },
            QStringLiteral("Junk"));
        AccountList::save({ m_dave }, UserDefaults::standard());
        // Only what a user could set: mail is checked by hand here, so no pass runs behind the test.
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);

        m_program = std::make_unique<Program>();
        QMainWindow *window = m_program->launch({});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(eventually(
            [&] { return !model().accounts().isEmpty() && account()->isConnected() && !mailboxId("Junk").isEmpty(); },
            30000));
        // The server names Dave by his login alone; mail goes out from his full address.
        Identity me = account()->identities().value(0);
        me.email = QStringLiteral("dave@localhost");
        account()->setIdentities({ me });
    }

    void cleanupTestCase()
    {
        if (m_other)
            run(m_other->close());
    }

    // Every command of the menu bar: enabled as its row says, with its key; Raw Source once a message
    // is open. Screenshots show each menu with its commands enabled.
    void menuBarFollowsItsTable()
    {
        MainWindow *window = mainWindow();
        QVERIFY(window);
        QCOMPARE(test::shownMenus(*window->menuBar()), test::menuTable(false));
        QVERIFY(openRow(QStringLiteral("INBOX"), QStringLiteral("Reply to me ") + m_tag));
        QCOMPARE(test::shownMenus(*window->menuBar()), test::menuTable(true));

        // The sidebar hides and shows from the View menu, its title saying which.
        press(QKeyCombination(Qt::META | Qt::CTRL, Qt::Key_S));
        QTRY_VERIFY(!window->sidebar()->isVisible());
        QTRY_VERIFY(menuAction(window, QStringLiteral("Show Sidebar")));
        menuAction(window, QStringLiteral("Show Sidebar"))->trigger();
        QTRY_VERIFY(window->sidebar()->isVisible());
        QTRY_VERIFY(menuAction(window, QStringLiteral("Hide Sidebar")));

        if (!test::screenshotFolder().isEmpty()) {
            for (QAction *top : window->menuBar()->actions()) {
                window->menuBar()->setActiveAction(top);
                QVERIFY(QTest::qWaitForWindowExposed(top->menu()));
                test::saveScreenshot(top->menu(), QStringLiteral("program-menu-") + top->text().toLower());
                top->menu()->close();
            }
            test::saveScreenshot(window, QStringLiteral("program-main-window"));
        }
    }

    // The sidebar's Calendar and Contacts buttons, with this computer as the source, open the
    // program's own windows and leave them in front; Contacts… from the menu brings its window forward.
    void shortcutBarBringsItsWindowForward()
    {
        Preferences::shared().setCalendarsSource(PersonalDataSource::mac);
        Preferences::shared().setContactsSource(PersonalDataSource::mac);
        auto *bar = mainWindow()->findChild<SidebarShortcutBar *>();
        QVERIFY(bar);
        QCOMPARE(bar->buttons().at(1)->toolTip(), QStringLiteral("Calendar (on this computer)"));
        bar->buttons().at(1)->click();
        QTRY_VERIFY(m_program->window(QStringLiteral("ostrel-calendar")));
        QTRY_COMPARE(QApplication::activeWindow(), m_program->window(QStringLiteral("ostrel-calendar")));
        bar->buttons().at(0)->click();
        QTRY_COMPARE(QApplication::activeWindow(), m_program->window(QStringLiteral("ostrel-contacts")));
        m_program->window(QStringLiteral("ostrel-calendar"))->close();
        m_program->window(QStringLiteral("ostrel-contacts"))->close();
        Preferences::shared().setCalendarsSource(PersonalDataSource::server);
        Preferences::shared().setContactsSource(PersonalDataSource::server);
        mainWindow()->activateWindow();
    }

    // A message window and a raw-source window per message: asking again brings the open one forward.
    void valueWindowsAreReused()
    {
        QVERIFY(openRow(QStringLiteral("INBOX"), QStringLiteral("Reply to me ") + m_tag));
        const MessageRef ref = model().openedMessage()->ref();
        QWidget *message = m_program->openWindow(QStringLiteral("ostrel-message"), ref);
        QVERIFY(message);
        QCOMPARE(m_program->openWindow(QStringLiteral("ostrel-message"), ref), message);
        QAction *rawSource = menuAction(mainWindow(), QStringLiteral("Raw Source"));
        rawSource->trigger();
        QWidget *source = m_program->window(QStringLiteral("ostrel-source"), ref);
        QVERIFY(source && source != message);
        rawSource->trigger();
        QCOMPARE(m_program->window(QStringLiteral("ostrel-source"), ref), source);
        const auto topLevels = [] {
            int count = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                count += widget->isVisible()
                    && (qobject_cast<MessageWindow *>(widget) || qobject_cast<MessageSourceWindow *>(widget));
            return count;
        };
        QCOMPARE(topLevels(), 2);
        message->close();
        source->close();
        mainWindow()->activateWindow();
    }

    // Reply by its key: a compose window with the message quoted.
    void replyOpensTheQuotedMessage()
    {
        const QString subject = QStringLiteral("Reply to me ") + m_tag;
        QVERIFY(openRow(QStringLiteral("INBOX"), subject));
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        ComposeWindow *compose = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((compose = composeWindow(QStringLiteral("Re: ") + subject)), 20000);
        const ComposeDraft draft = *compose->view()->presenter().draft();
        QVERIFY2(draft.to.contains(QStringLiteral("<ann@localhost>")), qPrintable(draft.to));
        QVERIFY2(draft.bodyHTML.contains(QStringLiteral("blockquote")), qPrintable(draft.bodyHTML));
        QVERIFY2(draft.bodyHTML.contains(QStringLiteral("Hello.")), qPrintable(draft.bodyHTML));
        QVERIFY(draft.inReplyTo && draft.inReplyTo->subject == subject);
        closeComposeWindows();
    }

    // Delete by its key: the message goes to Trash on the server.
    void deleteMovesToTrash()
    {
        const QString subject = QStringLiteral("Delete me ") + m_tag;
        QVERIFY(openRow(QStringLiteral("INBOX"), subject));
        press(QKeyCombination(Qt::CTRL, Qt::Key_Backspace));
        QVERIFY(eventually([&] { return onServer(mailboxId("Trash"), subject); }, 20000));
        QVERIFY(!onServer(mailboxId("INBOX"), subject));
        QVERIFY2(!model().errorMessage(), qPrintable(model().errorMessage().value_or(QString())));
    }

    // Get New Mail by its key fetches what another client put in the Inbox.
    void getNewMailFetchesAnotherClientsMessage()
    {
        model().setSelection(SidebarSelection::mailbox(account()->ref(mailboxId("INBOX"))));
        const QString subject = QStringLiteral("Appended elsewhere ") + m_tag;
        testservers::appendToDovecot(m_dave, { testservers::dovecotMessage(QStringLiteral("dave"), subject) });
        QVERIFY(!row(subject));
        press(QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_N));
        QVERIFY(eventually([&] { return row(subject).has_value(); }, 20000));
    }

    // Not Junk, which has no key, from the Message menu: back to the Inbox.
    void notJunkMovesBackToTheInbox()
    {
        const QString subject = QStringLiteral("Wrongly junked ") + m_tag;
        QVERIFY(openRow(QStringLiteral("Junk"), subject));
        QAction *notJunk = menuAction(mainWindow(), QStringLiteral("Not Junk"));
        QVERIFY(notJunk && notJunk->isEnabled());
        notJunk->trigger();
        QVERIFY(eventually([&] { return onServer(mailboxId("INBOX"), subject); }, 20000));
        QVERIFY(!onServer(mailboxId("Junk"), subject));
        model().setSelection(SidebarSelection::mailbox(account()->ref(mailboxId("INBOX"))));
        QVERIFY(eventually([&] { return row(subject).has_value(); }, 20000));
    }

    // A text field keeps the keys it edits with while a message is selected: Ctrl+Backspace deletes the
    // word before the cursor in the search field and in the inline compose pane's address and subject
    // fields, and the Message menu's keys do nothing there. The message stays where it is.
    void textFieldsKeepTheirKeys()
    {
        const QString subject = QStringLiteral("Keep me ") + m_tag;
        QVERIFY(openRow(QStringLiteral("INBOX"), subject));
        const QString key = row(subject)->id();
        MainWindow *window = mainWindow();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QList<std::shared_ptr<QSignalSpy>> commands;
        for (const QString title : { "Delete", "Move to Junk", "Mark as Unread", "Flag", "Reply", "Forward" })
            commands << std::make_shared<QSignalSpy>(menuAction(window, title), &QAction::triggered);
        const auto commandsRun = [&] {
            qsizetype count = 0;
            for (const auto &spy : std::as_const(commands))
                count += spy->size();
            return count;
        };
        const auto typeInto = [&](QLineEdit *field, const QString &text) {
            field->setFocus(Qt::MouseFocusReason);
            QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }));
            field->selectAll();
            QTest::keyClicks(field, text);
            QCOMPARE(field->text(), text);
            QCOMPARE(MailCommands::selectionIds(model()), QStringList { key });
            QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
            for (const QKeyCombination keys : { QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_J),
                     QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_U), QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_L),
                     QKeyCombination(Qt::CTRL, Qt::Key_R), QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_F) })
                QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        };

        QLineEdit *search = window->searchField()->edit();
        typeInto(search, QStringLiteral("Keep me"));
        QCOMPARE(search->text(), QStringLiteral("Keep "));
        QCOMPARE(commandsRun(), 0);
        search->clear();

        // The inline pane takes the reading pane's place; the message stays selected in the list.
        Preferences::shared().setComposesInMainWindow(true);
        menuAction(window, QStringLiteral("New Message"))->trigger();
        ComposeView *compose = nullptr;
        QVERIFY(eventually([&] { return (compose = window->findChild<ComposeView *>()) && compose->isVisible(); }));
        typeInto(compose->toField(), QStringLiteral("ann@localhost, bob"));
        QCOMPARE(compose->toField()->text(), QStringLiteral("ann@localhost, "));
        typeInto(compose->subjectField(), QStringLiteral("Plans for Monday"));
        QCOMPARE(compose->subjectField()->text(), QStringLiteral("Plans for "));
        QCOMPARE(commandsRun(), 0);
        model().setInlineCompose(std::nullopt);
        Preferences::shared().setComposesInMainWindow(false);

        // Away from the text fields the menu's keys act again; the message never moved.
        QVERIFY(row(subject).has_value());
        QVERIFY(onServer(mailboxId("INBOX"), subject));
        QVERIFY(!onServer(mailboxId("Trash"), subject));
        press(QKeyCombination(Qt::CTRL, Qt::Key_Backspace));
        QCOMPARE(commands.first()->size(), 1);
        QVERIFY(eventually([&] { return onServer(mailboxId("Trash"), subject); }, 20000));
    }

    // The list's Delete key acts on the row the user sees selected: after the rows were made anew (another
    // message of the list changed) and on the row the list chose after a delete.
    void deleteKeyActsOnTheSelectedRow()
    {
        model().setSelection(SidebarSelection::mailbox(account()->ref(mailboxId("Archive"))));
        const QString one = QStringLiteral("Row one ") + m_tag, two = QStringLiteral("Row two ") + m_tag,
                      three = QStringLiteral("Row three ") + m_tag;
        QVERIFY(eventually([&] { return row(one) && row(two) && row(three); }));
        QListView *list = activeList();
        QVERIFY(list);
        // The click on the first of the three rows in list order.
        QString clicked = one;
        for (const QString &subject : { two, three })
            if (listIndex(subject).row() < listIndex(clicked).row())
                clicked = subject;
        list->scrollTo(listIndex(clicked));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(listIndex(clicked)).center());
        QVERIFY(list->hasFocus());
        QCOMPARE(model().selectedMessageIds(), QSet<QString> { row(clicked)->id() });

        // Another message of the list changes: its rows are made anew, the clicked one still selected.
        const QString other = clicked == three ? one : three;
        QSignalSpy remade(mainWindow()->messageList()->listModel(), &QAbstractItemModel::modelReset);
        run(model().toggleFlag({ row(other)->id() }));
        QVERIFY(eventually([&] { return !remade.isEmpty() && row(other)->email.isFlagged(); }));
        QCOMPARE(model().selectedMessageIds(), QSet<QString> { row(clicked)->id() });
        QTest::keyClick(list, Qt::Key_Delete);
        QVERIFY(eventually([&] { return onServer(mailboxId("Trash"), clicked); }, 20000));

        // The list selects the next row; Delete takes that one.
        std::optional<MessageItem> next;
        QVERIFY(eventually([&] {
            const QSet<QString> selected = model().selectedMessageIds();
            for (const QString &subject : { one, two, three })
                if (subject != clicked && row(subject) && selected == QSet<QString> { row(subject)->id() })
                    next = row(subject);
            return next.has_value();
        }));
        QTest::keyClick(list, Qt::Key_Delete);
        QVERIFY(eventually([&] { return onServer(mailboxId("Trash"), *next->email.subject); }, 20000));
        for (const QString &subject : { one, two, three })
            if (subject != clicked && subject != *next->email.subject)
                QVERIFY(onServer(mailboxId("Archive"), subject));
        model().setSelection(SidebarSelection::mailbox(account()->ref(mailboxId("INBOX"))));
    }

    // The four rows of a mailbox chosen with a click and a Shift+click: the Delete key moves all four to
    // Trash, as the Message menu's Delete would.
    void deleteKeyActsOnEverySelectedRow()
    {
        const QString folder = QStringLiteral("Batch ") + m_tag;
        QStringList subjects;
        QList<QByteArray> messages;
        for (int at = 1; at <= 4; ++at) {
            subjects << QStringLiteral("Batch %1 ").arg(at) + m_tag;
            messages << testservers::dovecotMessage(QStringLiteral("dave"), subjects.last());
        }
        run(m_other->createMailbox(folder, std::nullopt));
        testservers::appendToDovecot(m_dave, messages, folder);
        run(model().refresh());
        QVERIFY(eventually([&] { return !mailboxId(folder).isEmpty(); }));
        const auto removeFolder = qScopeGuard([&] {
            const QString id = mailboxId(folder);
            model().setSelection(SidebarSelection::mailbox(account()->ref(mailboxId("INBOX"))));
            run(m_other->deleteMailbox(id, true));
        });
        model().setSelection(SidebarSelection::mailbox(account()->ref(mailboxId(folder))));
        QVERIFY(eventually([&] {
            return std::all_of(
                subjects.cbegin(), subjects.cend(), [&](const QString &subject) { return row(subject).has_value(); });
        }));
        QListView *list = activeList();
        QVERIFY(list);
        std::sort(subjects.begin(), subjects.end(),
            [&](const QString &a, const QString &b) { return listIndex(a).row() < listIndex(b).row(); });
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(listIndex(subjects.first())).center());
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, Qt::ShiftModifier, list->visualRect(listIndex(subjects.last())).center());
        QSet<QString> four;
        for (const QString &subject : std::as_const(subjects))
            four << row(subject)->id();
        QCOMPARE(model().selectedMessageIds(), four);
        QVERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Delete);
        for (const QString &subject : std::as_const(subjects))
            QVERIFY2(eventually([&] { return onServer(mailboxId("Trash"), subject); }, 20000), qPrintable(subject));
        QVERIFY(messagesIn(*m_other, mailboxId(folder), m_tag).isEmpty());
        QVERIFY2(!model().errorMessage(), qPrintable(model().errorMessage().value_or(QString())));
    }

    // The inline reply's body keeps the keys typed into it: the Message menu's commands do not act on
    // the list, and the message answered (and every other) stays where it was, as it was, on the server.
    void inlineReplyBodyKeepsItsKeys()
    {
        const QString subject = QStringLiteral("Keep me too ") + m_tag;
        testservers::appendToDovecot(m_dave, { testservers::dovecotMessage(QStringLiteral("dave"), subject) });
        run(model().refresh());
        QVERIFY(openRow(QStringLiteral("INBOX"), subject));
        // This run's messages in every mailbox, with their flags.
        const auto serverState = [&] {
            QStringList lines;
            for (const char *mailbox : { "INBOX", "Junk", "Archive", "Trash" })
                for (const Email &email : messagesIn(*m_other, mailboxId(QLatin1String(mailbox)), m_tag)) {
                    QStringList keywords = email.keywords.value_or(QMap<QString, bool>()).keys();
                    keywords.sort();
                    lines << QLatin1String(mailbox) + u' ' + *email.subject + u' ' + keywords.join(u',');
                }
            lines.sort();
            return lines;
        };
        // Opened, so read: once the server says so, nothing is to change any more.
        QStringList before;
        QVERIFY(eventually(
            [&] {
                return (before = serverState()).contains(QStringLiteral("INBOX ") + subject + QStringLiteral(" $seen"));
            },
            20000));
        MainWindow *window = mainWindow();
        QList<std::pair<QString, std::shared_ptr<QSignalSpy>>> commands;
        for (const QString title :
            { "Delete", "Move to Junk", "Mark as Unread", "Flag", "Archive", "Reply", "Forward" })
            commands.append({ title, std::make_shared<QSignalSpy>(menuAction(window, title), &QAction::triggered) });

        Preferences::shared().setComposesInMainWindow(true);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        ComposeView *compose = nullptr;
        QVERIFY(eventually([&] { return (compose = window->findChild<ComposeView *>()) && compose->isVisible(); }));
        for (const auto &[title, spy] : std::as_const(commands))
            spy->clear();
        QWidget *body = focusedBody(compose);
        QVERIFY(body);
        QTest::keyClicks(body, QStringLiteral("Sounds good"));
        for (const QKeyCombination keys : { QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_J),
                 QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_U), QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_L),
                 QKeyCombination(Qt::META | Qt::CTRL, Qt::Key_A), QKeyCombination(Qt::CTRL, Qt::Key_Backspace),
                 QKeyCombination(Qt::CTRL, Qt::Key_R), QKeyCombination(Qt::SHIFT | Qt::CTRL, Qt::Key_F) })
            QTest::keyClick(body, keys.key(), keys.keyboardModifiers());
        QTest::keyClicks(body, QStringLiteral("to me"));
        QTRY_VERIFY2(compose->presenter().draft()->bodyHTML.contains(QStringLiteral("to me")),
            qPrintable(compose->presenter().draft()->bodyHTML));
        for (const auto &[title, spy] : std::as_const(commands))
            QVERIFY2(spy->isEmpty(), qPrintable(title));
        QVERIFY(body->hasFocus());
        // What the commands would have started has had its turn: the server holds every message as it was.
        run(model().refresh());
        QCOMPARE(serverState(), before);
        QVERIFY(row(subject).has_value());
        model().setInlineCompose(std::nullopt);
        Preferences::shared().setComposesInMainWindow(false);
    }

    // A new message on this account, which keeps no drafts on its server, closed with Ctrl+W and
    // "Save" in the question: the window comes back with everything written in it, the reason over it;
    // Ctrl+W asks again, and "Discard" closes it.
    void draftThatCannotBeSavedStaysInItsWindow()
    {
        Preferences::shared().setComposesInMainWindow(false);
        press(QKeyCombination(Qt::CTRL, Qt::Key_N));
        QPointer<ComposeWindow> compose;
        QTRY_VERIFY_WITH_TIMEOUT((compose = composeWindow(QString())), 20000);
        QVERIFY(QTest::qWaitForWindowActive(compose));
        ComposeView *view = compose->view();
        QTRY_VERIFY(view->toField()->hasFocus());
        const QString subject = QStringLiteral("Worth keeping ") + m_tag;
        QTest::keyClicks(view->toField(), QStringLiteral("ann@localhost"));
        view->subjectField()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(view->subjectField(), subject);
        QWidget *body = focusedBody(view);
        QVERIFY(body);
        QTest::keyClicks(body, QStringLiteral("Every word of this"));
        QTRY_VERIFY(view->presenter().draft()->bodyHTML.contains(QStringLiteral("Every word of this")));

        QTest::keyClick(body, Qt::Key_W, Qt::ControlModifier);
        QMessageBox *question = closeQuestion(compose);
        QVERIFY(question);
        QCOMPARE(question->informativeText(), QStringLiteral("“") + subject + QStringLiteral("” has not been sent."));
        QVERIFY(choose(question, QStringLiteral("Save")));
        // Over the draft's window, in front, with the draft as it was; not behind it in the main window.
        QPointer<QMessageBox> failure = returnFailureOver(compose);
        QVERIFY(failure);
        QVERIFY2(failure->text().startsWith(QStringLiteral("Could not save the draft: ")), qPrintable(failure->text()));
        QVERIFY(compose && compose->isVisible());
        QVERIFY(!model().errorMessage());
        const QString logged = QStringLiteral("[compose] ") + account()->label()
            + QStringLiteral(": could not save the draft \u2014 ")
            + failure->text().mid(QStringLiteral("Could not save the draft: ").size());
        QVERIFY2(logLines().contains(logged), qPrintable(logLines().join(u'\n')));
        test::saveScreenshot(failure, QStringLiteral("program-draft-save-failure"));
        test::saveScreenshot(compose, QStringLiteral("program-draft-save-failure-window"));
        QCOMPARE(view->presenter().draft()->subject, subject);
        QVERIFY(view->presenter().draft()->bodyHTML.contains(QStringLiteral("Every word of this")));
        QVERIFY(choose(failure, QStringLiteral("OK")));
        QTRY_VERIFY(!failure);
        // A window manager gives the focus back to the window the alert was over; offscreen, the click does.
        compose->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(compose));

        QTest::keyClick(view->subjectField(), Qt::Key_W, Qt::ControlModifier);
        question = closeQuestion(compose);
        QVERIFY(question);
        QVERIFY(choose(question, QStringLiteral("Discard")));
        QTRY_VERIFY(!compose);
        QVERIFY(!model().pendingCompose());
    }

    // The same with a reply inline in the main window, its question raised by closing the main window
    // with Ctrl+W: the main window comes back with the reply and the reason over it. "Discard" then
    // closes the main window and the program goes on running.
    void inlineDraftThatCannotBeSavedStaysInTheMainWindow()
    {
        const QString subject = QStringLiteral("Reply to me ") + m_tag;
        QVERIFY(openRow(QStringLiteral("INBOX"), subject));
        Preferences::shared().setComposesInMainWindow(true);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        QPointer<MainWindow> window = mainWindow();
        ComposeView *compose = nullptr;
        QVERIFY(eventually([&] { return (compose = window->findChild<ComposeView *>()) && compose->isVisible(); }));
        QWidget *body = focusedBody(compose);
        QVERIFY(body);
        QTest::keyClicks(body, QStringLiteral("Inline words"));
        QTRY_VERIFY(model().inlineCompose()->bodyHTML.contains(QStringLiteral("Inline words")));

        QTest::keyClick(body, Qt::Key_W, Qt::ControlModifier);
        QMessageBox *question = closeQuestion(window);
        QVERIFY(question);
        QVERIFY(choose(question, QStringLiteral("Save")));
        QPointer<QMessageBox> failure = returnFailureOver(window);
        QVERIFY(failure);
        QVERIFY(window->isVisible());
        QVERIFY(model().inlineCompose()->bodyHTML.contains(QStringLiteral("Inline words")));
        QCOMPARE(window->findChild<ComposeView *>(), compose);
        test::saveScreenshot(window, QStringLiteral("program-inline-draft-save-failure"));
        QVERIFY(choose(failure, QStringLiteral("OK")));
        QTRY_VERIFY(!failure);
        window->activateWindow(); // as above
        QVERIFY(QTest::qWaitForWindowActive(window));

        QTest::keyClick(body, Qt::Key_W, Qt::ControlModifier);
        question = closeQuestion(window);
        QVERIFY(question);
        QVERIFY(choose(question, QStringLiteral("Discard")));
        QTRY_VERIFY(!window);
        QVERIFY(m_program->mainWindows().isEmpty());
        QVERIFY(!model().inlineCompose());
        Preferences::shared().setComposesInMainWindow(false);
        m_program->receive({});
        QTRY_COMPARE(m_program->mainWindows().size(), 1);
        QVERIFY(QTest::qWaitForWindowActive(mainWindow()));
    }

    // A new message sent while its submission server refuses connections, with the undo delay off and
    // on, from a window of its own and from the main window: after the delay the draft comes back as it
    // was written, in a window (or inline in the main window), and the reason is over that window, in
    // front; not an alert of the main window behind it. The log says it too.
    void failedSendComesBackWithItsReasonOverTheDraft_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("inPane");
        QTest::newRow("window, at once") << int(UndoSendDelay::off) << false;
        QTest::newRow("window, after the undo delay") << int(UndoSendDelay::ten) << false;
        QTest::newRow("main window, at once") << int(UndoSendDelay::off) << true;
        QTest::newRow("main window, after the undo delay") << int(UndoSendDelay::ten) << true;
    }
    void failedSendComesBackWithItsReasonOverTheDraft()
    {
        QFETCH(int, delay);
        QFETCH(bool, inPane);
        Preferences::shared().setUndoSendDelay(UndoSendDelay(UndoSendDelay::Value(delay)));
        Preferences::shared().setComposesInMainWindow(inPane);
        m_submission.close();
        const auto restore = qScopeGuard([&] {
            QVERIFY(m_submission.open());
            Preferences::shared().setUndoSendDelay(UndoSendDelay(UndoSendDelay::off));
            Preferences::shared().setComposesInMainWindow(false);
            model().setInlineCompose(std::nullopt);
            closeComposeWindows();
        });
        const QString subject
            = QStringLiteral("Not sent ") + QString::fromLatin1(QTest::currentDataTag()) + u' ' + m_tag;
        const qsizetype logBefore = logLines().size();

        press(QKeyCombination(Qt::CTRL, Qt::Key_N));
        QPointer<QWidget> host;
        ComposeView *view = nullptr;
        if (inPane) {
            host = mainWindow();
            QVERIFY(eventually([&] { return (view = host->findChild<ComposeView *>()) && view->isVisible(); }));
        } else {
            ComposeWindow *compose = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((compose = composeWindow(QString())), 20000);
            QVERIFY(QTest::qWaitForWindowActive(compose));
            host = compose;
            view = compose->view();
        }
        QTRY_VERIFY(view->toField()->hasFocus());
        QTest::keyClicks(view->toField(), QStringLiteral("ann@localhost"));
        view->subjectField()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(view->subjectField(), subject);
        QWidget *body = focusedBody(view);
        QVERIFY(body);
        QTest::keyClicks(body, QStringLiteral("Words that must come back"));
        QTRY_VERIFY(view->presenter().draft()->bodyHTML.contains(QStringLiteral("Words that must come back")));
        const QPointer<ComposeView> sent(view);

        // The Send button the user sees: the window's toolbar, or the pane's bar.
        QAbstractButton *send = nullptr;
        for (QAbstractButton *button : host->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("Send") && button->isVisible())
                send = button;
        QVERIFY(send);
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!sent || !sent->isVisible());
        QCOMPARE(model().pendingSend().has_value(), delay > 0);

        // Back where it was written: a window of its own, or the main window's pane.
        ComposeView *back = nullptr;
        QVERIFY(eventually(
            [&] {
                if (inPane) {
                    back = mainWindow()->findChild<ComposeView *>();
                } else {
                    ComposeWindow *compose = composeWindow(subject);
                    host = compose;
                    back = compose ? compose->view() : nullptr;
                }
                return back && back->isVisible() && back->presenter().draft()->subject == subject;
            },
            40000));
        QPointer<QMessageBox> failure = returnFailureOver(host);
        QVERIFY(failure);
        QVERIFY2(failure->text().startsWith(QStringLiteral("Could not send: ")), qPrintable(failure->text()));
        QVERIFY(!model().errorMessage());
        QVERIFY(!mainWindow()->errorAlert());
        test::saveScreenshot(host, QStringLiteral("program-send-failure"));
        const ComposeDraft &draft = *back->presenter().draft();
        QCOMPARE(draft.to, QStringLiteral("ann@localhost"));
        QVERIFY(draft.bodyHTML.contains(QStringLiteral("Words that must come back")));
        const QString logged = QStringLiteral("[compose] ") + account()->label()
            + QStringLiteral(": could not send \u2014 ")
            + failure->text().mid(QStringLiteral("Could not send: ").size());
        QVERIFY2(logLines().mid(logBefore).contains(logged), qPrintable(logLines().mid(logBefore).join(u'\n')));
        QVERIFY(choose(failure, QStringLiteral("OK")));
        QTRY_VERIFY(!failure);
    }

    // Ctrl+W closes the settings window, opened with its own key.
    void closeKeyClosesTheSettingsWindow()
    {
        press(QKeyCombination(Qt::CTRL, Qt::Key_Comma));
        QPointer<QWidget> settings;
        QTRY_VERIFY((settings = m_program->window(QStringLiteral("ostrel-settings"))) && settings->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(settings));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : settings.data(), Qt::Key_W,
            Qt::ControlModifier);
        QTRY_VERIFY(!settings || !settings->isVisible());
        QVERIFY(!m_program->mainWindows().isEmpty());
    }

    // With every main window closed, what comes from outside brings one back and lands in it.
    void closedMainWindowComesBack()
    {
        const auto closeAll = [&] {
            closeComposeWindows();
            for (QMainWindow *window : m_program->mainWindows())
                window->close();
            return eventually([&] { return m_program->mainWindows().isEmpty(); });
        };

        // A second launch with nothing to hand over.
        QVERIFY(closeAll());
        m_program->receive({});
        QTRY_COMPARE(m_program->mainWindows().size(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));

        // A mailto: link: a main window and the link's draft in a compose window.
        QVERIFY(closeAll());
        const QString subject = QStringLiteral("Handed over ") + m_tag;
        m_program->receive({ QStringLiteral("mailto:friend@example.org?subject=Handed%20over%20") + m_tag });
        QTRY_COMPARE(m_program->mainWindows().size(), 1);
        ComposeWindow *compose = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((compose = composeWindow(subject)), 20000);
        QCOMPARE(compose->view()->presenter().draft()->to, QStringLiteral("friend@example.org"));

        // A click on a new-mail banner: a main window with the message open in full and read.
        QVERIFY(closeAll());
        testservers::appendToDovecot(
            m_dave, { testservers::dovecotMessage(QStringLiteral("dave"), QStringLiteral("Banner ") + m_tag) });
        run(model().refresh());
        QVERIFY(eventually([&] { return row(QStringLiteral("Banner ") + m_tag).has_value(); }));
        const std::optional<MessageItem> banner = row(QStringLiteral("Banner ") + m_tag);
        QVERIFY(banner && banner->email.isUnread());
        QSignalSpy answered(&DesktopNotifications::shared(), &DesktopNotifications::bannerAnswered);
        DesktopNotifications::shared().present(QStringLiteral("Ann"), *banner->email.subject, {}, banner->ref());
        QVERIFY(answered.wait(10000));
        const uint id = answered.first().first().toUInt();
        QVERIFY(id > 0);
        test::clickBanner(id);
        QTRY_COMPARE(m_program->mainWindows().size(), 1);
        QVERIFY(eventually([&] {
            const auto &opened = model().openedMessage();
            return opened && opened->id() == banner->id() && opened->email.bodyValues && !opened->email.isUnread();
        }));
        QCOMPARE(model().selectedMessageIds(), QSet<QString> { banner->id() });
        QVERIFY(eventually([&] {
            const QList<Email> found = messagesIn(*m_other, mailboxId("INBOX"), *banner->email.subject);
            return !found.isEmpty() && !found.first().isUnread();
        }));
    }

    // A reminder that comes due shows as a banner: its title, when it starts, where.
    void dueReminderShowsABanner()
    {
        const QString title = QStringLiteral("Standup ") + m_tag;
        const QDateTime start = model().clock().now().addSecs(600);
        const qsizetype before = test::notifyCalls().size();
        model().reminders().raise(DueReminder { QStringLiteral("event-") + m_tag + QStringLiteral("|10"),
            QStringLiteral("event-") + m_tag, title, QStringLiteral("Room 4"), start, 10 });
        QTRY_VERIFY(test::notifyCalls().size() > before);
        const QVariantList call = test::notifyCalls().last();
        QCOMPARE(call.at(3).toString(), title);
        QCOMPARE(call.at(4).toString(), QStringLiteral("Starts in 10 minutes\nRoom 4"));
    }

    // Quit from the menu while a message waits out its undo delay: it reaches the sink first.
    void quittingDeliversTheWaitingMessage()
    {
        Preferences::shared().setUndoSendDelay(UndoSendDelay::thirty);
        const QString subject = QStringLiteral("Handed over ") + m_tag;
        ComposeWindow *compose = composeWindow(subject);
        if (!compose) {
            m_program->receive({ QStringLiteral("mailto:friend@example.org?subject=Handed%20over%20") + m_tag });
            QTRY_VERIFY_WITH_TIMEOUT((compose = composeWindow(subject)), 20000);
        }
        ComposeDraft draft = *compose->view()->presenter().draft();
        draft.bodyHTML = QStringLiteral("<div>Sent while quitting.</div>");
        compose->hide();
        model().scheduleSend(draft);
        QVERIFY(model().pendingSend());

        bool exited = false;
        m_program->app().setExit([&exited] { exited = true; });
        QAction *quit = menuAction(mainWindow(), QStringLiteral("Quit Ostrel"));
        QVERIFY(quit);
        quit->trigger();
        QTRY_VERIFY2_WITH_TIMEOUT(
            exited, qPrintable(model().errorMessage().value_or(QStringLiteral("no error"))), 30000);
        QVERIFY(!model().pendingSend());
        QTRY_VERIFY_WITH_TIMEOUT(sinkMessage(subject).has_value(), 30000);
        QVERIFY2(!model().errorMessage(), qPrintable(model().errorMessage().value_or(QString())));
    }

    // The program ends with compose windows still there (the one left open above, the one made ready
    // ahead): they end with it, before the model they show.
    void endingTheProgramTakesItsComposeWindows()
    {
        const auto composeWindows = [] {
            int count = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                count += qobject_cast<ComposeWindow *>(widget) ? 1 : 0;
            return count;
        };
        QVERIFY(composeWindows() >= 1);
        m_program.reset();
        QCOMPARE(composeWindows(), 0);
    }
};

OSTREL_TEST_ENTRY(ProgramTest, programtest::runAsMain<ProgramTest>)

#include "tst_program.moc"
