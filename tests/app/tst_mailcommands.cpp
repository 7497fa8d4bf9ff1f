// The menu bar: every menu's titles, keys, enabled states and checkmarks, what the commands hand the
// model, and the same table bound to a real menu bar, which keeps its objects (and its memory) however
// many messages are opened.
#include "MenuBarTable.h"
#include "TestMain.h"
#include "app/MailCommands.h"
#include "app/MailMenuBar.h"
#include "core/MessageItem.h"
#include "model/MailModel.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"

#include <QtTest/QtTest>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap in use (its public allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace ostrel;

namespace {

// The heap in use by the program now (the sanitizer's count when it keeps the heap).
qint64 allocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    // The fields of mallinfo2 are size_t, so the count does not wrap on a large heap as the int
    // fields of the older mallinfo would.
    return qint64(mallinfo2().uordblks);
#endif
}

// One fixed account for the whole run: the tests build a message a second time just to ask for its
// id, and that id has to equal the first one's.
const QUuid account = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

MessageItem message(const QString &id)
{
    Email email;
    email.id = id;
    return MessageItem(account, email);
}

} // namespace

// Every test drives the commands through actions that write a line of text to m_calls, then
// compares the lines. The objects below depend on one another in the order they are declared, so
// destruction, which runs backwards, takes the model before the preferences and stores it was
// given.
class MailCommandsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<UserDefaults> m_accounts;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<MailModel> m_model;
    QStringList m_calls;
    // Stands in for the window's sidebar: the recorded toggle flips it and the menu reads it back
    // for its title.
    bool m_sidebarShown = true;

    // The lambdas hold this fixture by pointer and write into it, so commands built from them must
    // not outlive it; each test keeps its commands as a local.
    MailCommandActions recording()
    {
        MailCommandActions a;
        auto note = [this](const QString &text) { m_calls.append(text); };
        // The message id is added only when a reference comes along, so a window without one is
        // recorded as "open ostrel-contacts" with no trailing space.
        a.openWindow = [note](const QString &id, const std::optional<MessageRef> &ref) {
            note("open " + id + (ref ? " " + ref->emailId : QString()));
        };
        a.sidebarShown = [this] { return m_sidebarShown; };
        a.toggleSidebar = [this, note] {
            m_sidebarShown = !m_sidebarShown;
            note("sidebar");
        };
        a.beginCompose = [note] { note("compose"); };
        a.beginReply = [note](bool all) { note(all ? "reply all" : "reply"); };
        a.beginForward = [note] { note("forward"); };
        // Makes one recorder per command name. The name is captured by value because the argument
        // is gone by the time the command runs. Ids A and C under "flag" give "flag [A,C]", and an
        // empty list gives "flag []", so a call with nothing selected still leaves a trace.
        auto on = [note](const QString &name) {
            return [note, name](const QStringList &ids) { note(name + " [" + ids.join(',') + "]"); };
        };
        a.toggleUnread = on("unread");
        a.toggleFlag = on("flag");
        a.archive = on("archive");
        a.markNotJunk = on("notjunk");
        a.markJunk = on("junk");
        a.deleteMessages = on("delete");
        a.refresh = [note] { note("refresh"); };
        a.markAllRead = [note](const MailboxRef &ref) { note("markAllRead " + ref.mailboxId); };
        a.post = [note](const QString &name) { note("post " + name); };
        a.openHelp = [note] { note("help"); };
        a.quit = [note] { note("quit"); };
        return a;
    }

    // Returns a reference into the given list, so the list must live as long as the result is
    // used: a temporary lasts only to the end of the full expression. The first item with the
    // title wins, whatever menu it is in.
    static const MenuCommand &find(const QList<CommandMenu> &menus, const QString &title)
    {
        for (const CommandMenu &menu : menus)
            for (const MenuCommand &command : menu.items)
                if (command.title == title)
                    return command;
        // Ends the whole test program, which is why no return follows; a renamed menu title
        // therefore stops the run here.
        qFatal("no menu item %s", qPrintable(title));
    }

    void choose(MailCommands &commands, const QString &title)
    {
        // Asks for the menus anew at each choice, so titles and enabled states are the current
        // ones, and keeps them in a local because the command below refers into it.
        const auto menus = commands.menus();
        const MenuCommand &command = find(menus, title);
        QVERIFY2(command.enabled, qPrintable(title));
        command.action();
        // Some commands do their work only on a later turn of the event loop; running it here lets
        // a test compare m_calls straight after choosing.
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        m_defaults = UserDefaults::inMemory();
        m_accounts = UserDefaults::inMemory();
        m_preferences = std::make_unique<Preferences>(*m_defaults);
        MailModelServices services;
        services.preferences = m_preferences.get();
        services.accountDefaults = m_accounts.get();
        // Built last, as it is handed plain pointers to the preferences and the account store made
        // above.
        m_model = std::make_unique<MailModel>(services);
        // Qt Test runs all test functions on one object, so what the previous one recorded or
        // toggled has to be undone here.
        m_calls.clear();
        m_sidebarShown = true;
    }

    void cleanup()
    {
        // The model goes before the preferences it points to, and both before the next init()
        // replaces the stores beneath them.
        m_model.reset();
        m_preferences.reset();
    }

    void tableMatchesTheMenus()
    {
        MailCommands commands(*m_model, *m_preferences, recording());
        QCOMPARE(MailCommands::dump(commands.menus()), test::menuTable(false));

        // "Raw Source" follows the opened message.
        m_model->setOpenedMessage(message("M1"));
        QVERIFY(find(commands.menus(), "Raw Source").enabled);
        choose(commands, "Raw Source");
        QCOMPARE(m_calls, QStringList { "open ostrel-source M1" });
    }

    void commandsWithoutTheirWindowOrOperationAreShownDisabled()
    {
        MailCommandActions partial;
        // An empty body is enough: the command is looked at for being enabled and never run. The
        // actions left unset are what disables the others.
        partial.beginCompose = [] {};
        MailCommands commands(*m_model, *m_preferences, partial);
        const auto menus = commands.menus();
        QVERIFY(find(menus, "New Message").enabled);
        for (const char *title : { "Settings…", "Reply", "Archive", "Get New Mail", "Ostrel Help" })
            QVERIFY2(!find(menus, title).enabled, title);
        // Toggles of settings need nothing else.
        QVERIFY(find(menus, "Show All Headers").enabled);
    }

    void selectionIsReadWhenTheCommandRuns()
    {
        m_model->setVisibleMessages({ message("A"), message("B"), message("C") });
        MailCommands commands(*m_model, *m_preferences, recording());
        const auto menus = commands.menus();
        // The task reads the selection when it starts, not when the menu was built or chosen.
        find(menus, "Flag").action();
        find(menus, "Delete").action();
        // Selected after Flag and Delete were chosen, yet all three commands must carry it. C is
        // given before A on purpose.
        m_model->setSelectedMessageIds({ message("C").id(), message("A").id() });
        find(menus, "Mark as Unread").action();
        // Nothing has run yet: the actions have only queued their work.
        QCOMPARE(m_calls, QStringList());
        QCoreApplication::processEvents();
        // The ids are expected as A, C, the order of the visible messages, though the selection
        // named C first.
        const QString ids = message("A").id() + "," + message("C").id();
        QCOMPARE(m_calls, (QStringList { "flag [" + ids + "]", "delete [" + ids + "]", "unread [" + ids + "]" }));

        // With nothing selected an empty list still reaches the model.
        m_calls.clear();
        m_model->setSelectedMessageIds({});
        for (const char *title : { "Archive", "Not Junk", "Move to Junk" })
            find(menus, title).action();
        QCoreApplication::processEvents();
        QCOMPARE(m_calls, (QStringList { "archive []", "notjunk []", "junk []" }));
    }

    void markAllReadActsOnAMailboxRowOnly()
    {
        MailCommands commands(*m_model, *m_preferences, recording());
        const MailboxRef inbox { account, QStringLiteral("INBOX") };
        // The command stays enabled without a mailbox row, which choose() checks, but must record
        // nothing; the favorite for the same inbox does nothing either.
        choose(commands, "Mark All Messages as Read");
        m_model->setSelection(SidebarSelection::allMailboxes());
        choose(commands, "Mark All Messages as Read");
        m_model->setSelection(SidebarSelection::favorite(inbox));
        choose(commands, "Mark All Messages as Read");
        QVERIFY(m_calls.isEmpty());
        m_model->setSelection(SidebarSelection::mailbox(inbox));
        choose(commands, "Mark All Messages as Read");
        QCOMPARE(m_calls, QStringList { "markAllRead INBOX" });
    }

    void personalDataOpensTheProgramsOwnWindows()
    {
        // This computer's contacts and calendars show in the same windows as the server's.
        MailCommands commands(*m_model, *m_preferences, recording());
        choose(commands, "Contacts…");
        choose(commands, "Calendar…");
        m_preferences->setContactsSource(PersonalDataSource::mac);
        m_preferences->setCalendarsSource(PersonalDataSource::mac);
        choose(commands, "Contacts…");
        choose(commands, "Calendar…");
        QCOMPARE(m_calls,
            (QStringList {
                "open ostrel-contacts", "open ostrel-calendar", "open ostrel-contacts", "open ostrel-calendar" }));
    }

    void sidebarToggleNamesWhatItWillDo()
    {
        MailCommands commands(*m_model, *m_preferences, recording());
        choose(commands, "Hide Sidebar");
        QVERIFY(!m_sidebarShown);
        // This title exists only because the toggle before it changed the state; had the menu kept
        // "Hide Sidebar", find() would end the run.
        choose(commands, "Show Sidebar");
        QVERIFY(m_sidebarShown);
        QCOMPARE(m_calls, (QStringList { "sidebar", "sidebar" }));
    }

    void togglesWriteTheirSettings()
    {
        MailCommands commands(*m_model, *m_preferences, recording());
        // Each setting is flipped once from its default, so the checks below also pin the
        // defaults: contact photos start on, the other three off.
        choose(commands, "Show Contact Photos");
        choose(commands, "Always Load Remote Content");
        choose(commands, "Show All Headers");
        choose(commands, "Organize by Conversation");
        QVERIFY(!m_preferences->showContactPhotos());
        QVERIFY(m_preferences->alwaysLoadRemoteContent());
        QVERIFY(m_preferences->showRawHeaders());
        QVERIFY(m_preferences->groupByThread());
        // Looks in the store itself, to show that the setting was written through and not just
        // held by the preferences.
        QCOMPARE(m_defaults->value(Preferences::Keys::groupByThread), UserDefaults::Value(true));
        QCOMPARE(*find(commands.menus(), "Organize by Conversation").checked, true);
        choose(commands, "New Mailbox…");
        choose(commands, "Add Mailbox Account…");
        QCOMPARE(m_calls, (QStringList { "post OstrelNewMailbox", "post OstrelAddAccount" }));
    }

    // Each opened message brings the menus up to date; 2,000 of them cost what 20 did.
    void openingMessagesKeepsTheMenuBarsSize()
    {
        QMainWindow window;
        MailMenuBar bar(window.menuBar(), *m_model, *m_preferences, recording());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto open = [this](int from, int count) {
            for (int i = from; i < from + count; ++i) {
                m_model->setOpenedMessage(message(QStringLiteral("M%1").arg(i)));
                // Objects given to deleteLater() wait for an event loop that this tight loop never
                // enters; without this they would pile up and count as growth.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        };
        // A warm-up, M0 to M19, so that whatever is created once is already there when the
        // baseline is taken; the measured run opens M20 to M2019.
        open(0, 20);
        // The Message menu is found by its position, the fourth, so reordering the menus means
        // changing this index. The pointer is kept to prove later that the same menu object is
        // still in place.
        QMenu *messageMenu = window.menuBar()->actions().at(3)->menu();
        const qsizetype objects = window.menuBar()->findChildren<QObject *>().size();
        const qint64 before = allocatedBytes();
        open(20, 2000);
        QCOMPARE(window.menuBar()->findChildren<QObject *>().size(), objects);
        QCOMPARE(window.menuBar()->actions().at(3)->menu(), messageMenu);
        const qint64 grown = allocatedBytes() - before;
        // The object count must match exactly, but the heap gets some slack: 2 MiB over 2,000
        // messages is about 1,048 bytes each, so a steady loss of more than that per message
        // fails.
        QVERIFY2(grown < 2 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));
    }

    // The same table in a real menu bar: titles, keys and states as the dump says, kept current.
    void boundToTheMenuBar()
    {
        QMainWindow window;
        window.resize(900, 560);
        MailMenuBar bar(window.menuBar(), *m_model, *m_preferences, recording());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto shownDump = [&] { return test::shownMenus(*window.menuBar()); };
        QCOMPARE(shownDump(), test::menuTable(false));

        m_model->setOpenedMessage(message("M2"));
        QVERIFY(shownDump().contains("Message > Raw Source | Ctrl+Alt+U | enabled"));
        m_preferences->setShowRawHeaders(true);
        // Polled, since the checkmark may follow the setting on a later turn of the event loop;
        // the opened message above has to show at once.
        QTRY_VERIFY(shownDump().contains("Message > Show All Headers | Ctrl+Shift+H | enabled | on"));

        // A shortcut reaches its command through the window.
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(m_calls, QStringList { "compose" });

        // Pictures are saved only when the variable names a folder; an ordinary run ends here.
        if (const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            QMenu *message = window.menuBar()->actions().at(3)->menu();
            window.menuBar()->setActiveAction(window.menuBar()->actions().at(3));
            // The menu has to be on screen before it is grabbed.
            QVERIFY(QTest::qWaitForWindowExposed(message));
            window.grab().save(folder + "/menu-bar.png");
            message->grab().save(folder + "/menu-message.png");
            message->close();
        }
    }
};

OSTREL_TEST_MAIN(MailCommandsTest)
#include "tst_mailcommands.moc"
