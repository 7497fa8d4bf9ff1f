// The mailbox sheets against the loopback Dovecot, offscreen: a mailbox created, renamed and deleted
// through the sheets the mailbox menu raises, each step seen by a second connection to the server.
#include "DovecotAccount.h"
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "imap/IMAPBackend.h"
#include "ui/main/ConfirmSheet.h"
#include "ui/main/MailboxMenus.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/NewMailboxSheet.h"
#include "ui/main/RenameMailboxSheet.h"
#include "ui/main/SidebarModel.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// The mailbox names the server lists now, read by a connection of its own.
QStringList serverNames(const AccountCredentials &credentials)
{
    // A session opened for this call alone, so the answer is what the server holds and not what
    // the model's own connection has cached. It is closed again before the names are returned.
    IMAPBackend other(credentials);
    run(other.openSession());
    QStringList names;
    for (const Mailbox &mailbox : run(other.listMailboxes()))
        names << mailbox.name;
    run(other.close());
    return names;
}

// The client's side of the same question: this searches the account's own mailbox list, where
// serverNames asks the server. The match is exact, the first hit wins, and a name not listed gives
// nullopt. The tests poll it until the account has caught up.
std::optional<Mailbox> named(const MailAccount &account, const QString &name)
{
    for (const Mailbox &mailbox : account.mailboxes())
        if (mailbox.name == name)
            return mailbox;
    return std::nullopt;
}

// The subjects of the mailbox's messages on the server, read by a connection of its own.
QStringList serverSubjects(const AccountCredentials &credentials, const QString &mailboxName)
{
    IMAPBackend other(credentials);
    run(other.openSession());
    QStringList subjects;
    // A name the server doesn't list gives an empty result and no error. A message without a
    // subject still adds an empty string, so the list has one entry for each message returned.
    for (const Mailbox &mailbox : run(other.listMailboxes()))
        if (mailbox.name == mailboxName)
            for (const Email &email : run(other.query(MailFilter::inMailbox(mailbox.id), 0, 500, false)).emails)
                subjects << email.subject.value_or(QString());
    run(other.close());
    return subjects;
}

} // namespace

