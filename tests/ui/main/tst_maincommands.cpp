// The main window's commands without a display: the toolbar's states, images and move targets; the
// message, account and mailbox context menus; the mailbox sheets' texts and trimming; the account
// information rows and the undo-send countdown. Driven against a started model over recording back ends.
#include "TestMain.h"
#include "model/ActionsBench.h"

#include "core/Keyword.h"
#include "jmap/JMAPSession.h"
#include "ui/main/AccountInfo.h"
#include "ui/main/ConfirmSheet.h"
#include "ui/main/MailToolbarPresenter.h"
#include "ui/main/MailboxMenus.h"
#include "ui/main/MessageActionsMenu.h"
#include "ui/main/MessageSwipeActions.h"
#include "ui/main/NewMailboxForm.h"
#include "ui/main/RenameMailboxForm.h"
#include "ui/main/UndoSendCountdown.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Takes the mailbox by value and hands back the changed copy, so it can be wrapped around
// mailbox(...) or counted(...) in one expression. The pointer to member picks the right to set,
// which lets one helper serve them all.
Mailbox withRights(Mailbox m, std::optional<bool> Mailbox::Rights::*right, bool value)
{
    // A mailbox may come without a rights object, and writing through an empty optional is
    // undefined, so one is put in place first. Rights already present are kept and only the chosen
    // one changes.
    if (!m.myRights)
        m.myRights = Mailbox::Rights {};
    (*m.myRights).*right = value;
    return m;
}

// Passing std::nullopt leaves a count unknown, which is a different input from zero; the menu and
// account information tests use both.
Mailbox counted(Mailbox m, std::optional<qint64> total, std::optional<qint64> unread)
{
    m.totalEmails = total;
    m.unreadEmails = unread;
    return m;
}

// The result refers into the list passed in. Called on a temporary, as in
// itemTitled(presenter.items(), ...).action(), it is good only until the end of that statement;
// whoever keeps a pointer or reference must keep the list in a variable.
const ToolbarItem &itemTitled(const QList<ToolbarItem> &items, const QString &title)
{
    for (const ToolbarItem &item : items)
        if (item.title == title)
            return item;
    // Static because a reference is returned and a plain local would be gone by then. A title that
    // is missing gives a default item, so the caller's comparison fails instead of the lookup.
    static ToolbarItem none;
    return none;
}

// Keeps the toolbar's order and skips the flexible spaces, which carry no command, so that tests
// can compare the whole set of usable commands at once.
QStringList enabledTitles(const QList<ToolbarItem> &items)
{
    QStringList titles;
    for (const ToolbarItem &item : items)
        if (item.kind != ToolbarItem::Kind::flexibleSpace && item.enabled)
            titles << item.title;
    return titles;
}

// Separators become "---" so that a comparison also pins down the grouping. Labels and disabled
// entries are listed like the others; use MenuEntry::dump where images or the disabled state
// matter.
QStringList titles(const QList<MenuEntry> &entries)
{
    QStringList out;
    for (const MenuEntry &entry : entries)
        out << (entry.kind == MenuEntry::Kind::separator ? QStringLiteral("---") : entry.title);
    return out;
}

// Mailboxes with ids named after their place, to read the order at a glance.
QList<Mailbox> unsortedMailboxes()
{
    // The order here is deliberately unlike the sorted one. "archive 2020" starts in lower case so
    // that a case-sensitive sort, which would put it after "Bills", is noticed. "locked" refuses
    // new messages, while "open" refuses only renaming and must stay a move target.
    return {
        mailbox(QStringLiteral("bills"), QStringLiteral("Bills")),
        mailbox(QStringLiteral("ar"), QStringLiteral("Archive"), QStringLiteral("archive")),
        withRights(mailbox(QStringLiteral("locked"), QStringLiteral("Locked")), &Mailbox::Rights::mayAddItems, false),
        mailbox(QStringLiteral("tr"), QStringLiteral("Trash"), QStringLiteral("trash")),
        withRights(mailbox(QStringLiteral("open"), QStringLiteral("Open")), &Mailbox::Rights::mayRename, false),
        mailbox(QStringLiteral("a2020"), QStringLiteral("archive 2020")),
        mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
        mailbox(QStringLiteral("jk"), QStringLiteral("Junk"), QStringLiteral("junk")),
    };
}

// The ids the server was asked to move into the mailbox, call by call (moves travel as mailbox patches).
QList<QStringList> movesInto(const RecordingBackend &server, const QString &mailboxId)
{
    // A move shows up as a patch with the key "mailboxIds/<id>". A null value takes the message
    // out of that mailbox, so only non-null values count as moves into it. Moving x to the Archive
    // therefore gives { { "x" } } for "ar", and nothing for the mailbox it left.
    QList<QStringList> moves;
    for (const RecordingBackend::Call &call : server.callsOf(QStringLiteral("setKeywords")))
        for (const auto &[key, value] : call.patch)
            if (key == QStringLiteral("mailboxIds/") + mailboxId && !value.isNull())
                moves << call.ids;
    return moves;
}

// Actions reach the recording servers some time after the click, so tests wait for the visible
// effect. The condition is asked repeatedly and should read the state afresh each time.
bool settle(const std::function<bool()> &condition)
{
    return ModelFixture::waitFor(condition);
}

} // namespace

