// The main window's behaviour without a window: the sidebar's sections and tree, drops, the sheet
// values, row texts and highlights, the list's empty states, filters and double click, the footer,
// the categories sentences and the routing of drafts.
#include "TestMain.h"
#include "model/ActionsBench.h"
#include "model/ModelTestSupport.h"

#include "core/Uuid.h"
#include "ui/main/AboutCategoriesText.h"
#include "ui/main/ContentPresenter.h"
#include "ui/main/DisclosureChevrons.h"
#include "ui/main/MailboxSheet.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListPresenter.h"
#include "ui/main/MessageRowFormat.h"
#include "ui/main/SidebarModel.h"
#include "ui/main/SidebarShortcuts.h"
#include "ui/main/SidebarTree.h"
#include "ui/main/StatusFooterPresenter.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>
#include <random>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// The sidebar as indented lines: "title [count]" with two spaces per level.
QStringList outline(const QList<SidebarNode> &nodes, const QString &indent = {})
{
    // Depth first, so a node's line comes before its children's lines, and each level of the
    // recursion adds two spaces. The test is whether a count is present, not whether it is above
    // zero: a node holding a count of 0 would print "Inbox 0". An expected line with no number
    // therefore means that the tree left the count out.
    QStringList lines;
    for (const SidebarNode &node : nodes) {
        lines << indent + node.title + (node.count ? QLatin1Char(' ') + QString::number(*node.count) : QString());
        lines << outline(node.children, indent + QStringLiteral("  "));
    }
    return lines;
}

// Takes the mailbox by value and returns the changed copy, so a sort order can be given inside a
// braced list of mailboxes without a named variable for each.
Mailbox withSort(Mailbox m, qint64 sortOrder)
{
    m.sortOrder = sortOrder;
    return m;
}

// The received time is fixed, so nothing in the message depends on the day the test runs; tests
// about date sections set receivedAt again from the fixture's clock. Unread means that the $seen
// keyword is absent, and a read message carries it.
Email message(const QString &id, const QString &mailbox, bool unread = true)
{
    Email email(id);
    email.mailboxIds = JMAPSet { { mailbox, true } };
    email.keywords = unread ? JMAPSet {} : JMAPSet { { QStringLiteral("$seen"), true } };
    email.receivedAt = QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc());
    email.from = QList<EmailAddress> { EmailAddress { QStringLiteral("Sam"), QStringLiteral("sam@example.org") } };
    email.subject = QStringLiteral("Subject ") + id;
    return email;
}

