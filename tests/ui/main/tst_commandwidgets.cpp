// The command widgets offscreen: the toolbar follows the selection, each sheet closes through its
// finishing action (Escape calls no model operation, Return presses the default button), the undo-send
// banner counts down on the model's clock and "Undo" reopens the draft. With OSTREL_SCREENSHOTS set,
// every menu, sheet and the banner is saved, in the light and the dark palette.
#include "TestMain.h"
#include "model/ActionsBench.h"

#include "Screenshots.h"
#include "app/MenuBuilder.h"
#include "ui/main/AccountInfoSheet.h"
#include "ui/main/ConfirmSheet.h"
#include "ui/main/ContentPresenter.h"
#include "ui/main/FlagImages.h"
#include "ui/main/MailToolbar.h"
#include "ui/main/MailToolbarPresenter.h"
#include "ui/main/MailboxMenus.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowCommands.h"
#include "ui/main/MessageActionsMenu.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/NewMailboxSheet.h"
#include "ui/main/RenameMailboxSheet.h"
#include "ui/main/UndoSendBanner.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Gives the tests a mailbox with counts, one that points to m2 (the tests know m2 as "Projects"),
// and a second one with a role. The ids "in", "m2" and "m3" are used throughout this file.
QList<Mailbox> richMailboxes()
{
    QList<Mailbox> boxes = standardMailboxes();
    // Relies on standardMailboxes() putting the Inbox first. The account info test reads the 7
    // back as "Inbox unread".
    boxes[0].totalEmails = 120;
    boxes[0].unreadEmails = 7;
    boxes << mailbox(QStringLiteral("m3"), QStringLiteral("Receipts"), std::nullopt, 2, QStringLiteral("m2"));
    boxes << mailbox(QStringLiteral("se"), QStringLiteral("Sent"), QStringLiteral("sent"));
    return boxes;
}

// Saves the widget as name and as name-dark. The application returns to the light palette at the
// end, but the widget keeps the one set on it in the last pass, the dark one. A test that goes on
// to check colours must first give it an empty palette.
void shoot(QWidget *widget, const QString &name)
{
    for (const bool dark : { false, true }) {
        test::useDarkPalette(dark);
        widget->setPalette(QApplication::palette());
        test::saveScreenshot(widget, name + (dark ? QStringLiteral("-dark") : QString()));
    }
    test::useDarkPalette(false);
}

// The mean lightness of the pixels an icon draws (0 black .. 255 white); -1 when it draws none.
int inkLightness(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    // Only pixels more than half opaque count, so the empty background and the soft edges don't
    // pull the mean. Two such pixels of lightness 40 and 61 give 50, as the division drops the
    // remainder. The value -1 keeps "nothing drawn" apart from black, which is 0.
    const QImage image = icon.pixmap(QSize(20, 20), mode).toImage();
    qint64 sum = 0, count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 128) {
                sum += pixel.lightness();
                ++count;
            }
    return count ? int(sum / count) : -1;
}

// Menus are built when they open, so each palette gets a menu of its own.
void shootMenu(const QList<MenuEntry> &entries, const QString &name)
{
    for (const bool dark : { false, true }) {
        // Switched before the fill, so the entry images made during it are made under the palette
        // being saved.
        test::useDarkPalette(dark);
        QMenu menu;
        menu.setPalette(QApplication::palette());
        MenuBuilder::fill(menu, entries, FlagImages::menuEntryImage);
        test::saveScreenshot(&menu, name + (dark ? QStringLiteral("-dark") : QString()));
    }
    test::useDarkPalette(false);
}

} // namespace

class CommandWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void toolbarFollowsTheSelection()
    {
        ActionsBench bench({ richMailboxes() });
        Email flagged = mail(QStringLiteral("a"), { QStringLiteral("in") }, { "$flagged", "$mailflagbit2" });
        flagged.subject = QStringLiteral("Quarterly numbers");
        const MessageItem a = bench.put(0, flagged);
        const MessageItem b = bench.put(0, mail(QStringLiteral("b"), { QStringLiteral("in") }));
        // Both messages are listed but neither is selected. That is the state in which "New
        // Message" can be used and "Archive" can't.
        bench.show({ a, b });

        QMainWindow window;
        window.resize(980, 120);
        auto *toolbar = new MailToolbar(*bench.model, &window);
        window.addToolBar(toolbar);
        window.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        window.show();
        // Finds an action by its object name, which is its title, and searches the toolbar again
        // on each call. A rebuilt toolbar would therefore return a new object, which is what the
        // pointer comparison below would catch.
        const auto action = [&](const QString &title) { return toolbar->findChild<QAction *>(title); };
        QVERIFY(action(QStringLiteral("New Message"))->isEnabled());
        QVERIFY(!action(QStringLiteral("Archive"))->isEnabled());
        shoot(&window, QStringLiteral("main-toolbar-empty"));

        QAction *archive = action(QStringLiteral("Archive"));
        bench.model->setSelectedMessageIds({ a.id(), b.id() });
        // The toolbar may take up the new selection a little later than the setter returns, hence
        // the wait.
        QVERIFY(ModelFixture::waitFor([&] { return action(QStringLiteral("Archive"))->isEnabled(); }));
        // The same items take their new state where they stand; a menu is filled as it opens.
        QCOMPARE(action(QStringLiteral("Archive")), archive);
        QMenu *moveMenu = action(QStringLiteral("Move to Folder"))->menu();
        QVERIFY(moveMenu);
        // Emitted by hand because the menu is never opened here; filling it hangs on this signal.
        emit moveMenu->aboutToShow();
        QVERIFY(!moveMenu->actions().isEmpty());
        QCOMPARE(action(QStringLiteral("Reply All"))->toolTip(), QStringLiteral("Reply All (Ctrl+Shift+R)"));
        // The action is drawn by a QToolButton. MenuButtonPopup gives it a separate arrow for the
        // menu, so a click on the button itself still triggers the action.
        auto *flagButton = qobject_cast<QToolButton *>(toolbar->widgetForAction(action(QStringLiteral("Flag"))));
        QVERIFY(flagButton);
        QCOMPARE(flagButton->popupMode(), QToolButton::MenuButtonPopup);
        shoot(&window, QStringLiteral("main-toolbar-selection"));

        // The symbols follow the palette when it changes under a window that is open: light on dark.
        window.setPalette(QPalette()); // the window follows the application again, as in the program
        // Reads the icon the action holds at this moment, so a changed icon is seen on the next
        // call. A missing action gives -1, the same as an icon that draws nothing.
        const auto ink = [&](QIcon::Mode mode) {
            for (QAction *each : toolbar->actions())
                if (each->objectName() == QLatin1String("New Message"))
                    return inkLightness(each->icon(), mode);
            return -1;
        };
        const auto newMessageInk = [&] { return ink(QIcon::Normal); };
        // The lower bound is needed: -1, for no icon at all, would pass "below 100" by itself. The
        // check for the dark palette needs none, as -1 is not above 160. The retries leave time
        // for the palette change to reach the icons.
        QTRY_VERIFY(newMessageInk() >= 0 && newMessageInk() < 100);
        // A button that cannot be used looks it: its symbol greyed, lighter than the others on a light
        // palette and darker on a dark one.
        QVERIFY2(ink(QIcon::Disabled) > newMessageInk() + 60, qPrintable(QString::number(ink(QIcon::Disabled))));
        test::useDarkPalette(true);
        QTRY_VERIFY(newMessageInk() > 160);
        QVERIFY2(ink(QIcon::Disabled) < newMessageInk() - 60, qPrintable(QString::number(ink(QIcon::Disabled))));
        // The palette belongs to the whole application, so it is put back for the tests that
        // follow, and the symbols must follow it back too.
        test::useDarkPalette(false);
        QTRY_VERIFY(newMessageInk() >= 0 && newMessageInk() < 100);

        // Asks the presenter directly, as the menu entries are needed and not the widgets. Every
        // menu not titled "Flag" is saved under the move menu's name, so a further menu in the
        // toolbar would need a name of its own here.
        const QList<ToolbarItem> items = MailToolbarPresenter(*bench.model).items();
        for (const ToolbarItem &item : items)
            if (item.kind == ToolbarItem::Kind::menu)
                shootMenu(item.menu,
                    item.title == QLatin1String("Flag") ? QStringLiteral("main-toolbar-flagmenu")
                                                        : QStringLiteral("main-toolbar-movemenu"));
    }

    void contextMenus()
    {
        ActionsBench bench({ richMailboxes() });
        QList<MessageItem> rows;
        for (const QString id : { "a", "b", "c" })
            rows << bench.put(0, mail(id, { QStringLiteral("in") }));
        // Set before the menus are built, since entries are worked out when entries() is called.
        bench.fixture.preferences.setShowMailCategories(true);
        bench.model->setSelection(SidebarSelection::mailbox(bench.ref(0, QStringLiteral("in"))));
        bench.show(rows);
        // The menus below are opened on the first row only, but that row is part of a selection of
        // three. The menu then speaks for all of them, as its heading shows.
        bench.model->setSelectedMessageIds({ rows[0].id(), rows[1].id(), rows[2].id() });
        // The callbacks do nothing because the entries are only drawn here and never triggered.
        shootMenu(MessageActionsMenu(*bench.model, rows[0].id(), [](const QString &, const MessageRef &) {}).entries(),
            QStringLiteral("main-messagemenu"));
        const Mailbox receipts = bench.account(0)->mailbox(QStringLiteral("m3")).value();
        shootMenu(
            MailboxMenu(*bench.model, bench.ref(0, QStringLiteral("m3")), receipts, false, [](const MailboxSheet &) {})
                .entries(),
            QStringLiteral("main-mailboxmenu"));
        shootMenu(AccountMenu(*bench.model, bench.account(0), [](const MailboxSheet &) {}).entries(),
            QStringLiteral("main-accountmenu"));
        QMenu built;
        MenuBuilder::fill(built, MessageActionsMenu(*bench.model, rows[0].id()).entries(), FlagImages::menuEntryImage);
        QCOMPARE(built.actions().first()->text(), QStringLiteral("3 messages selected"));
        // The heading is an entry that can't be chosen; it only tells how many messages the menu
        // acts on.
        QVERIFY(!built.actions().first()->isEnabled());
    }

    void newMailboxSheet()
    {
        ActionsBench bench({ richMailboxes() });
        // A count and not a flag, so that a callback run twice for one sheet would show. It
        // reaches 1 with Return and 2 with Escape.
        int finished = 0;
        auto *sheet
            = new NewMailboxSheet(*bench.model, bench.id(0), bench.ref(0, QStringLiteral("m2")), [&] { ++finished; });
        sheet->show();
        auto *name = sheet->findChild<QLineEdit *>(QStringLiteral("name"));
        auto *inside = sheet->findChild<QComboBox *>(QStringLiteral("inside"));
        auto *create = sheet->findChild<QPushButton *>(QStringLiteral("confirm"));
        // The ref given to the sheet preselects the mailbox it points to: m2 is "Projects". The
        // first item is always the account's own top level.
        QCOMPARE(inside->currentText(), QStringLiteral("Projects"));
        QCOMPARE(inside->itemText(0), QStringLiteral("A (top level)"));
        QVERIFY(!create->isEnabled());
        // Three spaces are no name: the button has to judge the trimmed text, not its length.
        QTest::keyClicks(name, QStringLiteral("   "));
        QVERIFY(!create->isEnabled());
        name->clear();
        QTest::keyClicks(name, QStringLiteral(" Invoices "));
        QVERIFY(create->isEnabled());
        shoot(sheet, QStringLiteral("main-sheet-newmailbox"));
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(ModelFixture::waitFor([&] { return finished == 1; }));
        // The recorded call shows both halves of the request: " Invoices " has lost its spaces,
        // and the chosen parent is sent by its id, m2, not by its title.
        QCOMPARE(bench.servers[0]->callsOf(QStringLiteral("createMailbox")).first().target,
            QStringLiteral("Invoices in m2"));
        delete sheet;

        // Escape finishes without asking the server.
        auto *other = new NewMailboxSheet(*bench.model, bench.id(0), std::nullopt, [&] { ++finished; });
        other->show();
        // Without a ref the sheet starts at the top level, item 0.
        QCOMPARE(other->findChild<QComboBox *>(QStringLiteral("inside"))->currentIndex(), 0);
        QTest::keyClicks(other->findChild<QLineEdit *>(QStringLiteral("name")), QStringLiteral("Never"));
        QTest::keyClick(other, Qt::Key_Escape);
        // Escape finishes within the key event, so nothing is waited for. The single createMailbox
        // call counted below is still the one from the first sheet.
        QCOMPARE(finished, 2);
        QVERIFY(!other->isVisible());
        QCOMPARE(bench.servers[0]->callsOf(QStringLiteral("createMailbox")).size(), 1);
        delete other;
    }

    void renameSheet()
    {
        ActionsBench bench({ richMailboxes() });
        bool finished = false;
        RenameMailboxSheet sheet(
            *bench.model, bench.ref(0, QStringLiteral("m2")), QStringLiteral("Projects"), [&] { finished = true; });
        sheet.show();
        auto *name = sheet.findChild<QLineEdit *>(QStringLiteral("name"));
        auto *rename = sheet.findChild<QPushButton *>(QStringLiteral("confirm"));
        QCOMPARE(name->text(), QStringLiteral("Projects"));
        // The old name is already filled in, and saving it unchanged would do nothing, so the
        // button stays off until the text differs.
        QVERIFY(!rename->isEnabled());
        // The keys go in at the end of the text, which makes "Projects 2025".
        QTest::keyClicks(name, QStringLiteral(" 2025"));
        QVERIFY(rename->isEnabled());
        shoot(&sheet, QStringLiteral("main-sheet-rename"));
        rename->click();
        QVERIFY(ModelFixture::waitFor([&] { return finished; }));
        QCOMPARE(
            bench.servers[0]->callsOf(QStringLiteral("renameMailbox")).first().target, QStringLiteral("Projects 2025"));
    }

    void confirmSheets()
    {
        ActionsBench bench({ richMailboxes() });
        int finished = 0;
        ConfirmSheet remove(
            ConfirmSheet::deleting(*bench.model, bench.ref(0, QStringLiteral("m3")), QStringLiteral("Receipts")),
            [&] { ++finished; });
        remove.show();
        QCOMPARE(remove.findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Delete “Receipts”?"));
        shoot(&remove, QStringLiteral("main-sheet-delete"));
        // Cancelling runs the same callback as confirming. Only the server's record tells the two
        // apart, so that is checked next.
        QTest::keyClick(&remove, Qt::Key_Escape);
        QCOMPARE(finished, 1);
        QVERIFY(bench.servers[0]->callsOf(QStringLiteral("deleteMailbox")).isEmpty());

        ConfirmSheet erase(
            ConfirmSheet::erasing(*bench.model, bench.ref(0, QStringLiteral("m3")), QStringLiteral("Receipts")),
            [&] { ++finished; });
        erase.show();
        shoot(&erase, QStringLiteral("main-sheet-empty"));
        // The sheet is finished at once, before the server has answered.
        erase.findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        QCOMPARE(finished, 2);
        QVERIFY(!erase.isVisible());
    }

    void accountInfoSheetFollowsTheAccount()
    {
        ActionsBench bench({ richMailboxes() });
        bool finished = false;
        AccountInfoSheet sheet(*bench.model, bench.id(0), [&] { finished = true; });
        sheet.show();
        // Each row is a text field named after its label. It is looked up on each call, so the
        // value read is the one on show now.
        const auto value = [&](const QString &row) { return sheet.findChild<QTextEdit *>(row)->toPlainText(); };
        QCOMPARE(value(QStringLiteral("Status")), QStringLiteral("Connected"));
        QCOMPARE(value(QStringLiteral("Inbox unread")), QStringLiteral("7"));
        shoot(&sheet, QStringLiteral("main-sheet-accountinfo"));
        // The status is changed on the account, not on the sheet, and compared at once: the open
        // sheet has to take it up before setStatus() returns. For an offline account the reason
        // itself is the text shown.
        bench.account(0)->setStatus(MailAccount::Status::offline(QStringLiteral("Server unreachable")));
        QCOMPARE(value(QStringLiteral("Status")), QStringLiteral("Server unreachable"));
        QTest::keyClick(&sheet, Qt::Key_Return);
        QVERIFY(finished);
    }

    void commandsInTheMainWindow()
    {
        ActionsBench bench({ richMailboxes() });
        MailModel &model = *bench.model;
        // Set before the send is scheduled below; the delay is what keeps the message waiting and
        // the banner up.
        bench.fixture.preferences.setUndoSendDelay(UndoSendDelay::twenty);
        MainWindow window(model, bench.fixture.preferences);
        window.setStartsModel(false);
        window.resize(1280, 640);
        model.setSelection(SidebarSelection::mailbox(bench.ref(0, QStringLiteral("in"))));
        QList<MessageItem> rows;
        for (const QString id : { "a", "b", "c" }) {
            // Only "a" starts out flagged. The key test further down needs "b" and "c" without a
            // flag.
            Email email = mail(
                id, { QStringLiteral("in") }, id == QLatin1String("a") ? QStringList { "$flagged" } : QStringList {});
            email.subject = QStringLiteral("Message ") + id;
            rows << bench.put(0, email);
        }
        // The mailbox was selected before the messages were put in, so the list is left to settle
        // before the rows are shown.
        QVERIFY(settleList(model));
        bench.show(rows);
        window.show();
        auto *commands = window.findChild<MainWindowCommands *>();
        QVERIFY(commands);
        auto *toolbar = window.toolbarArea()->findChild<MailToolbar *>();
        QVERIFY(toolbar);
        QVERIFY(toolbar->findChild<QAction *>(QStringLiteral("New Message"))->isEnabled());

        // The mailbox menu raises its sheet in the window; the same value keeps the sheet up.
        const Mailbox projects = bench.account(0)->mailbox(QStringLiteral("m2")).value();
        // The caller owns the menu and deletes it after use. The sheet it raised belongs to the
        // window and stays.
        QMenu *menu = commands->mailboxMenu(bench.ref(0, QStringLiteral("m2")), projects, false);
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Rename Mailbox…"))
                action->trigger();
        delete menu;
        auto *rename = qobject_cast<RenameMailboxSheet *>(window.currentSheet());
        QVERIFY(rename);
        // The unfinished text marks this very sheet. If the window built a new one for an equal
        // value, what the user had typed would be lost.
        rename->findChild<QLineEdit *>(QStringLiteral("name"))->setText(QStringLiteral("Half typed"));
        window.presenter().setSheet(
            MailboxSheet::renameMailbox(bench.ref(0, QStringLiteral("m2")), QStringLiteral("Projects")));
        QCOMPARE(window.currentSheet(), rename);
        QTest::keyClick(rename, Qt::Key_Escape);
        // The window may let go of the sheet only once events have run. After this, rename must
        // not be used again.
        QVERIFY(ModelFixture::waitFor([&] { return !window.currentSheet(); }));
        // Closing works in both directions: Escape in the sheet clears the presenter's value here,
        // and clearing the value further down takes the account sheet away.
        QVERIFY(!window.presenter().sheet());
        QVERIFY(bench.servers[0]->callsOf(QStringLiteral("renameMailbox")).isEmpty());

        QMenu *account = commands->accountMenu(bench.id(0));
        for (QAction *action : account->actions())
            if (action->text() == QStringLiteral("Get Account Info"))
                action->trigger();
        delete account;
        QVERIFY(qobject_cast<AccountInfoSheet *>(window.currentSheet()));
        window.presenter().setSheet(std::nullopt);

        // The row keys act on the row the user sees selected: a row the model selects (as after a
        // delete) takes the list's current row with it.
        QListView *list = window.messageList()->list();
        const int row = window.messageList()->listModel()->rowOf(rows[2].id());
        QVERIFY(row >= 0);
        // Making "c" the current row in the view selects it in the model too. The next step goes
        // the other way, from the model to the view, and picks "b".
        list->setCurrentIndex(list->model()->index(row, 0));
        QCOMPARE(model.selectedMessageIds(), QSet<QString> { rows[2].id() });
        model.setSelectedMessageIds({ rows[1].id() });
        QTest::keyClick(list, Qt::Key_F);
        // The server's copy is read, so the key press has gone all the way through. If the list
        // had kept its old current row, the flag would have landed on "c".
        QVERIFY(ModelFixture::waitFor([&] { return bench.servers[0]->stored(QStringLiteral("b"))->isFlagged(); }));
        QVERIFY(!bench.servers[0]->stored(QStringLiteral("c"))->isFlagged());
        // "a" was flagged from the start and must remain so; the key touches only the selected
        // row.
        QVERIFY(bench.servers[0]->stored(QStringLiteral("a"))->isFlagged());

        // The banner sits under the columns while a message waits.
        ComposeDraft draft;
        draft.accountKey = bench.account(0)->id();
        draft.identityId = QStringLiteral("me");
        draft.to = QStringLiteral("carol@example.com");
        draft.subject = QStringLiteral("Quarterly numbers");
        draft.bodyHTML = QStringLiteral("<div>Hello</div>");
        model.scheduleSend(draft);
        auto *banner = window.findChild<UndoSendBanner *>();
        // No wait: the banner has to be up as soon as scheduleSend() returns.
        QVERIFY(banner && banner->isVisible());
        // Selecting two rows turns the toolbar's commands on, so the picture shows the window with
        // list, commands and banner in use.
        model.setSelectedMessageIds({ rows[0].id(), rows[1].id() });
        QVERIFY(ModelFixture::waitFor(
            [&] { return toolbar->findChild<QAction *>(QStringLiteral("Archive"))->isEnabled(); }));
        shoot(&window, QStringLiteral("main-window-commands"));
        // Called on the model and not through the banner's button, so the banner must notice by
        // itself that nothing is pending any more.
        model.undoPendingSend();
        QVERIFY(!banner->isVisible());
    }

    void undoSendBanner()
    {
        ActionsBench bench({ richMailboxes() });
        MailModel &model = *bench.model;
        bench.fixture.preferences.setUndoSendDelay(UndoSendDelay::ten);
        UndoSendBanner banner(model);
        banner.resize(900, 40);
        // Called once, with nothing pending, so the banner stays hidden. From here on it follows
        // the model: it appears below without a second call.
        banner.follow();
        QVERIFY(!banner.isVisible());

        ComposeDraft draft;
        draft.accountKey = bench.account(0)->id();
        draft.identityId = QStringLiteral("me");
        draft.to = QStringLiteral("carol@example.com");
        draft.bodyHTML = QStringLiteral("<div>Hello</div>");
        draft.subject = QStringLiteral("Budget");
        model.scheduleSend(draft);
        QVERIFY(model.pendingSend());
        QVERIFY(banner.isVisible());
        QCOMPARE(banner.text(), QStringLiteral("Sending “Budget” in 10s…"));
        shoot(&banner, QStringLiteral("main-undosend-banner"));
        // The clock is the fixture's and moves only when told to, so tick() is called by hand to
        // have the text worked out again.
        bench.fixture.clock.advance(std::chrono::milliseconds(700));
        banner.tick();
        // After 0.7 s there are 9.3 s left and the text still says 10: the seconds are rounded up.
        QCOMPARE(banner.text(), QStringLiteral("Sending “Budget” in 10s…"));
        // This makes 1.1 s in all. The 8.9 s left round up to 9, so a full second has to pass
        // before the number drops.
        bench.fixture.clock.advance(std::chrono::milliseconds(400));
        banner.tick();
        QCOMPARE(banner.text(), QStringLiteral("Sending “Budget” in 9s…"));

        // Undo moves the draft from one place in the model to another: it leaves pendingSend,
        // which hides the banner, and turns up in pendingCompose, ready to be opened again. The
        // subject shows that it is the same draft.
        banner.findChild<QPushButton *>(QStringLiteral("undo"))->click();
        QVERIFY(!model.pendingSend());
        QVERIFY(!banner.isVisible());
        QVERIFY(model.pendingCompose());
        QCOMPARE(model.pendingCompose()->subject, QStringLiteral("Budget"));
    }
};

// The test class has Q_OBJECT and lives in this .cpp, so its generated code must be included after
// the class, as the next line does.
OSTREL_TEST_MAIN(CommandWidgetsTest)
#include "tst_commandwidgets.moc"