// Each test builds its own bench or fixture, so none depends on what another left behind or on the
// order they run in. A slot ending in _data supplies the rows that the slot of the same name
// fetches.
class MainCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // With no account even New Message is off, unlike the case of an account with nothing selected
    // in toolbarStates. The disabled item is still present and keeps its help text.
    void toolbarWithoutAccountOffersNothing()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.start());
        const QList<ToolbarItem> items = MailToolbarPresenter(model).items();
        QVERIFY(enabledTitles(items).isEmpty());
        QCOMPARE(itemTitled(items, QStringLiteral("New Message")).help, QStringLiteral("New Message (Ctrl+N)"));
    }

    // Each row gives the keywords of the selected messages, the flag button's expected image as
    // "symbol colour", and the title the completion entry must have.
    void toolbarStates_data()
    {
        QTest::addColumn<QList<QStringList>>("keywords"); // per message, all selected unless empty list
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("completion");
        // Without messages the image has no colour, so only the symbol is expected.
        QTest::newRow("nothing selected") << QList<QStringList> {} << "flag"
                                          << "Mark as Completed";
        // $flagged alone is red; the $mailflagbit keywords beside it choose another colour, here
        // bit 2 for blue.
        QTest::newRow("blue flag") << QList<QStringList> { { "$flagged", "$mailflagbit2" } } << "flag.fill blue"
                                   << "Mark as Completed";
        // Three messages: unflagged, red and blue. The unflagged one doesn't turn the image off,
        // and red wins over blue although both are present.
        QTest::newRow("red above blue") << QList<QStringList> { { "$seen" }, { "$flagged" },
            { "$flagged", "$mailflagbit2" } }
                                        << "flag.fill red"
                                        << "Mark as Completed";
        // Bits 0 and 1 together mean green, a colour the Flag menu doesn't offer. The button still
        // has to show it when a message arrives with it.
        QTest::newRow("green from elsewhere")
            << QList<QStringList> { { "$flagged", "$mailflagbit0", "$mailflagbit1" } } << "flag.fill green"
            << "Mark as Completed";
        // Completion outranks the flag colour: the first message is also $flagged, yet the check
        // mark is shown. The entry flips to "Not Completed" only because both messages are
        // completed.
        QTest::newRow("all completed") << QList<QStringList> { { "$completed", "$flagged" }, { "$completed" } }
                                       << "checkmark.circle.fill green"
                                       << "Mark as Not Completed";
        // One message that isn't completed is enough to lose the check mark; the image falls back
        // to the red flag of the second, and the entry offers completion.
        QTest::newRow("one not completed") << QList<QStringList> { { "$completed" }, { "$flagged" } } << "flag.fill red"
                                           << "Mark as Completed";
    }
    void toolbarStates()
    {
        QFETCH(QList<QStringList>, keywords);
        QFETCH(QString, image);
        QFETCH(QString, completion);
        ActionsBench bench({ standardMailboxes() });
        QList<MessageItem> rows;
        // Puts the message on the first account's server under the ids m0, m1 and so on, and keeps
        // the matching list row for the selection below.
        for (qsizetype i = 0; i < keywords.size(); ++i)
            rows << bench.put(0, mail(QStringLiteral("m%1").arg(i), { QStringLiteral("in") }, keywords.at(i)));
        bench.show(rows);
        QSet<QString> selected;
        for (const MessageItem &row : rows)
            selected << row.id();
        bench.model->setSelectedMessageIds(selected);

        const MailToolbarPresenter toolbar(*bench.model);
        const QList<ToolbarItem> items = toolbar.items();
        // Writing a message needs an account but no selection, so that command alone survives an
        // empty selection. QCOMPARE looks at the order too, so this also fixes the order of the
        // buttons.
        if (rows.isEmpty())
            QCOMPARE(enabledTitles(items), QStringList { QStringLiteral("New Message") });
        else
            QCOMPARE(enabledTitles(items),
                (QStringList { "New Message", "Reply", "Reply All", "Forward", "Archive", "Delete", "Junk",
                    "Move to Folder", "Flag" }));
        const MailToolbarPresenter::Image flag = toolbar.flagImage();
        // An empty colour would leave a trailing blank, "flag ", which trimming removes to match
        // the data.
        QCOMPARE((flag.symbol + u' ' + flag.color).trimmed(), image);
        const ToolbarItem &flagItem = itemTitled(items, QStringLiteral("Flag"));
        // The menu is the same for each data row but for the completion title. "Remove Flag"
        // carries no "(disabled)" even when nothing is flagged; the context menu differs there, as
        // contextMenuFlagAndCategories checks.
        QCOMPARE(MenuEntry::dump(flagItem.menu),
            (QStringList { "Red [flag.fill red]", "Orange [flag.fill orange]", "Yellow [flag.fill yellow]",
                "Blue [flag.fill blue]", "Purple [flag.fill purple]", "Gray [flag.fill gray]", "---",
                completion + " [checkmark.circle]", "Remove Flag [flag.slash]" }));
        // The help text can differ from the title: "Junk" explains itself as "Move to Junk".
        // Commands with a shortcut name it in brackets, and "Move to Folder" has none.
        QCOMPARE(flagItem.help, QStringLiteral("Flag (Ctrl+Shift+L)"));
        QCOMPARE(itemTitled(items, QStringLiteral("Reply All")).help, QStringLiteral("Reply All (Ctrl+Shift+R)"));
        QCOMPARE(itemTitled(items, QStringLiteral("Junk")).help, QStringLiteral("Move to Junk (Ctrl+Shift+J)"));
        QCOMPARE(itemTitled(items, QStringLiteral("Move to Folder")).help, QStringLiteral("Move to Folder"));
    }

    void toolbarCompletionActsOnTheSelectionOfTheClick()
    {
        ActionsBench bench({ standardMailboxes() });
        const MessageItem a = bench.put(0, mail(QStringLiteral("a"), { QStringLiteral("in") }, { "$completed" }));
        const MessageItem b = bench.put(0, mail(QStringLiteral("b"), { QStringLiteral("in") }, { "$completed" }));
        bench.show({ a, b });
        bench.model->setSelectedMessageIds({ a.id(), b.id() });
        // The presenter is a temporary and is gone before the entry is clicked, so actions must
        // not refer back to it. The items are kept in a variable because the pointer found next
        // points into one of their menus.
        const QList<ToolbarItem> items = MailToolbarPresenter(*bench.model).items();
        const MenuEntry *item
            = MenuEntry::find(itemTitled(items, QStringLiteral("Flag")).menu, QStringLiteral("Mark as Not Completed"));
        QVERIFY(item);
        item->action();
        // The stored message is looked up anew at each poll, so the condition sees the server's
        // state after the patch rather than an earlier one.
        QVERIFY(settle([&] { return !bench.servers[0]->stored(QStringLiteral("b"))->isCompleted(); }));
        QVERIFY(!bench.servers[0]->stored(QStringLiteral("a"))->isCompleted());

        // Clicking the flag button on a partly flagged selection flags all red; again clears all.
        const MessageItem c
            = bench.put(0, mail(QStringLiteral("c"), { QStringLiteral("in") }, { "$flagged", "$mailflagbit2" }));
        const MessageItem d = bench.put(0, mail(QStringLiteral("d"), { QStringLiteral("in") }));
        bench.show({ c, d });
        bench.model->setSelectedMessageIds({ c.id(), d.id() });
        // c is blue and d has no flag, so the first click has to recolour one and flag the other.
        // A new presenter is made for each click, and the second only after the server holds both
        // changes.
        itemTitled(MailToolbarPresenter(*bench.model).items(), QStringLiteral("Flag")).action();
        const auto stored = [&](const char *id) { return *bench.servers[0]->stored(QString::fromLatin1(id)); };
        QVERIFY(settle(
            [&] { return stored("d").flagColor() == FlagColor::red && stored("c").flagColor() == FlagColor::red; }));
        itemTitled(MailToolbarPresenter(*bench.model).items(), QStringLiteral("Flag")).action();
        QVERIFY(settle([&] { return !stored("c").hasFlagMark() && !stored("d").hasFlagMark(); }));
    }

    // Two accounts, with a message of each selected: the targets and the move itself go by the
    // account of the first selected message, which is account 0 here.
    void moveTargetsOfTheFirstMessagesAccount()
    {
        ActionsBench bench({ unsortedMailboxes(), standardMailboxes() });
        const MessageItem mine = bench.put(0, mail(QStringLiteral("x"), { QStringLiteral("bills") }));
        const MessageItem other = bench.put(1, mail(QStringLiteral("y"), { QStringLiteral("in") }));
        bench.show({ mine, other });
        bench.model->setSelectedMessageIds({ mine.id(), other.id() });
        bench.model->setSelection(SidebarSelection::allMailboxes());
        // The rows and the selection are set once more after the switch to all mailboxes, so the
        // test doesn't rest on what changing the sidebar selection does to them.
        bench.show({ mine, other });
        bench.model->setSelectedMessageIds({ mine.id(), other.id() });

        const MailToolbarPresenter toolbar(*bench.model);
        QStringList order;
        for (const MailboxRef &ref : toolbar.moveTargets()) {
            // No target may come from the second account, although one of its messages is selected
            // too; a message can't be moved to another account's mailbox this way.
            QCOMPARE(ref.accountId, bench.id(0));
            order << ref.mailboxId;
        }
        // Inbox first, Archive after Trash, then the unroled by name; the shown mailbox stays; the
        // one that refuses new messages is left out.
        QCOMPARE(order, (QStringList { "in", "jk", "tr", "ar", "a2020", "bills", "open" }));
        // The menu is copied out, since the list that toolbar.items() returns ends with this
        // statement while the menu is used again further down for the move.
        const QList<MenuEntry> menu = itemTitled(toolbar.items(), QStringLiteral("Move to Folder")).menu;
        QCOMPARE(MenuEntry::dump(menu).first(), QStringLiteral("Inbox [tray]"));
        QCOMPARE(MenuEntry::dump(menu).last(), QStringLiteral("Open [folder]"));

        // The context menu offers the same targets, without images.
        const QList<MenuEntry> context = MessageActionsMenu(*bench.model, mine.id()).entries();
        // Same targets in the same order as the toolbar's: ignoring case puts "archive 2020"
        // before "Bills", and "Locked" is missing here as well.
        QCOMPARE(titles(MenuEntry::find(context, QStringLiteral("Move to"))->children),
            (QStringList { "Inbox", "Junk", "Trash", "Archive", "archive 2020", "Bills", "Open" }));

        // Moving a selection that spans two accounts moves only the first account's message.
        MenuEntry::find(menu, QStringLiteral("Archive"))->action();
        QVERIFY(settle([&] { return !movesInto(*bench.servers[0], "ar").isEmpty(); }));
        QCOMPARE(movesInto(*bench.servers[0], "ar"), QList<QStringList> { { "x" } });
        // Checked only after the first account's move has arrived.
        QVERIFY(bench.servers[1]->callsOf(QStringLiteral("setKeywords")).isEmpty());
        // Leaving out the message of the other account is normal behaviour and must not be
        // reported to the user as a failure.
        QVERIFY(!bench.model->errorMessage());

        // A first key that does not resolve leaves the menu without targets.
        bench.model->setSelectedMessageIds({ QStringLiteral("nowhere:1") });
        QVERIFY(MailToolbarPresenter(*bench.model).moveTargets().isEmpty());
    }

    // A context menu opened on a selected row acts on the whole selection; opened on a row outside
    // it, it acts on that row alone and leaves the selection as it was.
    void contextMenuTargets()
    {
        ActionsBench bench({ standardMailboxes() });
        QList<MessageItem> rows;
        // Only b is read, which makes the selection of a, b and c a mixed one for the read and
        // unread entry below.
        for (const QString id : { "a", "b", "c", "d" })
            rows << bench.put(0,
                mail(
                    id, { QStringLiteral("in") }, id == QLatin1String("b") ? QStringList { "$seen" } : QStringList {}));
        bench.show(rows);
        bench.model->setSelectedMessageIds({ rows[0].id(), rows[1].id(), rows[2].id() });

        const MessageActionsMenu onSelected(*bench.model, rows[1].id());
        // The selection is a set without an order, yet the targets come in the order of the list.
        QCOMPARE(onSelected.targetKeys(), (QStringList { rows[0].id(), rows[1].id(), rows[2].id() }));
        const QList<MenuEntry> entries = onSelected.entries();
        QCOMPARE(titles(entries).mid(0, 3), (QStringList { "3 messages selected", "---", "Reply" }));
        QCOMPARE(entries.first().kind, MenuEntry::Kind::label);
        // The clicked row b is read already, but a and c aren't, so the entry goes by all targets
        // and offers marking as read.
        QVERIFY(MenuEntry::find(entries, QStringLiteral("Mark as Read")));
        QVERIFY(MenuEntry::find(entries, QStringLiteral("Delete"))->destructive);

        // The menu object is a temporary here and no longer exists when the entry is clicked, so
        // the entry's action must carry what it needs itself.
        const QList<MenuEntry> outside = MessageActionsMenu(*bench.model, rows[3].id()).entries();
        QCOMPARE(titles(outside).first(), QStringLiteral("Reply"));
        MenuEntry::find(outside, QStringLiteral("Archive"))->action();
        QVERIFY(settle([&] { return !movesInto(*bench.servers[0], "ar").isEmpty(); }));
        QCOMPARE(movesInto(*bench.servers[0], "ar"), QList<QStringList> { { "d" } });
        // Acting on d must not change the selection; the next step relies on its three messages
        // still being selected.
        QCOMPARE(bench.model->selectedMessageIds().size(), 3);

        // Two moves are expected because the server still remembers the one of d. The three
        // messages travel in one call, in list order.
        MenuEntry::find(entries, QStringLiteral("Archive"))->action();
        QVERIFY(settle([&] { return movesInto(*bench.servers[0], "ar").size() == 2; }));
        QCOMPARE(movesInto(*bench.servers[0], "ar").last(), (QStringList { "a", "b", "c" }));

        // One selected message: no header.
        const MessageItem e = bench.put(0, mail(QStringLiteral("e"), { QStringLiteral("in") }, { "$seen" }));
        bench.show({ e });
        bench.model->setSelectedMessageIds({ e.id() });
        // A selection of one gets no "messages selected" line, so the menu starts directly with
        // its commands. As e is read, the entry now offers the opposite, marking as unread.
        const QList<MenuEntry> single = MessageActionsMenu(*bench.model, e.id()).entries();
        QCOMPARE(titles(single).first(), QStringLiteral("Reply"));
        QVERIFY(MenuEntry::find(single, QStringLiteral("Mark as Unread")));
    }

    void contextMenuFlagAndCategories()
    {
        ActionsBench bench({ standardMailboxes() });
        const MessageItem plain = bench.put(0, mail(QStringLiteral("p"), { QStringLiteral("in") }));
        const MessageItem done = bench.put(0, mail(QStringLiteral("q"), { QStringLiteral("in") }, { "$completed" }));
        bench.show({ plain, done });
        // Returns the children by value. The entries they come from are a temporary that ends with
        // the return statement, so a pointer or reference to them would dangle.
        const auto flagMenu = [&](const MessageItem &row) {
            return MenuEntry::find(MessageActionsMenu(*bench.model, row.id()).entries(), QStringLiteral("Flag"))
                ->children;
        };
        // With neither a flag nor completion on the message there is nothing to remove, hence
        // "(disabled)". Here the completion entry has no image, unlike the one in the toolbar's
        // menu.
        QCOMPARE(MenuEntry::dump(flagMenu(plain)),
            (QStringList { "Red [flag.fill red]", "Orange [flag.fill orange]", "Yellow [flag.fill yellow]",
                "Blue [flag.fill blue]", "Purple [flag.fill purple]", "Gray [flag.fill gray]", "---",
                "Mark as Completed", "Remove Flag (disabled)" }));
        // Skips the six colours and the separator, seven entries in all.
        QCOMPARE(titles(flagMenu(done)).mid(7), (QStringList { "Mark as Not Completed", "Remove Flag" }));
        // The message is completed but not $flagged. Completion counts as a mark too, so "Remove
        // Flag" has to be usable to clear it.
        QVERIFY(MenuEntry::find(flagMenu(done), QStringLiteral("Remove Flag"))->enabled);

        // Categories only while the category bar shows (an Inbox with categories on).
        QVERIFY(!MenuEntry::find(
            MessageActionsMenu(*bench.model, plain.id()).entries(), QStringLiteral("Categorize Sender as")));
        // The entry needs both conditions: the preference switched on and an Inbox chosen in the
        // sidebar. The list is shown again after these changes so that the rows are in place for
        // the menu.
        bench.fixture.preferences.setShowMailCategories(true);
        bench.model->setSelection(SidebarSelection::mailbox(bench.ref(0, QStringLiteral("in"))));
        bench.show({ plain, done });
        const QList<MenuEntry> entries = MessageActionsMenu(*bench.model, plain.id()).entries();
        const MenuEntry *categories = MenuEntry::find(entries, QStringLiteral("Categorize Sender as"));
        QVERIFY(categories);
        QCOMPARE(MenuEntry::dump(categories->children),
            (QStringList { "Primary [person.fill]", "Transactions [cart.fill]", "Updates [text.bubble.fill]",
                "Promotions [megaphone.fill]" }));
        // The choice is remembered for the sender, under the address, and not for the single
        // message; it lands in the preferences.
        MenuEntry::find(categories->children, QStringLiteral("Promotions"))->action();
        QCOMPARE(bench.fixture.preferences.senderCategories().at(QStringLiteral("bob@example.com")),
            MailCategory(MailCategory::promotions));

        // Opening a window names the anchor; a row that left the list opens nothing.
        QList<MessageRef> opened;
        // Stands in for the window opener and only records which message it was asked for.
        const auto open = [&](const QString &, const MessageRef &ref) { opened << ref; };
        MenuEntry::find(MessageActionsMenu(*bench.model, done.id(), open).entries(), QStringLiteral("View Raw Source"))
            ->action();
        // The entry is offered even though the key matches no row; the lookup happens on the click
        // and finds nothing, so the opener isn't called.
        MenuEntry::find(MessageActionsMenu(*bench.model, QStringLiteral("gone:1"), open).entries(),
            QStringLiteral("Open in New Window"))
            ->action();
        QCOMPARE(opened, QList<MessageRef> { done.ref() });
    }

    // Both rows are selected to show that a swipe or its key ignores the selection and touches b
    // only.
    void swipeActionsActOnTheRowAlone()
    {
        ActionsBench bench({ standardMailboxes() });
        const MessageItem a = bench.put(0, mail(QStringLiteral("a"), { QStringLiteral("in") }));
        const MessageItem b
            = bench.put(0, mail(QStringLiteral("b"), { QStringLiteral("in") }, { "$seen", "$flagged" }));
        bench.show({ a, b });
        bench.model->setSelectedMessageIds({ a.id(), b.id() });
        const MessageSwipeActions swipe(*bench.model, b);
        // The label names what the action will do: b is read, so it becomes unread. The last check
        // of this test shows "Read" for the unread a.
        QCOMPARE(swipe.leading().first().label, QStringLiteral("Unread"));
        QCOMPARE(swipe.leading().last().label, QStringLiteral("Flag"));
        QVERIFY(swipe.trailing().first().destructive);
        // An unbound key reports false, which tells the caller that it wasn't used here.
        QVERIFY(!swipe.handleKey(QKeySequence(Qt::Key_Z)));
        // F toggles the flag. b starts flagged and loses it, while a, though selected, must not
        // gain one.
        QVERIFY(swipe.handleKey(QKeySequence(Qt::Key_F)));
        QVERIFY(settle([&] { return !bench.servers[0]->stored(QStringLiteral("b"))->isFlagged(); }));
        QVERIFY(!bench.servers[0]->stored(QStringLiteral("a"))->isFlagged());
        // Delete means a move to the Trash, recorded as a mailbox patch, and not an erasure.
        QVERIFY(swipe.handleKey(QKeySequence(Qt::Key_Delete)));
        QVERIFY(settle([&] { return !movesInto(*bench.servers[0], "tr").isEmpty(); }));
        QCOMPARE(movesInto(*bench.servers[0], "tr"), QList<QStringList> { { "b" } });
        QCOMPARE(MessageSwipeActions(*bench.model, a).leading().first().label, QStringLiteral("Read"));
    }

    // Each row pairs a mailbox with the entries that must be disabled for it. The lists are
    // compared in order, so they have to follow the order of the menu.
    void mailboxMenuRules_data()
    {
        QTest::addColumn<Mailbox>("row");
        QTest::addColumn<QStringList>("disabled");
        // Mailboxes with a role the program relies on can be neither renamed nor deleted, even if
        // no right forbids it.
        const QStringList rules { "Rename Mailbox…", "Delete Mailbox…" };
        QTest::newRow("inbox") << counted(mailbox("in", "Inbox", "inbox"), 3, 1) << rules;
        QTest::newRow("sent") << counted(mailbox("se", "Sent", "sent"), 3, 1) << rules;
        QTest::newRow("trash") << counted(mailbox("tr", "Trash", "trash"), 3, 1) << rules;
        // Roles are matched exactly, in lower case. "Inbox" as a role isn't recognised, so the
        // mailbox is treated as an ordinary one.
        QTest::newRow("role in capitals") << counted(mailbox("x", "Inbox", "Inbox"), 3, 1) << QStringList {};
        // Unknown counts are treated like zero: there is nothing to mark or to empty. Missing
        // rights, on the other hand, forbid nothing, so renaming and deleting stay possible.
        QTest::newRow("no rights, no counts")
            << mailbox("x", "Work") << QStringList { "Mark All as Read", "Empty “Work”…" };
        QTest::newRow("zero counts") << counted(mailbox("x", "Work"), 0, 0)
                                     << QStringList { "Mark All as Read", "Empty “Work”…" };
        // From here on each refused right must switch off exactly one entry and leave the others
        // alone.
        QTest::newRow("rename refused") << withRights(counted(mailbox("x", "Work"), 2, 1), &Mailbox::Rights::mayRename,
            false) << QStringList { "Rename Mailbox…" };
        QTest::newRow("delete refused") << withRights(counted(mailbox("x", "Work"), 2, 1), &Mailbox::Rights::mayDelete,
            false) << QStringList { "Delete Mailbox…" };
        QTest::newRow("removal refused") << withRights(
            counted(mailbox("x", "Work"), 2, 1), &Mailbox::Rights::mayRemoveItems, false)
                                         << QStringList { "Empty “Work”…" };
        // A right granted outright gives the same menu as one that isn't stated.
        QTest::newRow("rights allow") << withRights(counted(mailbox("x", "Work"), 2, 1), &Mailbox::Rights::mayRename,
            true) << QStringList {};
    }
    void mailboxMenuRules()
    {
        QFETCH(Mailbox, row);
        QFETCH(QStringList, disabled);
        ActionsBench bench({ standardMailboxes() });
        // The rules read the mailbox passed in, so a data row can vary role, rights and counts
        // without changing the bench's account. The sheet callback does nothing, as no entry is
        // clicked.
        const QList<MenuEntry> entries
            = MailboxMenu(*bench.model, bench.ref(0, row.id), row, false, [](const MailboxSheet &) {}).entries();
        QStringList off;
        for (const MenuEntry &entry : entries)
            if (entry.kind == MenuEntry::Kind::action && !entry.enabled)
                off << entry.title;
        QCOMPARE(off, disabled);
        // Disabled entries stay in place, so this list is the same for all rows apart from the
        // name in "Empty". "New Mailbox…" comes twice: first for the mailbox itself, then from the
        // account's part of the menu.
        QCOMPARE(titles(entries),
            (QStringList { "New Mailbox…", "Add to Favorites", "Rename Mailbox…", "Delete Mailbox…", "Export Mailbox…",
                "---", "Mark All as Read", "Empty “" + row.name + "”…", "Erase Deleted Items…", "Erase Junk Mail…",
                "---", "New Mailbox…", "Synchronize “A”", "Edit “A”…", "Get Account Info" }));
    }

    void mailboxMenuRaisesSheets()
    {
        // The account has a Trash by name only and no Junk at all.
        ActionsBench bench({ { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
            mailbox(QStringLiteral("t"), QStringLiteral("Trash")),
            mailbox(QStringLiteral("w"), QStringLiteral("Work")) } });
        QList<MailboxSheet> raised;
        const auto raise = [&](const MailboxSheet &sheet) { raised << sheet; };
        // Non-zero counts are needed, or "Empty “Work”…" would be disabled.
        const Mailbox work = counted(mailbox(QStringLiteral("w"), QStringLiteral("Work")), 4, 2);
        const QList<MenuEntry> entries
            = MailboxMenu(*bench.model, bench.ref(0, QStringLiteral("w")), work, true, raise).entries();
        QCOMPARE(MenuEntry::dump(entries).at(1), QStringLiteral("Remove from Favorites [bookmark.slash]"));
        QVERIFY(!MenuEntry::find(entries, QStringLiteral("Erase Junk Mail…"))->enabled);
        // The search takes the first match, so "New Mailbox…" is the mailbox's own entry here, the
        // one that proposes it as parent. The sheets are raised in the order of these clicks.
        for (const QString title : { "New Mailbox…", "Rename Mailbox…", "Delete Mailbox…", "Empty “Work”…",
                 "Erase Deleted Items…", "Get Account Info" })
            MenuEntry::find(entries, title)->action();
        // The fifth sheet shows that the mailbox merely named "Trash" is found without a role, and
        // that it's announced as "Deleted Items" rather than by its own name.
        QCOMPARE(raised,
            (QList<MailboxSheet> { MailboxSheet::newMailbox(bench.id(0), bench.ref(0, QStringLiteral("w"))),
                MailboxSheet::renameMailbox(bench.ref(0, QStringLiteral("w")), QStringLiteral("Work")),
                MailboxSheet::deleteMailbox(bench.ref(0, QStringLiteral("w")), QStringLiteral("Work")),
                MailboxSheet::eraseMailbox(bench.ref(0, QStringLiteral("w")), QStringLiteral("Work")),
                MailboxSheet::eraseMailbox(bench.ref(0, QStringLiteral("t")), QStringLiteral("Deleted Items")),
                MailboxSheet::accountInfo(bench.id(0)) }));
        // The account menu's own "New Mailbox…" proposes the top level.
        const QList<MenuEntry> account = AccountMenu(*bench.model, bench.account(0), raise).entries();
        account.first().action();
        QCOMPARE(raised.last(), MailboxSheet::newMailbox(bench.id(0), std::nullopt));

        // The flag given to the menu sets only title and image. The click goes by the stored
        // favourites, where w was not entered, so it is added despite the entry's title.
        MenuEntry::find(entries, QStringLiteral("Remove from Favorites"))->action();
        QVERIFY(bench.fixture.preferences.favorites().contains(bench.ref(0, QStringLiteral("w"))));

        // A row whose account is gone: no account items, and no Trash or Junk to erase.
        const QList<MenuEntry> orphan
            = MailboxMenu(*bench.model, MailboxRef { QUuid::createUuid(), QStringLiteral("w") }, work, false, raise)
                  .entries();
        // The separator before the account's part remains as the last entry when that part is
        // empty.
        QCOMPARE(titles(orphan).last(), QStringLiteral("---"));
        QVERIFY(!MenuEntry::find(orphan, QStringLiteral("Erase Deleted Items…"))->enabled);
    }

    // A slash would split the proposed name into folders, so it becomes an underscore: "../../etc"
    // turns into the single name ".._.._etc.mbox". Dots, blanks and accented letters are kept.
    void exportFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "Work"
                               << "Work.mbox";
        QTest::newRow("slash") << "a/b"
                               << "a_b.mbox";
        QTest::newRow("climbing") << "../../etc"
                                  << ".._.._etc.mbox";
        QTest::newRow("unicode") << "Reçus 2024"
                                 << "Reçus 2024.mbox";
    }
    void exportFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(MailboxMenu::exportFileName(name), file);
    }

    void exportWritesTheChosenFile()
    {
        ActionsBench bench({ standardMailboxes() });
        bench.put(0, mail(QStringLiteral("a"), { QStringLiteral("m2") }));
        // The export fetches raw sources, so the server needs one under the message's id; the
        // message entry alone wouldn't do.
        bench.servers[0]->raw.insert(QStringLiteral("a"), "From: Bob <bob@example.com>\r\nSubject: hi\r\n\r\nbody\r\n");
        QString proposed;
        const QString path = bench.fixture.folder.filePath(QStringLiteral("out.mbox"));
        const Mailbox projects = mailbox(QStringLiteral("m2"), QStringLiteral("Projects/2024"));
        // The last argument stands for the file panel: it receives the proposed name and returns
        // the chosen place, or nothing when cancelled. The sheet callback is left empty, as
        // exporting raises no sheet.
        MailboxMenu menu(*bench.model, bench.ref(0, QStringLiteral("m2")), projects, false, {},
            [&](const QString &name) -> std::optional<QUrl> {
                proposed = name;
                return QUrl::fromLocalFile(path);
            });
        MenuEntry::find(menu.entries(), QStringLiteral("Export Mailbox…"))->action();
        // The panel is asked within the click itself, so the name can be checked before any
        // waiting. Only the name is adapted; the mailbox is still called "Projects/2024".
        QCOMPARE(proposed, QStringLiteral("Projects_2024.mbox"));
        // The fetch alone would be too early, since writing may still be going on; the progress
        // note has to be gone as well before the file is read.
        QVERIFY(settle([&] {
            return !bench.servers[0]->callsOf(QStringLiteral("rawMessage")).isEmpty() && !bench.model->progressNote();
        }));
        QVERIFY2(!bench.model->errorMessage(), qPrintable(bench.model->errorMessage().value_or(QString())));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Only part of the content is looked for, because an mbox file adds its own lines around
        // each message.
        QVERIFY(written.readAll().contains("Subject: hi"));

        // A cancelled panel exports nothing.
        MailboxMenu cancelled(*bench.model, bench.ref(0, QStringLiteral("m2")), projects, false, {},
            [](const QString &) { return std::optional<QUrl>(); });
        const int before = int(bench.servers[0]->calls.size());
        cancelled.exportMailbox();
        QCOMPARE(int(bench.servers[0]->calls.size()), before);
    }

    void accountMenuTitlesAndSynchronize()
    {
        ActionsBench bench({ standardMailboxes() });
        // A synchronisation that cannot reach the server leaves the failure on show, never "Connected".
        const std::exception_ptr down = std::make_exception_ptr(IMAPError::unsupported(QStringLiteral("down")));
        // All three ways of reading from the server are made to fail, so that no part of the
        // synchronisation can succeed and count as reaching it.
        bench.servers[0]->listFailure = down;
        bench.servers[0]->idsFailure = down;
        bench.servers[0]->envelopeFailure = down;
        // No list to reload: a list page the server serves would rightly count as reaching it.
        bench.model->setSelection(std::nullopt);
        QVERIFY(settleList(*bench.model));
        bench.account(0)->setStatus(MailAccount::Status::offline(QStringLiteral("Server unreachable")));
        QStringList seen;
        // Every status is recorded as it changes. "Updating…" lasts only a short while, and a
        // wrong "Connected" could be replaced again before a poll would see it.
        QObject::connect(bench.account(0).get(), &MailAccount::changed, bench.model, [&](MailAccount::Property p) {
            if (p == MailAccount::Property::status)
                seen << bench.account(0)->status().label();
        });
        // Entry 1 is "Synchronize", after "New Mailbox…"; the full order is checked further down.
        AccountMenu(*bench.model, bench.account(0), {}).entries().at(1).action();
        QVERIFY(settle([&] { return !bench.account(0)->status().isBusy() && settleList(*bench.model); }));
        QCOMPARE(seen.first(), QStringLiteral("Updating…"));
        // The earlier reason is back once the attempt has failed, so the user still sees why the
        // account is offline.
        QCOMPARE(bench.account(0)->status().label(), QStringLiteral("Server unreachable"));
        QVERIFY(!seen.contains(QStringLiteral("Connected")));

        // An empty exception pointer means no failure, so the same click can now succeed.
        bench.servers[0]->listFailure = nullptr;
        bench.servers[0]->idsFailure = nullptr;
        bench.servers[0]->envelopeFailure = nullptr;
        AccountMenu(*bench.model, bench.account(0), {}).entries().at(1).action();
        QVERIFY(settle([&] { return bench.account(0)->status().label() == QLatin1String("Connected"); }));

        QCOMPARE(titles(AccountMenu(*bench.model, bench.account(0), {}).entries()),
            (QStringList { "New Mailbox…", "Synchronize “A”", "Edit “A”…", "Get Account Info" }));
        // Credentials are changed on a copy and set back as a whole. Without a display name the
        // titles fall back to the user name.
        AccountCredentials nameless = bench.account(0)->credentials();
        nameless.displayName.clear();
        bench.account(0)->setCredentials(nameless);
        QCOMPARE(titles(AccountMenu(*bench.model, bench.account(0), {}).entries()).mid(1, 2),
            (QStringList { "Synchronize “user0”", "Edit “user0”…" }));
    }

    void newMailboxForm()
    {
        // Adds a mailbox that refuses children and one that lies below "Bills", to test who may be
        // a parent and how nested mailboxes are ordered.
        QList<Mailbox> boxes = unsortedMailboxes();
        boxes << withRights(
            mailbox(QStringLiteral("leaf"), QStringLiteral("Leaf")), &Mailbox::Rights::mayCreateChild, false);
        boxes << mailbox(
            QStringLiteral("child"), QStringLiteral("Child"), std::nullopt, std::nullopt, QStringLiteral("bills"));
        ActionsBench bench({ boxes });
        NewMailboxForm form(*bench.model, bench.id(0), bench.ref(0, QStringLiteral("leaf")));
        QCOMPARE(form.topLevelTitle(), QStringLiteral("A (top level)"));
        QStringList order;
        for (const Mailbox &m : form.candidateParents())
            order << m.id;
        // "leaf" is left out because it refuses children. "locked" is in, although it refuses
        // messages, since that right has no bearing here. "child" is sorted by name like the rest.
        QCOMPARE(order, (QStringList { "in", "jk", "tr", "ar", "a2020", "bills", "child", "locked", "open" }));
        form.appear();
        // The proposed parent is taken over by appear() even though it isn't among the candidates.
        QCOMPARE(form.parentId, std::optional<QString>(QStringLiteral("leaf")));
        // A null string, blanks, and a mixture with newline and tab: a name of nothing but white
        // space must not be sent.
        for (const QString &blank : { QString(), QStringLiteral("   "), QStringLiteral(" \n\t") }) {
            form.name = blank;
            QVERIFY(!form.canCreate());
        }
        form.name = QStringLiteral("  Receipts  ");
        QVERIFY(form.canCreate());
        bool finished = false;
        form.create([&] { finished = true; });
        // While the request is under way the form refuses another, so a second click can't create
        // the mailbox twice.
        QVERIFY(!form.canCreate());
        QVERIFY(settle([&] { return finished; }));
        // The recorded target reads "name in parent id". The blanks typed around the name are gone
        // by now.
        QCOMPARE(bench.servers[0]->callsOf(QStringLiteral("createMailbox")).first().target,
            QStringLiteral("Receipts in leaf"));

        NewMailboxForm gone(*bench.model, QUuid::createUuid(), std::nullopt);
        QCOMPARE(gone.accountLabel(), QStringLiteral("Account"));
        QVERIFY(gone.candidateParents().isEmpty());
        gone.appear();
        QVERIFY(!gone.parentId);
        gone.name = QStringLiteral("X");
        bool goneFinished = false;
        // With the account gone there is nowhere to create the mailbox, yet the callback must
        // still run, or whoever waits for it would wait forever.
        gone.create([&] { goneFinished = true; });
        QVERIFY(settle([&] { return goneFinished; }));
    }

    void renameMailboxForm()
    {
        ActionsBench bench({ standardMailboxes() });
        RenameMailboxForm form(*bench.model, bench.ref(0, QStringLiteral("m2")), QStringLiteral("Projects"));
        // The current name reaches the text field only here; the forms in the loop below set their
        // own and don't need it.
        form.appear();
        QCOMPARE(form.name, QStringLiteral("Projects"));
        // An unchanged name gives nothing to do, so renaming is off until the text differs.
        QVERIFY(!form.canRename());
        // The comparison with the old name is made before trimming, so one trailing blank already
        // counts as a change. What is sent is trimmed, as the last check shows.
        form.name = QStringLiteral("Projects ");
        QVERIFY(form.canRename());
        for (const QString &blank : { QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("\n") }) {
            RenameMailboxForm other(*bench.model, bench.ref(0, QStringLiteral("m2")), QStringLiteral("Projects"));
            other.name = blank;
            QVERIFY(!other.canRename());
        }
        bool finished = false;
        form.rename([&] { finished = true; });
        QVERIFY(settle([&] { return finished; }));
        const auto renames = bench.servers[0]->callsOf(QStringLiteral("renameMailbox"));
        QCOMPARE(renames.size(), 1);
        QCOMPARE(renames.first().target, QStringLiteral("Projects"));
    }

    void confirmationTexts()
    {
        ActionsBench bench({ standardMailboxes() });
        // The content is built without showing a sheet, so its texts and its action can be tested
        // on their own. The name in quotes is the one passed in.
        const ConfirmSheet::Content removing
            = ConfirmSheet::deleting(*bench.model, bench.ref(0, "m2"), QStringLiteral("Receipts"));
        QCOMPARE(removing.title, QStringLiteral("Delete “Receipts”?"));
        QCOMPARE(removing.message,
            QStringLiteral("The mailbox and the messages that live only in it are removed from the server. This cannot "
                           "be undone."));
        QCOMPARE(removing.confirmTitle, QStringLiteral("Delete"));
        QVERIFY(removing.isDestructive);
        const ConfirmSheet::Content emptying
            = ConfirmSheet::erasing(*bench.model, bench.ref(0, "m2"), QStringLiteral("Receipts"));
        QCOMPARE(emptying.title, QStringLiteral("Empty “Receipts”?"));
        QCOMPARE(emptying.message,
            QStringLiteral(
                "Every message in this mailbox is permanently erased from the server. This cannot be undone."));
        QCOMPARE(emptying.confirmTitle, QStringLiteral("Empty"));

        // Does what pressing the confirm button would do. Building the two contents above has
        // asked nothing of the server; deletion starts only with this call.
        removing.onConfirm();
        QVERIFY(settle([&] { return !bench.servers[0]->callsOf(QStringLiteral("deleteMailbox")).isEmpty(); }));
        QCOMPARE(bench.servers[0]->callsOf(QStringLiteral("deleteMailbox")).first().ids, QStringList { "m2" });
    }

    void accountInfo()
    {
        // Three kinds of counts: both known, unread unknown, and none at all. The sums below must
        // cope with the gaps.
        ActionsBench bench({ { counted(mailbox(QStringLiteral("i"), QStringLiteral("INBOX")), 12, 3),
            counted(mailbox(QStringLiteral("s"), QStringLiteral("Sent"), QStringLiteral("sent")), 5, std::nullopt),
            mailbox(QStringLiteral("x"), QStringLiteral("Other")) } });
        // An account that doesn't exist gives the same rows with dashes and zeros, so the sheet
        // keeps its shape.
        const AccountInfo missing(*bench.model, QUuid::createUuid());
        QCOMPARE(missing.title(), QStringLiteral("Account"));
        QCOMPARE(missing.username(), QString());
        QCOMPARE(missing.sections().first().rows,
            (QList<AccountInfo::Row> {
                { "Server", "—" }, { "Status", "—" }, { "Push", "Not connected" }, { "Account ID", "—" } }));
        QCOMPARE(missing.sections().last().rows,
            (QList<AccountInfo::Row> {
                { "Mailboxes", "0" }, { "Inbox unread", "0" }, { "Total messages", "0" }, { "Identities", "0" } }));
        QVERIFY(missing.capabilities().isEmpty());

        const auto account = bench.account(0);
        auto session = std::make_shared<JMAPSession>();
        // Inserted out of order on purpose, as the list is expected sorted.
        session->capabilities.insert(QStringLiteral("urn:ietf:params:jmap:mail"), JSON());
        session->capabilities.insert(QStringLiteral("urn:ietf:params:jmap:core"), JSON());
        session->capabilities.insert(QStringLiteral("Zeta"), JSON());
        account->setSession(session);
        // An offline status without a reason is shown as plain "Offline"; with a reason the reason
        // itself is the label, as accountMenuTitlesAndSynchronize shows.
        account->setStatus(MailAccount::Status::offline(QString()));
        account->setIdentities({ Identity {}, Identity {} });
        const AccountInfo info(*bench.model, account->id());
        QCOMPARE(info.title(), QStringLiteral("A"));
        QCOMPARE(info.username(), QStringLiteral("user0"));
        QCOMPARE(info.sections().first().rows.at(0).value, QStringLiteral("https://jmap.example.org"));
        QCOMPARE(info.sections().first().rows.at(1).value, QStringLiteral("Offline"));
        QCOMPARE(info.sections().first().rows.at(3).value, QStringLiteral("A1"));
        // The inbox is found by its well-known name when no mailbox carries the role.
        QCOMPARE(info.sections().last().rows,
            (QList<AccountInfo::Row> {
                { "Mailboxes", "3" }, { "Inbox unread", "3" }, { "Total messages", "17" }, { "Identities", "2" } }));
        // Sorted by character code, so the capital in "Zeta" comes before the small "u" of the
        // others.
        QCOMPARE(
            info.capabilities(), (QStringList { "Zeta", "urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail" }));
    }

    // Remaining time is given in whole seconds, rounded up and never below zero: 9200 ms gives 10
    // and 1 ms gives 1, while an exact 7000 ms stays 7. At zero the label drops the number.
    void undoSendCountdown_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("label");
        QTest::newRow("past") << qint64(-3000) << qint64(0) << "Sending “Budget”…";
        QTest::newRow("due now") << qint64(0) << qint64(0) << "Sending “Budget”…";
        QTest::newRow("a moment") << qint64(1) << qint64(1) << "Sending “Budget” in 1s…";
        QTest::newRow("9.2 s") << qint64(9200) << qint64(10) << "Sending “Budget” in 10s…";
        QTest::newRow("7 s") << qint64(7000) << qint64(7) << "Sending “Budget” in 7s…";
    }
    void undoSendCountdown()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(qint64, remaining);
        QFETCH(QString, label);
        // The current time is passed in, so a fixed moment serves and the result doesn't depend on
        // the clock or on the time zone of the machine.
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(UndoSendCountdown::remaining(now.addMSecs(milliseconds), now), remaining);
        QCOMPARE(UndoSendCountdown::label(QStringLiteral("Budget"), remaining), label);
    }
};

OSTREL_TEST_GUILESS_MAIN(MainCommandsTest)
#include "tst_maincommands.moc"