// The rows of the sidebar's item model in the outline form, read through the model's interface.
QStringList modelOutline(const SidebarModel &sidebar, const QModelIndex &parent = {}, const QString &indent = {})
{
    // Must write exactly what outline() writes for the same tree, since the two results are
    // compared as lists. A missing count reaches this side as an invalid QVariant, which stands
    // for the empty count on the tree's side, so a row that wrongly shows 0 gives a different
    // line.
    QStringList lines;
    for (int row = 0; row < sidebar.rowCount(parent); ++row) {
        const QModelIndex index = sidebar.index(row, 0, parent);
        const QVariant count = index.data(SidebarModel::CountRole);
        lines << indent + index.data().toString() + (count.isValid() ? QLatin1Char(' ') + count.toString() : QString());
        lines << modelOutline(sidebar, index, indent + QStringLiteral("  "));
    }
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. The class holds no members, so each run
// works on the fixtures, models and presenters it builds itself, and the tests do not depend on
// their order. Callbacks record into local lists that the test then compares.
class MainPresentersTest : public QObject {
    Q_OBJECT
private slots:
    void sidebarModelFollowsChangesInPlace_data()
    {
        // The totals decide which way the test waits: 12 + 150 gives 162 mailboxes, to be compared
        // at once as long as rowsPerTurn is larger than that, while 40 + 2 * rowsPerTurn is past
        // the limit whatever its value. The second row has fewer rounds because each one lays out
        // a far larger tree.
        QTest::addColumn<int>("tops");
        QTest::addColumn<int>("subs");
        QTest::addColumn<int>("rounds");
        QTest::newRow("a few mailboxes, in step at once") << 12 << 150 << 40;
        // More than the rows made in one turn: the tree is worked out on the thread pool and its rows
        // come in slices; a change may come while slices are still due.
        QTest::newRow("many mailboxes, in slices") << 40 << SidebarModel::rowsPerTurn * 2 << 10;
    }

    // Rounds of random changes to an account's mailboxes (gone, new, renamed into another place or
    // under another parent, counts changed) and favourites: after each, the item model shows what the
    // tree says, Qt's model checker finds every signal consistent, and the rows that stayed are the
    // same rows (their persistent indexes still point at them), never built anew.
    void sidebarModelFollowsChangesInPlace()
    {
        QFETCH(int, tops);
        QFETCH(int, subs);
        QFETCH(int, rounds);
        ModelFixture f;
        MailModel &model = f.make();
        AccountCredentials a = jmapCredentials("a@example.org");
        a.displayName = "A";
        AccountCredentials b = jmapCredentials("b@example.org");
        b.displayName = "B";
        // A fixed seed makes a failing round come back on the next run. The numbers are taken with
        // a plain remainder because the standard fixes the output of mt19937 but not that of its
        // distributions, which may differ between libraries.
        std::mt19937 random(20261216);
        // Gives 0 to n - 1. The argument is the divisor, so it must be above zero.
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        // The Inbox stays at index 0 for the whole test. Later picks use 1 + pick(size - 1), which
        // skips it, so it is not removed, renamed or moved. That expression needs at least two
        // mailboxes in the list.
        QList<Mailbox> boxes { mailbox("inbox", "Inbox", "inbox", 3) };
        int made = 0;
        // Ids come from a counter that only grows, so the id of a removed mailbox is not given to
        // a new one and a key held from before a round cannot come to mean another mailbox. Names
        // are drawn from 1000 values and may repeat, which also tries the ordering of mailboxes
        // that read alike.
        const auto add = [&](std::optional<QString> parent) {
            const QString id = QStringLiteral("m%1").arg(made++);
            boxes << mailbox(id, QStringLiteral("Box %1").arg(pick(1000)), std::nullopt, pick(3), parent);
        };
        for (int i = 0; i < tops; ++i)
            add(std::nullopt);
        // The parent is any mailbox made so far except the Inbox, earlier children included, so
        // the tree grows several levels deep. A parent exists before its child is added, so there
        // are no loops at the start; they can come only from the later changes of parent.
        for (int i = 0; i < subs; ++i)
            add(boxes.at(1 + pick(int(boxes.size()) - 1)).id);
        const auto accountA = memoryAccount(a, boxes);
        // The second account stays as it is throughout. With two accounts there is also an All
        // Mailboxes row, whose total has to follow the changes made to the first account.
        model.setAccounts({ accountA, memoryAccount(b, { mailbox("i2", "Inbox", "inbox", 1) }) });
        SidebarModel sidebar(model, f.preferences);
        // Attached before the first change, so the checker sees the whole run of signals. In
        // QtTest mode an inconsistency it finds counts as a failure of this test instead of only
        // being logged.
        QAbstractItemModelTester tester(&sidebar, QAbstractItemModelTester::FailureReportingMode::QtTest);
        int resets = 0;
        // A model could pass every comparison of contents by resetting itself, but that would drop
        // the view's selection and open branches. The count is therefore kept over all rounds and
        // must still be zero at the end.
        connect(&sidebar, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        const bool sliced = tops + subs >= SidebarModel::rowsPerTurn;
        // In step at once with a few mailboxes; with many, once the turns it takes have passed.
        const auto inStep = [&] {
            // No events are processed on this path, so a small sidebar has to be up to date by the
            // time setMailboxes returns. A model that put its update off to the next turn would
            // fail here.
            if (!sliced)
                return modelOutline(sidebar) == outline(SidebarTree::build(model, f.preferences));
            // The expected tree is built anew at each try, and processing events lets finished
            // work and the slices still due arrive. The condition turns true only once the last
            // slice is in, since until then the model has too few or outdated rows.
            return ModelFixture::waitFor([&] {
                QCoreApplication::processEvents();
                return modelOutline(sidebar) == outline(SidebarTree::build(model, f.preferences));
            });
        };
        QVERIFY(inStep());

        for (int round = 0; round < rounds; ++round) {
            // Persistent indexes of every mailbox row, by key.
            QHash<QString, QPersistentModelIndex> held;
            // A std::function because the lambda calls itself by name. It visits the rows at every
            // level, so the section headers are held as well as the mailboxes.
            const std::function<void(const QModelIndex &)> hold = [&](const QModelIndex &parent) {
                for (int row = 0; row < sidebar.rowCount(parent); ++row) {
                    const QModelIndex index = sidebar.index(row, 0, parent);
                    // A persistent index is updated by the model as rows are inserted, moved and
                    // removed, and turns invalid when its row goes. A plain QModelIndex kept over
                    // a change would say nothing about whether the row survived.
                    held.insert(index.data(SidebarModel::KeyRole).toString(), QPersistentModelIndex(index));
                    hold(index);
                }
            };
            hold({});
            // Every fifth round only counts change: then every row stays the row it was.
            const bool countsOnly = round % 5 == 0;
            // The number of changes, 1 to 8, is drawn once in the initialiser; drawing it in the
            // condition would give a new limit at each pass. The index is drawn inside the loop
            // because additions and removals alter the size of the list.
            for (int change = 0, changes = 1 + pick(8); change < changes; ++change) {
                const int at = 1 + pick(int(boxes.size()) - 1);
                // In a round for counts the selector is the constant 4, which falls to the default
                // branch, and no number is drawn for it.
                switch (countsOnly ? 4 : pick(5)) {
                case 0: // gone, its children becoming orphans at the top level
                    boxes.removeAt(at);
                    break;
                case 1:
                    // Half of the new mailboxes go to the top level and half under the picked one.
                    // The id is copied into the optional before add() appends to the list, so the
                    // append cannot leave it referring to moved storage.
                    add(pick(2) ? std::optional<QString>() : boxes.at(at).id);
                    break;
                case 2: // a new name, which may sort it elsewhere
                    boxes[at].name = QStringLiteral("Box %1").arg(pick(1000));
                    break;
                case 3: // under another parent
                    // The new parent may be the mailbox itself or one of its own descendants. This
                    // is deliberate input for the tree: mailboxes in such a loop have no path to
                    // the top level, and both sides of the comparison have to leave them out
                    // alike.
                    boxes[at].parentId = boxes.at(1 + pick(int(boxes.size()) - 1)).id;
                    break;
                default:
                    boxes[at].unreadEmails = pick(4);
                    break;
                }
            }
            // With 40 rounds this holds for 3, 17, 24, 31 and 38; round 10 also leaves 3 when
            // divided by 7 but is a round for counts, where a new favourite would change the rows.
            // With 10 rounds only round 3 sets one. The favourite stays set afterwards, so later
            // rounds may rename or remove the mailbox it points to.
            if (round % 7 == 3 && !countsOnly)
                f.preferences.setFavorites({ { a.id, boxes.at(1 + pick(int(boxes.size()) - 1)).id } });
            // The account gets a sorted copy. Sorting the working list itself could move the Inbox
            // away from index 0, on which all the random picks rely.
            QList<Mailbox> sorted = boxes;
            MailAccount::sortMailboxes(sorted);
            accountA->setMailboxes(sorted);
            // Some rounds change the list again before the first change's tree is shown.
            if (sliced && round % 2 == 1) {
                // One pass of events lets part of the first change's work arrive, so the second
                // list comes in the middle of it and the result of the older one must not win.
                // Only a count changes here, so an odd round for counts, such as round 5, still
                // keeps all its rows.
                QCoreApplication::processEvents();
                boxes[1 + pick(int(boxes.size()) - 1)].unreadEmails = 7;
                sorted = boxes;
                MailAccount::sortMailboxes(sorted);
                accountA->setMailboxes(sorted);
            }
            QVERIFY(inStep());
            // In a round for counts every held index has to be valid still. In the others a row
            // may have gone, but an index that is valid must be the one now found under its old
            // key; a row reused for another mailbox would fail this.
            for (auto it = held.cbegin(); it != held.cend(); ++it) {
                QVERIFY(it.value().isValid() || !countsOnly);
                if (it.value().isValid())
                    QCOMPARE(QModelIndex(it.value()), sidebar.indexOfKey(it.key()));
            }
        }
        QCOMPARE(resets, 0);
    }

    void sidebarSections_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("withFavorite");
        QTest::addColumn<QStringList>("expected");
        // The favourite repeats the mailbox with its count, and the row in the account's own tree
        // stays. All Mailboxes needs a second account, and with it the Favorites section appears
        // even when no favourite is stored.
        QTest::newRow("one account, no favourites: no Favorites section")
            << 1 << false << QStringList { "A", "  Inbox 2" };
        QTest::newRow("one account with a favourite: no All Mailboxes")
            << 1 << true << QStringList { "Favorites", "  Inbox 2", "A", "  Inbox 2" };
        QTest::newRow("two accounts, no favourites: All Mailboxes alone, total 2 + 1")
            << 2 << false << QStringList { "Favorites", "  All Mailboxes 3", "A", "  Inbox 2", "B", "  Inbox 1" };
    }
    void sidebarSections()
    {
        QFETCH(int, accounts);
        QFETCH(bool, withFavorite);
        QFETCH(QStringList, expected);
        ModelFixture f;
        MailModel &model = f.make();
        AccountCredentials a = jmapCredentials("a@example.org");
        a.displayName = "A";
        AccountCredentials b = jmapCredentials("b@example.org");
        b.displayName = "B";
        // The element type is written out so that a second account can be appended before the
        // whole list is handed over in one call.
        QList<MailModel::AccountPointer> list { memoryAccount(a, { mailbox("i1", "Inbox", "inbox", 2) }) };
        if (accounts == 2)
            list << memoryAccount(b, { mailbox("i2", "Inbox", "inbox", 1) });
        model.setAccounts(list);
        if (withFavorite)
            f.preferences.setFavorites({ { a.id, "i1" } });
        QCOMPARE(outline(SidebarTree::build(model, f.preferences)), expected);
    }

    void allMailboxesTotalHiddenAtZero()
    {
        ModelFixture f;
        MailModel &model = f.make();
        // The first account's Inbox has no unread mail and the second account has no Inbox at all,
        // so the total is 0 + nothing. The All Mailboxes row must still be there, but with an
        // empty count, not a 0.
        model.setAccounts({ memoryAccount(jmapCredentials("a@x.org"), { mailbox("i", "Inbox", "inbox", 0) }),
            memoryAccount(jmapCredentials("b@x.org"), { mailbox("j", "Box") }) });
        // With two accounts the first section is Favorites, so the first account's own section is
        // at index 1.
        const QList<SidebarNode> tree = SidebarTree::build(model, f.preferences);
        QCOMPARE(tree.first().children.first().title, QStringLiteral("All Mailboxes"));
        QVERIFY(!tree.first().children.first().count);
        // A header without a display name shows the user name.
        QCOMPARE(tree.at(1).title, QStringLiteral("a@x.org"));
    }

    void mailboxTreeOrderOrphansLoopsAndCounts()
    {
        ModelFixture f;
        MailModel &model = f.make();
        Mailbox drafts = mailbox("d", "Drafts", "drafts", 0);
        // Drafts are counted by all their messages: with 0 unread and 4 in total the expected line
        // is "Drafts 4", whereas the Inbox with 0 unread shows no number.
        drafts.totalEmails = 4;
        Mailbox noCount = mailbox("n", "No count");
        // The mailboxes are given out of order on purpose, so the result cannot be right by
        // keeping the input order. The orphan names a parent that does not exist, l1 and l2 name
        // each other, and self names itself.
        model.setAccounts({ memoryAccount(jmapCredentials("a@x.org"),
            {
                withSort(mailbox("c5", "Five"), 5),
                withSort(mailbox("c2", "Two"), 2),
                mailbox("arch", "Archive", "archive"),
                mailbox("b", "beta"),
                mailbox("A", "Alpha"),
                mailbox("odd", "Odd role", "x-custom"),
                mailbox("in", "Inbox", "inbox", 0),
                drafts,
                noCount,
                mailbox("orphan", "Orphan", std::nullopt, 1, QStringLiteral("gone")),
                mailbox("child", "Child", std::nullopt, 3, QStringLiteral("A")),
                mailbox("l1", "Loop one", std::nullopt, std::nullopt, QStringLiteral("l2")),
                mailbox("l2", "Loop two", std::nullopt, std::nullopt, QStringLiteral("l1")),
                mailbox("self", "Self", std::nullopt, std::nullopt, QStringLiteral("self")),
            }) });
        // Inbox, Drafts and Archive lead by role; the rest follow by sort order and then by name
        // without regard to case, so Alpha comes before beta. Two, with sort order 2, stands
        // before Five, with 5, although its name sorts after it. An unknown role gives no
        // precedence. The orphan moves to the top level, while the three mailboxes caught in loops
        // do not appear.
        const QStringList expected { "a@x.org", "  Inbox", "  Drafts 4", "  Archive", "  Alpha", "    Child 3",
            "  beta", "  No count", "  Odd role", "  Orphan 1", "  Two", "  Five" };
        const QList<SidebarNode> tree = SidebarTree::build(model, f.preferences);
        QCOMPARE(outline(tree), expected);
        // A role the table does not know draws as a plain folder.
        QCOMPARE(tree.first().children.at(8).symbol, QStringLiteral("folder"));
        QCOMPARE(tree.first().children.at(0).symbol, QStringLiteral("tray"));
    }

    void favouritesInterleaveAndFollowTheirMailboxes()
    {
        ModelFixture f;
        MailModel &model = f.make();
        const AccountCredentials a = jmapCredentials("a@x.org"), b = jmapCredentials("b@x.org");
        auto first = memoryAccount(a, { mailbox("a1", "One"), mailbox("a2", "Two") });
        auto second = memoryAccount(b, { mailbox("b1", "Three") });
        model.setAccounts({ first, second });
        // Favourites of the two accounts are mixed, and the stored order, not the account order,
        // decides how they are shown. The fourth names a mailbox that does not exist and must be
        // passed over without disturbing the others.
        f.preferences.setFavorites({ { a.id, "a2" }, { b.id, "b1" }, { a.id, "a1" }, { a.id, "missing" } });
        // Reads the favourites anew at each call, so the same lambda shows the effect of each
        // change to the account's mailboxes.
        auto favourites = [&] {
            QStringList names;
            for (const FavoriteEntry &entry : SidebarTree::favorites(model, f.preferences))
                names << entry.mailbox.name;
            return names;
        };
        QCOMPARE(favourites(), (QStringList { "Two", "Three", "One" }));
        // The mailbox goes away for a while, as it may on a server. Its favourite is hidden, not
        // deleted, so when the mailbox returns it takes its old place in front of Three and not
        // the end of the list.
        first->setMailboxes({ mailbox("a1", "One") });
        QCOMPARE(favourites(), (QStringList { "Three", "One" }));
        first->setMailboxes({ mailbox("a1", "One"), mailbox("a2", "Two") });
        QCOMPARE(favourites(), (QStringList { "Two", "Three", "One" }));
        // Still four stored entries, the missing one among them: building the list only filters
        // and does not write back to the preferences.
        QCOMPARE(f.preferences.favorites().size(), 4);

        // A favourite row and the tree row of one mailbox carry different selections.
        const QList<SidebarNode> tree = SidebarTree::build(model, f.preferences);
        // The favourites section holds All Mailboxes, then Two, Three and One, so index 3 is the
        // favourite of a1. The same mailbox is the first row of account a's section.
        QCOMPARE(tree.first().children.at(0).tag, SidebarSelection::allMailboxes());
        const SidebarNode &favourite = tree.first().children.at(3);
        QCOMPARE(favourite.tag, SidebarSelection::favorite({ a.id, "a1" }));
        QVERIFY(favourite.isFavorite);
        QCOMPARE(tree.at(1).children.first().tag, SidebarSelection::mailbox({ a.id, "a1" }));
        // The keys have to differ as well as the selections, because rows are looked up by key:
        // with one key for both, choosing the favourite could select the row in the tree.
        QVERIFY(favourite.key() != tree.at(1).children.first().key());
    }

    // Every account has an Inbox: favourites that would read alike across accounts carry the account's
    // name (its display name, else its user name); others, and the tree rows, keep the mailbox's name.
    void favouriteTitlesTellAccountsApart_data()
    {
        QTest::addColumn<QStringList>("favourites"); // "a:<mailbox id>" or "b:<mailbox id>", in stored order
        QTest::addColumn<QStringList>("expected");
        // Account a has the display name Work, and b has none, so b is told apart by its user
        // name.
        QTest::newRow("two Inboxes") << QStringList { "a:i1", "b:i2" }
                                     << QStringList { "Inbox (Work)", "Inbox (b@example.org)" };
        QTest::newRow("different names") << QStringList { "a:i1", "b:s2" } << QStringList { "Inbox", "Sent" };
        // Notes reads like no other favourite and keeps its plain name even though others in the
        // same list get an addition.
        QTest::newRow("only the alike ones") << QStringList { "a:n1", "b:i2", "a:i1" }
                                             << QStringList { "Notes", "Inbox (b@example.org)", "Inbox (Work)" };
        // Both mailboxes belong to account a, so adding the account's name would give two equal
        // titles again; the names stay as they are.
        QTest::newRow("alike within one account") << QStringList { "a:y1", "a:y2" } << QStringList { "2024", "2024" };
    }
    void favouriteTitlesTellAccountsApart()
    {
        QFETCH(QStringList, favourites);
        QFETCH(QStringList, expected);
        ModelFixture f;
        MailModel &model = f.make();
        AccountCredentials a = jmapCredentials("a@example.org");
        a.displayName = "Work";
        const AccountCredentials b = jmapCredentials("b@example.org");
        model.setAccounts({ memoryAccount(a,
                                { mailbox("i1", "Inbox", "inbox"), mailbox("n1", "Notes"), mailbox("y1", "2024"),
                                    mailbox("y2", "2024", std::nullopt, std::nullopt, QStringLiteral("n1")) }),
            memoryAccount(b, { mailbox("i2", "Inbox", "inbox"), mailbox("s2", "Sent", "sent") }) });
        // The letter picks the account and mid(2) drops it together with the colon: "b:i2" becomes
        // account b and mailbox "i2".
        QList<MailboxRef> refs;
        for (const QString &favourite : favourites)
            refs.append({ favourite.startsWith('a') ? a.id : b.id, favourite.mid(2) });
        f.preferences.setFavorites(refs);
        const QList<SidebarNode> tree = SidebarTree::build(model, f.preferences);
        QStringList titles;
        for (const SidebarNode &node : tree.first().children.mid(1)) // after All Mailboxes
            titles << node.title;
        QCOMPARE(titles, expected);
        // Both trees have an Inbox as their first row. Under an account's header the name is clear
        // already, so the addition must stay out even when the favourites carry it.
        QCOMPARE(tree.at(1).children.first().title, QStringLiteral("Inbox"));
        QCOMPARE(tree.at(2).children.first().title, QStringLiteral("Inbox"));
    }

    void drops()
    {
        const QUuid mine = QUuid::createUuid(), other = QUuid::createUuid();
        const MailboxRef ref { mine, "box" };
        // Three states of the rights are tried: none given, rights given without a word on adding
        // items, and adding items refused. Only the explicit refusal blocks a drop; a server that
        // says nothing is taken to allow it.
        Mailbox open = mailbox("box", "Box");
        Mailbox closed = open;
        closed.myRights = Mailbox::Rights {};
        closed.myRights->mayAddItems = false;
        Mailbox unstated = open;
        unstated.myRights = Mailbox::Rights {};
        // Of the three transfers the first comes from another account and is left out. The other
        // two are joined in the order given, M:2 and M:1 and then M:3, without sorting, so the
        // messages keep the order in which they were dragged.
        const QList<MessageTransfer> mixed { { other, { "O:1" } }, { mine, { "M:2", "M:1" } }, { mine, { "M:3" } } };
        QCOMPARE(SidebarTree::droppedKeys(mixed, ref, open), (QStringList { "M:2", "M:1", "M:3" }));
        QCOMPARE(SidebarTree::droppedKeys(mixed, ref, unstated).size(), 3);
        QVERIFY(SidebarTree::droppedKeys(mixed, ref, closed).isEmpty());
        // When every transfer belongs to another account the result is an empty list, the same
        // answer as for a mailbox that refuses items.
        QVERIFY(SidebarTree::droppedKeys({ { other, { "O:1" } } }, ref, open).isEmpty());
        QVERIFY(!SidebarTree::mayReceive(closed));
        QVERIFY(SidebarTree::mayReceive(unstated));
    }

    void sheetIdentifiersAndEquality()
    {
        // A fixed identifier, so the expected strings can be written out in full. They hold it in
        // upper case and without braces, unlike QUuid's own default text, which is in lower case
        // and has braces.
        const QUuid account = *uuidFromText("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        const QUuid otherAccount = QUuid::createUuid();
        // A new mailbox's identifier has the account and then the parent, with "-" in place of a
        // missing parent, so sheets for two different parents in one account do not share an
        // identifier.
        QCOMPARE(MailboxSheet::newMailbox(account, std::nullopt).id(),
            QStringLiteral("new:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:-"));
        QCOMPARE(MailboxSheet::newMailbox(account, MailboxRef { account, "p" }).id(),
            QStringLiteral("new:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:p"));
        QCOMPARE(MailboxSheet::renameMailbox({ account, "m" }, "M").id(), QStringLiteral("rename:m"));
        QCOMPARE(MailboxSheet::eraseMailbox({ account, "m" }, "M").id(), QStringLiteral("erase:m"));
        QCOMPARE(MailboxSheet::accountInfo(account).id(), QStringLiteral("info:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
        QCOMPARE(MailboxSheet::editAccount(account).id(), QStringLiteral("edit:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
        QCOMPARE(MailboxSheet::addAccount().id(), QStringLiteral("add"));
        QCOMPARE(MailboxSheet::settings().id(), QStringLiteral("settings"));
        // The identifier of a delete sheet has only the mailbox's id, and two accounts may use the
        // same one. Equality also takes in the account, so code that must know which mailbox is
        // meant has to compare the sheets and not their identifiers.
        const MailboxSheet one = MailboxSheet::deleteMailbox({ account, "m" }, "M");
        const MailboxSheet two = MailboxSheet::deleteMailbox({ otherAccount, "m" }, "M");
        QCOMPARE(one.id(), two.id());
        QVERIFY(one != two);
        QVERIFY(one == MailboxSheet::deleteMailbox({ account, "m" }, "M"));
    }

    void senderText_data()
    {
        QTest::addColumn<QList<EmailAddress>>("from");
        QTest::addColumn<QList<EmailAddress>>("to");
        QTest::addColumn<bool>("recipients");
        QTest::addColumn<bool>("smart");
        QTest::addColumn<QString>("expected");
        // Recipients says whether the row shows whom the message went to instead of who sent it;
        // smart asks for the name alone instead of the name with its address.
        const EmailAddress ann { QStringLiteral("Ann"), "ann@x.org" };
        const EmailAddress bob { QStringLiteral("Bob"), "bob@x.org" };
        const EmailAddress cy { QStringLiteral("Cy"), "cy@x.org" };
        const EmailAddress di { QStringLiteral("Di"), "di@x.org" };
        QTest::newRow("sent, no recipients")
            << QList<EmailAddress> { ann } << QList<EmailAddress> {} << true << true << "(No Recipient)";
        // Two names are written out and the rest are counted: with four recipients, 4 - 2 gives
        // "+2". The sender is also the first recipient here and is listed like the others.
        QTest::newRow("sent, four named")
            << QList<EmailAddress> { ann } << QList<EmailAddress> { ann, bob, cy, di } << true << true << "Ann, Bob +2";
        QTest::newRow("sent, one bare") << QList<EmailAddress> {} << QList<EmailAddress> { { std::nullopt, "x@y.org" } }
                                        << true << true << "x@y.org";
        QTest::newRow("no sender") << QList<EmailAddress> {} << QList<EmailAddress> {} << false << true
                                   << "(Unknown Sender)";
        // The full form puts the name in quotes and the address in angle brackets. A quote inside
        // the name gets a backslash, as otherwise it would end the quoted part early.
        QTest::newRow("quote escaped when not smart")
            << QList<EmailAddress> { { QStringLiteral("Ann \"the\" Boss"), "ann@x.org" } } << QList<EmailAddress> {}
            << false << false << "\"Ann \\\"the\\\" Boss\" <ann@x.org>";
        // A name of spaces and tabs alone counts as no name, and the address takes its place so
        // the row is not blank. The check does not trim what is shown, as the next row's " Ann "
        // proves.
        QTest::newRow("blank name when smart") << QList<EmailAddress> { { QStringLiteral(" \t "), "ann@x.org" } }
                                               << QList<EmailAddress> {} << false << true << "ann@x.org";
        QTest::newRow("name kept as stored") << QList<EmailAddress> { { QStringLiteral(" Ann "), "ann@x.org" } }
                                             << QList<EmailAddress> {} << false << true << " Ann ";
    }
    void senderText()
    {
        QFETCH(QList<EmailAddress>, from);
        QFETCH(QList<EmailAddress>, to);
        QFETCH(bool, recipients);
        QFETCH(bool, smart);
        QFETCH(QString, expected);
        Email email("e");
        // With an empty list the sender field stays unset, as in a message that came without one.
        // The recipients are set even when empty, so that side tries an empty list.
        if (!from.isEmpty())
            email.from = from;
        email.to = to;
        MessageRowStyle style;
        style.showsRecipients = recipients;
        style.smartAddresses = smart;
        QCOMPARE(MessageRowFormat::senderText(email, style), expected);
    }

    void highlighting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("marked"); // the marked characters as '^'
        // Case is ignored: "ab" covers characters 0 and 1 of "Abba", "b" covers 1 and 2, and
        // together they mark 0 to 2. The last character is left alone.
        QTest::newRow("union of two terms") << "Abba" << QStringList { "ab", "b" } << "^^^ ";
        QTest::newRow("accents must match") << "café cafe" << QStringList { "cafe" } << "     ^^^^";
        QTest::newRow("accent in the term") << "café cafe" << QStringList { "CAFÉ" } << "^^^^     ";
        QTest::newRow("no overlap within a term") << "aaaa" << QStringList { "aa" } << "^^^^";
        QTest::newRow("empty terms skipped") << "abc" << QStringList { "", "c" } << "  ^";
    }
    void highlighting()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QFETCH(QString, marked);
        // One space per character of the text, so a position in the string is a position in the
        // text. Painting the ranges over it merges those that touch or overlap: the comparison
        // looks at which characters are marked and not at how they are divided into ranges.
        QString shown(text.size(), QLatin1Char(' '));
        for (const TextRange &range : SearchHighlight::ranges(text, terms))
            for (qsizetype i = range.start; i < range.start + range.length; ++i)
                shown[i] = QLatin1Char('^');
        QCOMPARE(shown, marked);
    }

    void emptyStates()
    {
        ModelFixture f;
        MailModel &model = f.make();
        MessageListPresenter list(model, f.preferences);
        auto state = [&] { return list.emptyState(); };
        QCOMPARE(state().text, QStringLiteral("No Messages"));
        QCOMPARE(state().symbol, QStringLiteral("tray"));
        QVERIFY(!state().showsClearFilter);
        // Two spaces already count as a search, so the text and the symbol change even though
        // there is nothing to look for.
        model.setSearchText("  ");
        QCOMPARE(state().text, QStringLiteral("No Results"));
        QCOMPARE(state().symbol, QStringLiteral("magnifyingglass"));
        // With a search and a filter both active the search decides the text, but the button to
        // clear the filter is offered too, as the filter may be what hides the results.
        model.setFilters(MessageFilters::unread);
        QCOMPARE(state().text, QStringLiteral("No Results"));
        QVERIFY(state().showsClearFilter);
        model.setSearchText({});
        QCOMPARE(state().text, QStringLiteral("No Messages Match the Filter"));
        // Clearing goes through the presenter and is checked on the model: the presenter keeps no
        // filters of its own.
        list.clearFilter();
        QVERIFY(model.filters().isEmpty());
        // While the list loads the state has no text, so the user is not told that there are no
        // messages before the answer is in.
        model.setIsLoadingList(true);
        QVERIFY(state().loading);
        QVERIFY(state().text.isEmpty());
        model.setIsLoadingList(false);

        // With the category bar up and rows loaded, the chosen category is named.
        const AccountCredentials a = jmapCredentials("a@x.org");
        model.setAccounts({ memoryAccount(a, { mailbox("in", "Inbox", "inbox") }) });
        f.preferences.setShowMailCategories(true);
        model.setSelection(SidebarSelection::mailbox({ a.id, "in" }));
        settleList(model);
        // The one loaded message is in promotions while transactions is chosen. The list has a
        // message but shows none, which is a different case from an empty mailbox and gets the
        // sentence naming the category.
        model.setMessages({ MessageItem(a.id, message("1", "in"), MailCategory::promotions) });
        model.setCategory(MailCategory::transactions);
        QVERIFY(model.visibleMessages().isEmpty());
        QCOMPARE(state().text, QStringLiteral("Nothing in Transactions"));
    }

    void filterMenu_data()
    {
        QTest::addColumn<QList<int>>("turnedOn");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        // With no filter the label is the bare word; otherwise the label and the tooltip list the
        // same names joined by a dot.
        QTest::newRow("none") << QList<int> {} << "Filter"
                              << "Filter messages";
        // Read and unread together would match nothing, so turning one on turns the other off. The
        // same holds for flagged and not flagged.
        QTest::newRow("read replaces unread")
            << QList<int> { MessageFilters::unread, MessageFilters::read } << "Filter: Read"
            << "Filtering by Read";
        QTest::newRow("not flagged replaces flagged")
            << QList<int> { MessageFilters::flagged, MessageFilters::unflagged } << "Filter: Not Flagged"
            << "Filtering by Not Flagged";
        QTest::newRow("table order, whatever the order turned on")
            << QList<int> { MessageFilters::today, MessageFilters::withAttachments, MessageFilters::unread }
            << "Filter: Unread · With Attachments · Today"
            << "Filtering by Unread · With Attachments · Today";
    }
    void filterMenu()
    {
        QFETCH(QList<int>, turnedOn);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        // Each flag is applied to the result of the one before, as when a user ticks the entries
        // in turn. toggled() returns a new value and has no state, so the order of the list is the
        // order of the clicks.
        MessageFilters filters;
        for (int flag : turnedOn)
            filters = MessageListPresenter::toggled(filters, MessageFilters::Flag(flag), true);
        QCOMPARE(MessageListPresenter::filterLabel(filters), label);
        QCOMPARE(MessageListPresenter::filterTooltip(filters), tooltip);
        // The entry for all messages carries the check mark only while no filter is on.
        QCOMPARE(MessageListPresenter::allMessagesSymbol(filters),
            filters.isEmpty() ? QStringLiteral("checkmark") : QStringLiteral("tray.full"));
        // Turning one off removes only that one.
        if (!turnedOn.isEmpty()) {
            const auto last = MessageFilters::Flag(turnedOn.last());
            QVERIFY(!MessageListPresenter::toggled(filters, last, false).contains(last));
        }
    }

    void allMessagesWithNoFilterReloadsNothing()
    {
        ModelFixture f;
        MailModel &model = f.make();
        MessageListPresenter list(model, f.preferences);
        // Starts counting here, after the model and the presenter are built. Setting filters that
        // are already empty must not be announced, since an announced change would make the list
        // load again; the single change after setFilter shows that the counter does see real ones.
        ChangeCounter changes(model);
        list.showAllMessages();
        QCOMPARE(changes.of(MailModel::Property::filters), 0);
        list.setFilter(MessageFilters::unread, true);
        QCOMPARE(changes.of(MailModel::Property::filters), 1);
    }

    void rowStyleFollowsSettingsAndMailbox()
    {
        ModelFixture f;
        MailModel &model = f.make();
        const AccountCredentials a = jmapCredentials("a@x.org");
        model.setAccounts({ memoryAccount(
            a, { mailbox("in", "Inbox", "inbox"), mailbox("s", "Sent", "sent"), mailbox("d", "Drafts", "drafts") }) });
        MessageListPresenter list(model, f.preferences);
        f.preferences.setListPreviewLines(3);
        // Sent and Drafts hold the user's own mail, where the sender would be the same on each
        // row, so the recipients are shown. It works through a favourite as through the tree row,
        // so the style has to look at the mailbox behind the selection and not at the kind of
        // selection.
        model.setSelection(SidebarSelection::mailbox({ a.id, "s" }));
        QCOMPARE(list.rowStyle().previewLines, 3);
        QVERIFY(list.rowStyle().showsRecipients);
        model.setSelection(SidebarSelection::favorite({ a.id, "d" }));
        QVERIFY(list.rowStyle().showsRecipients);
        model.setSelection(SidebarSelection::mailbox({ a.id, "in" }));
        QVERIFY(!list.rowStyle().showsRecipients);
        model.setSelection(SidebarSelection::allMailboxes());
        QVERIFY(!list.rowStyle().showsRecipients);
        model.setSearchText("from:ann report x");
        // The terms come from the model's parsed search and not from the text of the field, so the
        // text has to be handed on by scheduleSearch before the style is read.
        model.scheduleSearch();
        QCOMPARE(list.rowStyle().highlightTerms, model.parsedSearch().highlightTerms());
        QVERIFY(list.rowStyle().highlightTerms.contains(QStringLiteral("report")));
    }

    void doubleClick()
    {
        ModelFixture f;
        MailModel &model = f.make();
        const AccountCredentials a = jmapCredentials("a@x.org");
        model.setAccounts({ memoryAccount(a, { mailbox("in", "Inbox", "inbox") }) });
        Email draft = message("d1", "in");
        // The message lies in the Inbox and only its $draft keyword makes it a draft. A presenter
        // that looked at the mailbox would open it for reading instead of editing.
        draft.keywords = JMAPSet { { "$draft", true } };
        const MessageItem plain(a.id, message("m1", "in")), drafted(a.id, draft);
        model.setMessages({ plain, drafted });
        // Records each window asked for with its message, so the test can tell that the right
        // window was asked for and also that none was.
        QList<std::pair<QString, std::optional<MessageRef>>> opened;
        MainWindowActions actions;
        actions.openWindow = [&](const QString &id, const std::optional<MessageRef> &ref) {
            opened.append({ id, ref });
        };
        MessageListPresenter list(model, f.preferences, actions);

        // A double click acts on exactly one loaded message. No selection, two selected messages
        // and an id that is not in the list all do nothing, and no window has been asked for after
        // the three.
        model.setSelectedMessageIds({});
        QCOMPARE(list.doubleClick(), MessageListPresenter::DoubleClick::nothing);
        model.setSelectedMessageIds({ plain.id(), drafted.id() });
        QCOMPARE(list.doubleClick(), MessageListPresenter::DoubleClick::nothing);
        model.setSelectedMessageIds({ "gone:1" });
        QCOMPARE(list.doubleClick(), MessageListPresenter::DoubleClick::nothing);
        QVERIFY(opened.isEmpty());
        model.setSelectedMessageIds({ plain.id() });
        QCOMPARE(list.doubleClick(), MessageListPresenter::DoubleClick::openWindow);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first, QStringLiteral("ostrel-message"));
        QCOMPARE(opened.first().second, plain.ref());
        model.setSelectedMessageIds({ drafted.id() });
        QCOMPARE(list.doubleClick(), MessageListPresenter::DoubleClick::editDraft);
        // Still the one window from before: a draft takes another way and must not open in a
        // reading window too.
        QCOMPARE(opened.size(), 1);
    }

    void collapsedSectionsAndLoadingRow()
    {
        ModelFixture f;
        f.preferences.setGroupMessagesByDate(true);
        MailModel &model = f.make();
        const AccountCredentials a = jmapCredentials("a@x.org");
        model.setAccounts({ memoryAccount(a, { mailbox("in", "Inbox", "inbox") }) });
        model.setSelection(SidebarSelection::mailbox({ a.id, "in" }));
        settleList(model);
        Email today = message("t", "in"), older = message("o", "in"), older2 = message("o2", "in");
        // The ages are counted from the fixture's clock, the one the model's date groups are
        // compared with. One minute ago falls under Today, and 90 and 91 days ago both fall under
        // Older.
        today.receivedAt = f.clock.now().addSecs(-60);
        older.receivedAt = f.clock.now().addDays(-90);
        older2.receivedAt = f.clock.now().addDays(-91);
        model.setMessages({ MessageItem(a.id, today), MessageItem(a.id, older), MessageItem(a.id, older2) });
        MessageListModel rows(model);
        // Five rows: the header Today with one message, then the header Older at row 2 with two.
        QCOMPARE(rows.rowCount(), 5);
        QCOMPARE(rows.kind(0), MessageListModel::Kind::header);
        QCOMPARE(rows.kind(2), MessageListModel::Kind::header);
        QCOMPARE(rows.group(2), DateGroup(DateGroup::older));
        QCOMPARE(MessageListPresenter::sectionTooltip(DateGroup::today, false), QStringLiteral("Hide Today"));

        // Collapsing Older leaves its header and hides its two messages: 5 - 2 gives 3 rows. The
        // header still reports 2 messages, and asking for the row of a hidden message gives -1,
        // which callers must not use as a row.
        model.toggleCollapsed(DateGroup::older);
        QCOMPARE(rows.rowCount(), 3);
        QVERIFY(rows.isCollapsed(2));
        QCOMPARE(rows.sectionCount(2), 2);
        QCOMPARE(MessageListPresenter::sectionTooltip(DateGroup::older, true), QStringLiteral("Show Older"));
        QCOMPARE(rows.rowOf(MessageItem(a.id, older).id()), -1);
        QCOMPARE(rows.rowOf(MessageItem(a.id, today).id()), 1);

        // The loading row comes and goes at the end, one turn after the flag; the rows above it are
        // not reset.
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        model.setIsLoadingList(true);
        // Polled, because the row comes only once the event loop has run.
        QTRY_COMPARE(rows.rowCount(), 4);
        QCOMPARE(rows.kind(rows.rowCount() - 1), MessageListModel::Kind::loading);
        QCOMPARE(inserted.size(), 1);
        // The second argument of rowsInserted is the first new row. It is 3, just after the three
        // rows that were there, so nothing above it moved.
        QCOMPARE(inserted.first().at(1).toInt(), 3);
        model.setIsLoadingList(false);
        QTRY_COMPARE(rows.rowCount(), 3);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(rows.rowOf(MessageItem(a.id, today).id()), 1);
        QCOMPARE(resets.size(), 0);
        model.setIsLoadingList(true);
        QTRY_COMPARE(rows.kind(rows.rowCount() - 1), MessageListModel::Kind::loading);
        // Rows rebuilt while the loading row shows keep it.
        model.toggleCollapsed(DateGroup::today);
        QCOMPARE(rows.rowCount(), 3); // two headers and the loading row
        QCOMPARE(rows.kind(2), MessageListModel::Kind::loading);
        model.setIsLoadingList(false);
        model.toggleCollapsed(DateGroup::today);
        model.toggleCollapsed(DateGroup::older);

        // A first page that comes while the list is flagged as loading, the flag falling in the same
        // turn, never shows the loading row: the list is laid out once.
        QTRY_VERIFY(rows.kind(rows.rowCount() - 1) != MessageListModel::Kind::loading);
        inserted.clear();
        removed.clear();
        // The next four calls run without a return to the event loop, so the model sees the flag
        // rise and fall within one turn.
        model.setMessages({});
        model.setIsLoadingList(true);
        model.setMessages({ MessageItem(a.id, today), MessageItem(a.id, older) });
        model.setIsLoadingList(false);
        QCOMPARE(rows.kind(rows.rowCount() - 1), MessageListModel::Kind::message);
        // Gives a loading row that was wrongly put off to a later turn the time to appear. Without
        // the wait the two counts would be zero either way. The four rows are two headers and two
        // messages.
        QTest::qWait(10);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(rows.rowCount(), 4);
    }

    // Marks and moves change the loaded rows where they stand, under the list the window shows: the
    // rows are not copied (in a long list a copy costs more than a frame), the list is reset once per
    // change and shows it, its selection follows, and a mark that changes nothing leaves it alone.
    void listFollowsChangesInPlace()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        bench.fixture.preferences.setGroupMessagesByDate(true);
        QStringList keys;
        {
            // The list lives in a block of its own because QList shares its data until one side
            // writes. Were this copy still alive, the model's first change would have to detach
            // from it, and the comparison of storage addresses below would fail through the test's
            // own doing.
            QList<MessageItem> rows;
            for (int i = 0; i < 6; ++i) {
                Email email = mail(QStringLiteral("e%1").arg(i), { QStringLiteral("in") });
                // The messages are 0, 20, 40, 60, 80 and 100 days old, so they run from newest to
                // oldest and spread over several date sections.
                email.receivedAt = bench.fixture.clock.now().addDays(-20 * i);
                rows << bench.put(0, email);
                keys << rows.last().id();
            }
            model.setMessages(rows);
        }
        MessageListModel list(model);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(list.rowCount() > list.messageRowCount()); // date sections
        QSignalSpy begun(&list, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy ended(&list, &QAbstractItemModel::modelReset);
        model.setSelectedMessageIds({ keys[1], keys[2] });
        // The address of the rows' storage, read with constData because a non-const access could
        // itself detach the list. If the address is the same after a change, the rows were changed
        // where they are; if they were copied, it would differ.
        const MessageItem *stored = model.messages().constData();

        // Two messages are marked in one call, which must give one reset and not one per message.
        // The begin and end signals are counted separately because a view needs both, and in
        // pairs.
        run(model.markRead({ keys[1], keys[2] }, true));
        QCOMPARE(model.messages().constData(), stored);
        QCOMPARE(begun.size(), 1);
        QCOMPARE(ended.size(), 1);
        QVERIFY(!list.item(list.rowOf(keys[1]))->email.isUnread());
        QVERIFY(list.item(list.rowOf(keys[3]))->email.isUnread());

        // This message is read already, so there is nothing to change and the count of resets must
        // stay at one.
        run(model.markRead({ keys[1] }, true));
        QCOMPARE(ended.size(), 1);

        // Two of six rows leave, so four remain and the archived ones have no row any more. Both
        // had been selected; the selection moves to the row after them, the fourth message, so the
        // user can go on from there.
        run(model.archive({ keys[1], keys[2] }));
        QCOMPARE(model.messages().constData(), stored);
        // Only the pairing is checked here and not the number of resets, as archiving may change
        // the list and the selection in more than one step.
        QCOMPARE(begun.size(), ended.size());
        QCOMPARE(list.messageRowCount(), 4);
        QCOMPARE(list.rowOf(keys[1]), -1);
        QCOMPARE(list.rowOf(keys[2]), -1);
        QCOMPARE(model.selectedMessageIds(), QSet<QString> { keys[3] });
        QCOMPARE(list.item(list.rowOf(keys[3]))->id(), keys[3]);
        // The server's copy is checked too: the message is now in the archive mailbox alone, so it
        // was moved and not merely hidden from the list.
        QCOMPARE(bench.servers[0]->stored("e1")->mailboxIds, std::optional<JMAPSet>(JMAPSet { { "ar", true } }));
    }

    void disclosureChevronsTurnAndComeToRest()
    {
        DisclosureChevrons chevrons;
        QSignalSpy turned(&chevrons, &DisclosureChevrons::turned);
        // At rest a chevron follows its row: right when collapsed, down when expanded.
        QCOMPARE(chevrons.angle(QStringLiteral("account:A"), false), 0.0);
        QCOMPARE(chevrons.angle(QStringLiteral("account:A"), true), 90.0);

        // Opening turns it from right to down, passing through the angles between, and it rests down.
        chevrons.turn(QStringLiteral("account:A"), true);
        QVERIFY(chevrons.isTurning(QStringLiteral("account:A")));
        QVERIFY(!chevrons.isTurning(QStringLiteral("account:B")));
        // Collects the angle at each step of the turn. An angle strictly between 0 and 90 shows
        // that the chevron did not jump, and the sorted order shows that it did not swing back on
        // its way.
        QList<qreal> seen;
        connect(&chevrons, &DisclosureChevrons::turned, this,
            [&] { seen << chevrons.angle(QStringLiteral("account:A"), true); });
        QTRY_VERIFY(!chevrons.isTurning(QStringLiteral("account:A")));
        QCOMPARE(chevrons.angle(QStringLiteral("account:A"), true), 90.0);
        QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](qreal a) { return a > 0 && a < 90; }));
        // This has to be checked before the next turn: the connection stays in place and goes on
        // adding angles, which fall again when the chevron closes.
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));

        // Closed again half way through a turn, it turns back from where it stands and rests right.
        chevrons.turn(QStringLiteral("account:A"), false);
        QTRY_VERIFY(chevrons.angle(QStringLiteral("account:A"), false) < 60);
        // The wait ends at the first reading below 60, so the exact angle depends on the timing
        // and is read here instead of being assumed.
        const qreal halfway = chevrons.angle(QStringLiteral("account:A"), false);
        chevrons.turn(QStringLiteral("account:A"), true);
        // Read right after turning round, before the animation can get far. A difference under one
        // degree shows that the turn starts from the present angle; starting from 0 or from 90
        // would show as a jump.
        QVERIFY(qAbs(chevrons.angle(QStringLiteral("account:A"), true) - halfway) < 1);
        chevrons.turn(QStringLiteral("account:A"), false);
        QTRY_VERIFY(!chevrons.isTurning(QStringLiteral("account:A")));
        QCOMPARE(chevrons.angle(QStringLiteral("account:A"), false), 0.0);
        QVERIFY(!turned.isEmpty());
    }

    void footer_data()
    {
        using I = StatusFooterPresenter::Indicator;
        QTest::addColumn<QList<int>>("statuses"); // 0 idle, 1 connecting, 2 online, 3 syncing, 4 offline
        QTest::addColumn<QList<bool>>("push");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("indicator");
        // The rows also fix which state wins when accounts differ. A progress note goes before
        // connecting, syncing before connecting, and one offline account before another that is
        // online with push. Only when none of these holds does the footer say Connected. The two
        // lists are read side by side, so each status needs its own push value.
        QTest::newRow("no account") << QList<int> {} << QList<bool> {} << ""
                                    << "No Account" << int(I::grayDot);
        QTest::newRow("updating before connecting") << QList<int> { 3, 1 } << QList<bool> { false, false } << ""
                                                    << "Updating…" << int(I::spinner);
        QTest::newRow("note wins over connecting") << QList<int> { 1 } << QList<bool> { false } << "Moving 3 messages…"
                                                   << "Moving 3 messages…" << int(I::spinner);
        // A single offline account is named, by its user name when there is no display name. From
        // the row with three, it can be seen that several are only counted.
        QTest::newRow("one offline, no display name") << QList<int> { 4, 2 } << QList<bool> { false, true } << ""
                                                      << "u0@x.org: Offline" << int(I::orangeDot);
        QTest::newRow("three offline") << QList<int> { 4, 4, 4 } << QList<bool> { false, false, false } << ""
                                       << "3 accounts offline" << int(I::orangeDot);
        // Without push new mail is found by polling, every 30 s while some account lacks push.
        QTest::newRow("one without push") << QList<int> { 2, 2 } << QList<bool> { true, false } << ""
                                          << "Connected · new mail checked every 30 s" << int(I::dimGreenDot);
        QTest::newRow("all live") << QList<int> { 2, 2 } << QList<bool> { true, true } << ""
                                  << "Connected · live" << int(I::greenDot);
        // An idle account counts as connected and not as offline, though without push it gets the
        // dimmer dot.
        QTest::newRow("idle alone") << QList<int> { 0 } << QList<bool> { false } << ""
                                    << "Connected · new mail checked every 30 s" << int(I::dimGreenDot);
    }

    void footerPollingInterval_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("text");
        QTest::newRow("every minute") << "every1"
                                      << "Connected · new mail checked every minute";
        QTest::newRow("every 15 minutes") << "every15"
                                          << "Connected · new mail checked every 15 min";
        QTest::newRow("every hour") << "every60"
                                    << "Connected · new mail checked every hour";
        QTest::newRow("by hand") << "manually"
                                 << "Connected · new mail checked by hand only";
    }
    void footerPollingInterval()
    {
        QFETCH(QString, interval);
        QFETCH(QString, text);
        ModelFixture f;
        MailModel &model = f.make();
        auto account = memoryAccount(jmapCredentials(QStringLiteral("a@x.org")), {});
        // Online but without push, so the footer falls through to the sentence that names the
        // interval.
        account->setStatus(MailAccount::Status::online());
        model.setAccounts({ account });
        // The text must be one of the raw values the type knows, because the result is
        // dereferenced without a check.
        model.preferences().setCheckInterval(*MailCheckInterval::fromRawValue(interval));
        QCOMPARE(StatusFooterPresenter::statusText(model), text);
        // The argument is in seconds. 90 stays in seconds and is not rounded to a minute or two,
        // while 7200 is written as 2 hours.
        QCOMPARE(StatusFooterPresenter::pollingText(30), QStringLiteral("every 30 s"));
        QCOMPARE(StatusFooterPresenter::pollingText(90), QStringLiteral("every 90 s"));
        QCOMPARE(StatusFooterPresenter::pollingText(7200), QStringLiteral("every 2 h"));
    }
    void footer()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QList<bool>, push);
        QFETCH(QString, note);
        QFETCH(QString, text);
        QFETCH(int, indicator);
        ModelFixture f;
        MailModel &model = f.make();
        QList<MailModel::AccountPointer> accounts;
        for (int i = 0; i < statuses.size(); ++i) {
            auto account = memoryAccount(jmapCredentials(QStringLiteral("u%1@x.org").arg(i)), {});
            // The order of this array is the meaning of the digits in the statuses column, so 3
            // stands for syncing. Changing one without the other would give the rows other states
            // than their names say.
            const MailAccount::Status all[] = { MailAccount::Status::idle(), MailAccount::Status::connecting(),
                MailAccount::Status::online(), MailAccount::Status::syncing(), MailAccount::Status::offline({}) };
            account->setStatus(all[statuses.at(i)]);
            account->setPushConnected(push.at(i));
            account->setPushStatus(push.at(i) ? "connected" : "not started");
            accounts << account;
        }
        model.setAccounts(accounts);
        // With an empty note in the row the model's note is left untouched, so those rows run as
        // if no work had been reported.
        if (!note.isEmpty())
            model.setProgressNote(note);
        QCOMPARE(StatusFooterPresenter::statusText(model), text);
        QCOMPARE(int(StatusFooterPresenter::indicator(model)), indicator);
        if (accounts.isEmpty())
            QCOMPARE(StatusFooterPresenter::pushSummary(model), QStringLiteral("No account"));
        else
            QVERIFY(StatusFooterPresenter::pushSummary(model).startsWith(QStringLiteral("u0@x.org: push ")));
    }

    void footerOfflineProgress_data()
    {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<qint64>("enumerated");
        QTest::addColumn<QString>("text");
        // The number left wins over the number found so far, and zero means that a number is not
        // known or not needed: with 0 left the 340 found is shown, and with both at zero the stage
        // stands alone.
        QTest::newRow("remaining") << qint64(12) << qint64(340) << "Downloading Work… 12 left";
        QTest::newRow("enumerated") << qint64(0) << qint64(340) << "Downloading Work… 340";
        QTest::newRow("stage alone") << qint64(0) << qint64(0) << "Downloading Work…";
    }
    void footerOfflineProgress()
    {
        QFETCH(qint64, remaining);
        QFETCH(qint64, enumerated);
        QFETCH(QString, text);
        ModelFixture f;
        MailModel &model = f.make();
        auto account = memoryAccount(jmapCredentials("a@x.org"), {});
        // The account is connecting and yet the download is what the footer shows, so progress of
        // this kind goes before the account's state.
        account->setStatus(MailAccount::Status::connecting());
        model.setAccounts({ account });
        OfflineProgress progress;
        progress.stage = QStringLiteral("Downloading Work…");
        progress.remaining = remaining;
        progress.enumerated = enumerated;
        // Set to a number that appears in none of the expected texts, so it would be noticed if
        // the footer began to show it.
        progress.downloaded = 5;
        model.setOfflineProgress(progress);
        QCOMPARE(StatusFooterPresenter::statusText(model), text);
    }

    void categorySentences_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("senders");
        QTest::addColumn<QStringList>("examples");
        QTest::addColumn<QString>("expected");
        // Primary has a sentence of its own, which sets its count against all the messages
        // received. The other categories speak of senders instead and do not use the total.
        QTest::newRow("primary, one of one") << int(MailCategory::primary) << qint64(1) << qint64(1) << QStringList {}
                                             << "In the last week, Ostrel categorized 1 message as Primary from a "
                                                "total of 1 message received.";
        QTest::newRow("none") << int(MailCategory::updates) << qint64(0) << qint64(0) << QStringList {}
                              << "No messages in the last week were categorized as Updates.";
        // Zero takes the plural, and without examples the sentence ends after the senders. With
        // them, the last two are joined by "and" and any before them by commas: A, B and C.
        QTest::newRow("no senders") << int(MailCategory::promotions) << qint64(3) << qint64(0) << QStringList {}
                                    << "3 messages from 0 senders.";
        QTest::newRow("one example") << int(MailCategory::transactions) << qint64(1) << qint64(1) << QStringList { "A" }
                                     << "1 message from 1 sender, including mail from A.";
        QTest::newRow("two examples") << int(MailCategory::updates) << qint64(5) << qint64(2)
                                      << QStringList { "A", "B" }
                                      << "5 messages from 2 senders, including mail from A and B.";
        QTest::newRow("three examples") << int(MailCategory::updates) << qint64(9) << qint64(4)
                                        << QStringList { "A", "B", "C" }
                                        << "9 messages from 4 senders, including mail from A, B and C.";
    }
    void categorySentences()
    {
        QFETCH(int, category);
        QFETCH(qint64, count);
        QFETCH(qint64, senders);
        QFETCH(QStringList, examples);
        QFETCH(QString, expected);
        MailModel::CategoryReport report;
        // The same total for all rows; it shows only in the sentence for Primary, whose row
        // expects "1 message received".
        report.total = 1;
        const MailCategory c = MailCategory::Value(category);
        report.counts.insert(c, count);
        report.senderCounts.insert(c, senders);
        report.examples.insert(c, examples);
        QCOMPARE(AboutCategoriesText::summary(c, report), expected);
    }

    void shortcutBar()
    {
        ModelFixture f;
        QStringList asked;
        MainWindowActions actions;
        actions.openWindow = [&](const QString &id, const std::optional<MessageRef> &) { asked << id; };
        // The buttons are a list made from the preferences at the time of the call, so it has to
        // be asked for again after the sources change below.
        QList<SidebarShortcuts::Button> buttons = SidebarShortcuts::buttons(f.preferences);
        QCOMPARE(buttons.at(0).help, QStringLiteral("Contacts"));
        QCOMPARE(buttons.at(1).help, QStringLiteral("Calendar"));
        QCOMPARE(buttons.at(2).help, QStringLiteral("Settings"));
        SidebarShortcuts::activate(SidebarShortcuts::Shortcut::contacts, actions);
        // This computer's contacts and calendars open in the program's own windows as well.
        f.preferences.setContactsSource(PersonalDataSource::mac);
        f.preferences.setCalendarsSource(PersonalDataSource::mac);
        buttons = SidebarShortcuts::buttons(f.preferences);
        QCOMPARE(buttons.at(0).help, QStringLiteral("Contacts (on this computer)"));
        QCOMPARE(buttons.at(1).help, QStringLiteral("Calendar (on this computer)"));
        SidebarShortcuts::activate(SidebarShortcuts::Shortcut::contacts, actions);
        SidebarShortcuts::activate(SidebarShortcuts::Shortcut::calendar, actions);
        SidebarShortcuts::activate(SidebarShortcuts::Shortcut::settings, actions);
        // Four entries for four activations. Contacts appears twice, once before and once after
        // the change of source, and goes to the same window both times.
        QCOMPARE(asked, (QStringList { "ostrel-contacts", "ostrel-contacts", "ostrel-calendar", "ostrel-settings" }));
    }

    void composeRouting()
    {
        ModelFixture f;
        MailModel &model = f.make();
        int pooled = 0;
        bool poolReady = true;
        QList<QString> fresh;
        MainWindowActions actions;
        // The return value tells whether a ready window took the draft. False makes the presenter
        // open a fresh one, so the counter rises only for drafts that were really taken. The flag
        // is captured by reference and can be switched between drafts.
        actions.presentPooledCompose = [&](const ComposeDraft &) {
            pooled += poolReady ? 1 : 0;
            return poolReady;
        };
        actions.openComposeWindow = [&](const ComposeDraft &draft) { fresh << draft.subject; };
        // Built before the first draft is set, since it is the model's change that makes it act;
        // the test calls no method of the presenter itself.
        ContentPresenter content(model, f.preferences, actions);
        QSignalSpy routed(&content, &ContentPresenter::routed);
        auto draft = [](const QString &subject) {
            ComposeDraft d;
            d.subject = subject;
            return d;
        };

        f.preferences.setComposesInMainWindow(true);
        // Routing empties the pending draft, which is what lets the next one be noticed. This
        // first one goes into the pane because the setting is on and the pane is free.
        model.setPendingCompose(draft("first"));
        QVERIFY(!model.pendingCompose());
        QCOMPARE(model.inlineCompose()->subject, QStringLiteral("first"));
        // The draft in the pane is never replaced: the next one goes to a window.
        model.setPendingCompose(draft("second"));
        QCOMPARE(model.inlineCompose()->subject, QStringLiteral("first"));
        QCOMPARE(pooled, 1);
        f.preferences.setComposesInMainWindow(false);
        // With the setting off and no ready window, the third draft has one way left. The three
        // drafts have now taken the three routes, one each, and the log below lists them in that
        // order.
        poolReady = false;
        model.setPendingCompose(draft("third"));
        QCOMPARE(fresh, QList<QString> { "third" });
        QVERIFY(!model.pendingCompose());
        QCOMPARE(routed.size(), 3);
        QCOMPARE(f.logLines().filter("[compose]"),
            (QStringList { "[compose] inline in the main window", "[compose] presented a pooled window",
                "[compose] opened a fresh window" }));
    }

    void newMailboxAndSheets()
    {
        ModelFixture f;
        MailModel &model = f.make();
        ContentPresenter content(model, f.preferences, {});
        // Without an account there is nowhere to put a mailbox, so the request does nothing
        // instead of opening a sheet that could not be completed.
        content.newMailbox();
        QVERIFY(!content.sheet());
        const AccountCredentials a = jmapCredentials("a@x.org"), b = jmapCredentials("b@x.org");
        model.setAccounts({ memoryAccount(a, { mailbox("a1", "Inbox", "inbox") }),
            memoryAccount(b, { mailbox("b1", "Inbox", "inbox") }) });
        // All Mailboxes belongs to no single account, so the first one is used. With a favourite
        // selected it is that favourite's account, b, but the selected mailbox does not become the
        // parent: the new one goes to the top level.
        model.setSelection(SidebarSelection::allMailboxes());
        content.newMailbox();
        QCOMPARE(*content.sheet(), MailboxSheet::newMailbox(a.id, std::nullopt));
        model.setSelection(SidebarSelection::favorite({ b.id, "b1" }));
        content.newMailbox();
        QCOMPARE(*content.sheet(), MailboxSheet::newMailbox(b.id, std::nullopt));

        // A sheet finishing late closes only itself.
        const QString renameId = MailboxSheet::renameMailbox({ b.id, "b1" }, "Inbox").id();
        // The rename sheet is replaced by the one for adding an account before it reports that it
        // has finished. Its identifier no longer matches the sheet on show, so the report is
        // ignored; the matching identifier "add" then closes the sheet.
        content.setSheet(MailboxSheet::renameMailbox({ b.id, "b1" }, "Inbox"));
        content.addAccount();
        content.finishSheet(renameId);
        QCOMPARE(*content.sheet(), MailboxSheet::addAccount());
        content.finishSheet(QStringLiteral("add"));
        QVERIFY(!content.sheet());
    }

    void startWithoutAccountsAsksForOne()
    {
        ModelFixture f;
        MailModel &model = f.make();
        ContentPresenter content(model, f.preferences, {});
        run(content.start());
        QCOMPARE(*content.sheet(), MailboxSheet::addAccount());

        ModelFixture g;
        // The account is saved before the model is made, so that it is there to be found at the
        // start. With one account present, start() must not ask for another.
        g.saveAccount(jmapCredentials("a@x.org"), { mailbox("i", "Inbox", "inbox") });
        MailModel &configured = g.make();
        ContentPresenter other(configured, g.preferences, {});
        run(other.start());
        QVERIFY(!other.sheet());
    }

    void alertsAndContacts()
    {
        ModelFixture f;
        MailModel &model = f.make();
        QStringList opened;
        MainWindowActions actions;
        actions.openWindow = [&](const QString &id, const std::optional<MessageRef> &) { opened << id; };
        ContentPresenter content(model, f.preferences, actions);
        QVERIFY(!content.errorAlert());
        // The alert is read straight from the model's message, and dismissing it clears the
        // message there, so it does not come back the next time the alert is asked for.
        model.setErrorMessage(QStringLiteral("The server went away."));
        QCOMPARE(*content.errorAlert(), QStringLiteral("The server went away."));
        content.dismissError();
        QVERIFY(!model.errorMessage());

        MissingArchive offer;
        offer.accounts = { MissingArchive::Waiting(QUuid::createUuid(), "Work", { "k:1" }) };
        model.setMissingArchive(offer);
        QCOMPARE(*content.archiveAlert(), offer.message());
        // Cancelling takes the offer away from the model as a whole, with the accounts and
        // messages that were waiting for an archive.
        content.cancelArchive();
        QVERIFY(!model.missingArchive());

        MailContact contact;
        // The presenter reacts to the model's contact by asking for the contacts window, and then
        // clears it, so that showing the same contact again is a new change and opens the window
        // again.
        model.showContact(contact);
        QCOMPARE(opened, QStringList { "ostrel-contacts" });
        QVERIFY(!model.shownContact());
        content.showSettings();
        QCOMPARE(opened.last(), QStringLiteral("ostrel-settings"));
    }
};

// The class has Q_OBJECT in a source file, so the generated .moc has to be included after it;
// without that include the class's meta-object code would be missing at link time. The name of the
// include follows the name of this source file.
OSTREL_TEST_GUILESS_MAIN(MainPresentersTest)
#include "tst_mainpresenters.moc"