// The tests here log in to the same account on a live server, and what one creates stays there
// until it is deleted. Each test therefore builds a fixture of its own and puts a random tag in
// the names it uses.
class CommandsDovecotTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the tests and skips them when it fails, so a missing authority is
    // reported once, by its cause, and not as a failed connection in each test.
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the test authority is missing"); }

    void createRenameAndDeleteThroughTheSheets()
    {
        ModelFixture fixture;
        // The backend choice, the preferences and the saved accounts are all in place before
        // make() builds the model. With checking set to manual, no timed check runs beside the
        // steps of the test.
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        const AccountCredentials dave = testservers::dovecotAccount(QStringLiteral("dave"));
        fixture.saveAccounts({ dave });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        // Eight characters of a random UUID, giving names such as "Sheets 1f3a9c02". A mailbox
        // left on the server by an earlier run can't be mistaken for this one.
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const QString created = QStringLiteral("Sheets ") + tag;
        const QString renamed = QStringLiteral("Renamed ") + tag;

        // The account menu raises the new mailbox sheet at the top level.
        std::optional<MailboxSheet> raised;
        // Stands in for the window: the sheet's description is copied into raised, and the test
        // builds the widget from it. The lambda holds raised by reference, so it is reset before
        // each menu to show that the next entry really filled it.
        const RaiseSheet raise = [&](const MailboxSheet &sheet) { raised = sheet; };
        // The menu and its entries are temporaries that live to the end of this statement, so the
        // action has to run within it.
        MenuEntry::find(AccountMenu(model, account, raise).entries(), QStringLiteral("New Mailbox…"))->action();
        // No ref means no parent mailbox: the account menu creates at the top level.
        QVERIFY(raised && raised->kind() == MailboxSheet::Kind::newMailbox && !raised->ref());
        bool finished = false;
        NewMailboxSheet create(model, raised->accountId(), raised->ref(), [&] { finished = true; });
        create.show();
        // Typed with two spaces before and one after. The server is later asked for the name
        // without them, so the sheet has to trim what it sends.
        QTest::keyClicks(create.findChild<QLineEdit *>(QStringLiteral("name")), QStringLiteral("  ") + created + u' ');
        QTest::keyClick(create.findChild<QLineEdit *>(QStringLiteral("name")), Qt::Key_Return);
        QVERIFY(ModelFixture::waitFor([&] { return finished; }));
        // The callback says that the sheet is done, not that the server agreed; a refusal would
        // show here.
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY(serverNames(dave).contains(created));
        // Read without waiting: the account must already list the mailbox when the sheet finishes.
        // The copy supplies the id for the next menu.
        const std::optional<Mailbox> made = named(*account, created);
        QVERIFY(made);

        // Rename from the new mailbox's own menu.
        raised.reset();
        MenuEntry::find(MailboxMenu(model, account->ref(made->id), *made, false, raise).entries(),
            QStringLiteral("Rename Mailbox…"))
            ->action();
        QVERIFY(raised && raised->kind() == MailboxSheet::Kind::renameMailbox);
        finished = false;
        RenameMailboxSheet rename(model, *raised->ref(), raised->name(), [&] { finished = true; });
        rename.show();
        auto *field = rename.findChild<QLineEdit *>(QStringLiteral("name"));
        // The field opens with the old name in it. Without the selection, the typed text would be
        // added to that name instead of replacing it.
        field->selectAll();
        QTest::keyClicks(field, renamed);
        rename.findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        QVERIFY(ModelFixture::waitFor([&] { return finished; }));
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QStringList names = serverNames(dave);
        QVERIFY(names.contains(renamed));
        QVERIFY(!names.contains(created));
        // The account's own list may follow later than the callback, and the next line
        // dereferences the result.
        QVERIFY(ModelFixture::waitFor([&] { return named(*account, renamed).has_value(); }));
        // Read again because made still carries the old name, and the delete sheet takes its title
        // from the mailbox given to the menu.
        const Mailbox current = *named(*account, renamed);

        // Delete through the confirmation the menu raises; the sheet is gone before the server answers.
        raised.reset();
        MenuEntry::find(MailboxMenu(model, account->ref(current.id), current, false, raise).entries(),
            QStringLiteral("Delete Mailbox…"))
            ->action();
        QVERIFY(raised && raised->kind() == MailboxSheet::Kind::deleteMailbox);
        finished = false;
        ConfirmSheet confirm(ConfirmSheet::deleting(model, *raised->ref(), raised->name()), [&] { finished = true; });
        confirm.show();
        QCOMPARE(confirm.windowTitle(), QStringLiteral("Delete “") + renamed + QStringLiteral("”?"));
        confirm.findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        // Checked without waiting, unlike the two sheets above: the callback has to run inside
        // click(). Only the account's list is waited for afterwards.
        QVERIFY(finished);
        QVERIFY(ModelFixture::waitFor([&] { return !named(*account, renamed); }));
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY(!serverNames(dave).contains(renamed));
    }

    // Two selected messages of the Inbox dragged from the list and dropped on a mailbox of the sidebar.
    void dropMessagesOnASidebarMailbox()
    {
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        const AccountCredentials dave = testservers::dovecotAccount(QStringLiteral("dave"));
        fixture.saveAccounts({ dave });
        MailModel &model = fixture.make();
        MainWindow window(model, fixture.preferences);
        // The test starts the model itself, through run(), so that it can wait for the connection
        // before it goes on.
        window.setStartsModel(false);
        window.resize(1200, 700);
        window.show();
        run(model.start());
        const auto account = model.accounts().first();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));

        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const QString target = QStringLiteral("Drop ") + tag;
        QStringList subjects;
        QList<QByteArray> messages;
        for (const QString &name : { QStringLiteral("first"), QStringLiteral("second") }) {
            // The subjects are added in alphabetical order, "first …" before "second …"; the
            // sorted comparison at the end depends on it.
            subjects << name + u' ' + tag;
            messages << testservers::dovecotMessage(QStringLiteral("dave"), subjects.last());
        }
        // Delivered straight to the server, past the model, which has to find them when the Inbox
        // is selected below.
        testservers::appendToDovecot(dave, messages);
        QVERIFY(run(model.createMailbox(target, std::nullopt, account->id())));
        QVERIFY(ModelFixture::waitFor([&] { return named(*account, target).has_value(); }));
        const Mailbox inbox = *account->mailbox(MailboxRole::inbox);
        model.setSelection(SidebarSelection::mailbox(account->ref(inbox.id)));

        // Both rows listed, then both selected.
        MessageListModel *rows = window.messageList()->listModel();
        QStringList keys;
        QVERIFY(ModelFixture::waitFor([&] {
            // The condition runs many times, so each pass starts from an empty list. Were one
            // message found in the first pass and both in the second, the keys would otherwise
            // number three and never equal two. The row is checked as well, because the list model
            // may trail the mail model.
            keys.clear();
            for (const MessageItem &item : model.visibleMessages())
                if (subjects.contains(item.email.subject.value_or(QString())))
                    keys << item.id();
            return keys.size() == 2 && rows->rowOf(keys.last()) >= 0;
        }));
        model.setSelectedMessageIds({ keys.begin(), keys.end() });
        // Only the first row is handed over, yet both messages are expected to move, so the drag
        // data has to cover the whole selection. No QDrag takes the data here: the test owns it,
        // and it must outlive the three events that point to it.
        std::unique_ptr<QMimeData> dragged(rows->mimeData({ rows->index(rows->rowOf(keys.first()), 0) }));
        QVERIFY(dragged);

        QTreeView *tree = window.sidebar()->tree();
        QModelIndex drop;
        QVERIFY(ModelFixture::waitFor([&] {
            // Looked up anew on each pass, since an index is good only until the sidebar's model
            // changes.
            drop = window.sidebar()->sidebarModel()->indexOf(
                SidebarSelection::mailbox(account->ref(named(*account, target)->id)));
            return drop.isValid();
        }));
        // The row must be in view before its centre is taken. visualRect() answers in viewport
        // coordinates, which is why the events go to the viewport and not to the tree.
        tree->scrollTo(drop);
        const QPoint at = tree->visualRect(drop).center();
        // Enter, move and drop are sent in the order of a real drag, with the same point and data.
        // The sidebar's answer to the move tells whether it would take the messages at that spot.
        QDragEnterEvent enter(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent dropped(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &dropped);

        // Gone from the list at once the server took them, and filed there on the server.
        QVERIFY(ModelFixture::waitFor([&] {
            for (const MessageItem &item : model.messages())
                if (keys.contains(item.id()))
                    return false;
            return true;
        }));
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QStringList filed = serverSubjects(dave, target);
        // The order of the server's answer isn't relied on; sorting brings it to the order in
        // which the subjects were made.
        filed.sort();
        QCOMPARE(filed, subjects);
        // Together with the check above, this shows a move and not a copy.
        for (const QString &subject : serverSubjects(dave, QStringLiteral("INBOX")))
            QVERIFY(!subjects.contains(subject));

        // Removes the target mailbox from the shared account, now that its content has been
        // checked.
        run(model.deleteMailbox(account->ref(named(*account, target)->id)));
    }
};

// The class is declared in a .cpp, so its generated meta-object code is included right after this
// line; Q_OBJECT would not link without it.
OSTREL_TEST_MAIN(CommandsDovecotTest)
#include "tst_commandsdovecot.moc"
