// The menu bar: every menu's titles, keys, enabled states and checkmarks, what the commands hand the
// model, and the same table bound to a real menu bar.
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

using namespace ostrel;

namespace {

const QUuid account = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

MessageItem message(const QString &id)
{
    Email email;
    email.id = id;
    return MessageItem(account, email);
}

// The table as the menus stand: the expected dump with nothing open.
const char *expectedTable = R"(Ostrel > Settings… | Ctrl+, | enabled
Ostrel > Contacts… | Ctrl+Alt+2 | enabled
Ostrel > Calendar… | Ctrl+Alt+3 | enabled
Ostrel > ---
Ostrel > Quit Ostrel | Ctrl+Q | enabled
File > New Message | Ctrl+N | enabled
View > ---
View > Show Contact Photos |  | enabled | on
View > Always Load Remote Content |  | enabled | off
View > Warn About Missing Attachments |  | enabled | on
Message > Reply | Ctrl+R | enabled
Message > Reply All | Ctrl+Shift+R | enabled
Message > Forward | Ctrl+Shift+F | enabled
Message > ---
Message > Mark as Unread | Ctrl+Shift+U | enabled
Message > Flag | Ctrl+Shift+L | enabled
Message > ---
Message > Archive | Meta+Ctrl+A | enabled
Message > Not Junk |  | enabled
Message > Move to Junk | Ctrl+Shift+J | enabled
Message > Delete | Ctrl+Backspace | enabled
Message > ---
Message > Show All Headers | Ctrl+Shift+H | enabled | off
Message > Raw Source | Ctrl+Alt+U | disabled
Mailbox > Get New Mail | Ctrl+Shift+N | enabled
Mailbox > Mark All Messages as Read |  | enabled
Mailbox > ---
Mailbox > New Mailbox… |  | enabled
Mailbox > Add Mailbox Account… |  | enabled
Mailbox > ---
Mailbox > Organize by Conversation |  | enabled | off
Help > Ostrel Help |  | enabled)";

} // namespace

class MailCommandsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<UserDefaults> m_accounts;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<MailModel> m_model;
    QStringList m_calls;

    MailCommandActions recording()
    {
        MailCommandActions a;
        auto note = [this](const QString &text) { m_calls.append(text); };
        a.openWindow = [note](const QString &id, const std::optional<MessageRef> &ref) {
            note("open " + id + (ref ? " " + ref->emailId : QString()));
        };
        a.openDesktopApplication = [note](const QString &app, const QString &link) { note("app " + app + " " + link); };
        a.beginCompose = [note] { note("compose"); };
        a.beginReply = [note](bool all) { note(all ? "reply all" : "reply"); };
        a.beginForward = [note] { note("forward"); };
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

    static const MenuCommand &find(const QList<CommandMenu> &menus, const QString &title)
    {
        for (const CommandMenu &menu : menus)
            for (const MenuCommand &command : menu.items)
                if (command.title == title)
                    return command;
        qFatal("no menu item %s", qPrintable(title));
    }

    void choose(MailCommands &commands, const QString &title)
    {
        const auto menus = commands.menus();
        const MenuCommand &command = find(menus, title);
        QVERIFY2(command.enabled, qPrintable(title));
        command.action();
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
        m_model = std::make_unique<MailModel>(services);
        m_calls.clear();
    }

    void cleanup()
    {
        m_model.reset();
        m_preferences.reset();
    }

    void tableMatchesTheMenus()
    {
        MailCommands commands(*m_model, *m_preferences, recording());
        QCOMPARE(MailCommands::dump(commands.menus()), QString::fromUtf8(expectedTable));

        // "Raw Source" follows the opened message.
        m_model->setOpenedMessage(message("M1"));
        QVERIFY(find(commands.menus(), "Raw Source").enabled);
        choose(commands, "Raw Source");
        QCOMPARE(m_calls, QStringList { "open ostrel-source M1" });
    }

    void commandsWithoutTheirWindowOrOperationAreShownDisabled()
    {
        MailCommandActions partial;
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
        m_model->setSelectedMessageIds({ message("C").id(), message("A").id() });
        find(menus, "Mark as Unread").action();
        QCOMPARE(m_calls, QStringList());
        QCoreApplication::processEvents();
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

    void personalDataFollowsTheSourceSetting()
    {
        MailCommands commands(*m_model, *m_preferences, recording());
        choose(commands, "Contacts…");
        choose(commands, "Calendar…");
        m_preferences->setContactsSource(PersonalDataSource::mac);
        m_preferences->setCalendarsSource(PersonalDataSource::mac);
        choose(commands, "Contacts…");
        choose(commands, "Calendar…");
        QCOMPARE(m_calls,
            (QStringList { "open ostrel-contacts", "open ostrel-calendar", "app com.apple.AddressBook addressbook://",
                "app com.apple.iCal ical://" }));
    }

    void togglesWriteTheirSettings()
    {
        MailCommands commands(*m_model, *m_preferences, recording());
        choose(commands, "Show Contact Photos");
        choose(commands, "Always Load Remote Content");
        choose(commands, "Show All Headers");
        choose(commands, "Organize by Conversation");
        QVERIFY(!m_preferences->showContactPhotos());
        QVERIFY(m_preferences->alwaysLoadRemoteContent());
        QVERIFY(m_preferences->showRawHeaders());
        QVERIFY(m_preferences->groupByThread());
        QCOMPARE(m_defaults->value(Preferences::Keys::groupByThread), UserDefaults::Value(true));
        QCOMPARE(*find(commands.menus(), "Organize by Conversation").checked, true);
        choose(commands, "New Mailbox…");
        choose(commands, "Add Mailbox Account…");
        QCOMPARE(m_calls, (QStringList { "post OstrelNewMailbox", "post OstrelAddAccount" }));
    }

    // The same table in a real menu bar: titles, keys and states as the dump says, kept current.
    void boundToTheMenuBar()
    {
        QMainWindow window;
        window.resize(900, 560);
        MailMenuBar bar(window.menuBar(), *m_model, *m_preferences, recording());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto shownDump = [&] {
            QList<CommandMenu> menus;
            for (QAction *top : window.menuBar()->actions()) {
                CommandMenu menu { top->text(), {} };
                for (QAction *action : top->menu()->actions()) {
                    if (action->isSeparator()) {
                        menu.items.append(MenuCommand::line());
                        continue;
                    }
                    MenuCommand command { false, action->text(), action->shortcut(), action->isEnabled(), {}, {} };
                    if (action->isCheckable())
                        command.checked = action->isChecked();
                    menu.items.append(command);
                }
                menus.append(menu);
            }
            return MailCommands::dump(menus);
        };
        QCOMPARE(shownDump(), QString::fromUtf8(expectedTable));

        m_model->setOpenedMessage(message("M2"));
        QVERIFY(shownDump().contains("Message > Raw Source | Ctrl+Alt+U | enabled"));
        m_preferences->setShowRawHeaders(true);
        QTRY_VERIFY(shownDump().contains("Message > Show All Headers | Ctrl+Shift+H | enabled | on"));

        // A shortcut reaches its command through the window.
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(m_calls, QStringList { "compose" });

        if (const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            QMenu *message = window.menuBar()->actions().at(3)->menu();
            window.menuBar()->setActiveAction(window.menuBar()->actions().at(3));
            QVERIFY(QTest::qWaitForWindowExposed(message));
            window.grab().save(folder + "/menu-bar.png");
            message->grab().save(folder + "/menu-message.png");
            message->close();
        }
    }
};

QTEST_MAIN(MailCommandsTest)
#include "tst_mailcommands.moc"
