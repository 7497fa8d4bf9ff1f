// Message actions over recording back ends: the patches of every mark, the patch engine's local
// change, calls and log lines per account, refusals, moves with their sources and the selection that
// follows, archiving with the offer to create an Archive mailbox, junk, and delete.
#include "ActionsBench.h"
#include "TestMain.h"

#include "core/Keyword.h"
#include "jmap/JMAPError.h"
#include "store/MailStore.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QString inbox = QStringLiteral("in");
const QString archiveBox = QStringLiteral("ar");

QList<Mailbox> without(const QString &id)
{
    QList<Mailbox> list = standardMailboxes();
    list.removeIf([&](const Mailbox &m) { return m.id == id; });
    return list;
}

QStringList keysOf(const QList<MessageItem> &items)
{
    QStringList keys;
    for (const MessageItem &item : items)
        keys << item.id();
    return keys;
}

} // namespace

class MessageActionsTest : public QObject {
    Q_OBJECT
private slots:
    // The exact patch each mark sends.
    void markPatches_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QStringList>("patch");
        QTest::newRow("read") << "read" << QStringList { "keywords/$seen=true" };
        QTest::newRow("unread") << "unread" << QStringList { "keywords/$seen=null" };
        QTest::newRow("flag red") << "red"
                                  << QStringList { "keywords/$flagged=true", "keywords/$mailflagbit0=null",
                                         "keywords/$mailflagbit1=null", "keywords/$mailflagbit2=null" };
        QTest::newRow("flag orange") << "orange"
                                     << QStringList { "keywords/$flagged=true", "keywords/$mailflagbit0=true",
                                            "keywords/$mailflagbit1=null", "keywords/$mailflagbit2=null" };
        QTest::newRow("flag gray") << "gray"
                                   << QStringList { "keywords/$flagged=true", "keywords/$mailflagbit0=null",
                                          "keywords/$mailflagbit1=true", "keywords/$mailflagbit2=true" };
        QTest::newRow("clear flag") << "clear"
                                    << QStringList { "keywords/$completed=null", "keywords/$flagged=null",
                                           "keywords/$mailflagbit0=null", "keywords/$mailflagbit1=null",
                                           "keywords/$mailflagbit2=null" };
        QTest::newRow("completed") << "completed"
                                   << QStringList { "keywords/$completed=true", "keywords/$flagged=true" };
        QTest::newRow("not completed") << "notCompleted" << QStringList { "keywords/$completed=null" };
    }
    void markPatches()
    {
        QFETCH(QString, mark);
        QFETCH(QStringList, patch);
        ActionsBench bench({ standardMailboxes() });
        const MessageItem row = bench.put(0, mail(QStringLiteral("e1"), { inbox }));
        bench.show({ row });
        MailModel &model = *bench.model;
        const QStringList ids { row.id() };
        if (mark == u"read")
            run(model.markRead(ids, true));
        else if (mark == u"unread")
            run(model.markRead(ids, false));
        else if (mark == u"red")
            run(model.setFlag(ids, FlagColor::red));
        else if (mark == u"orange")
            run(model.setFlag(ids, FlagColor::orange));
        else if (mark == u"gray")
            run(model.setFlag(ids, FlagColor::gray));
        else if (mark == u"clear")
            run(model.clearFlag(ids));
        else if (mark == u"completed")
            run(model.markCompleted(ids, true));
        else
            run(model.markCompleted(ids, false));
        const auto calls = bench.servers[0]->callsOf(QStringLiteral("setKeywords"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].ids, QStringList { "e1" });
        QCOMPARE(describe(calls[0].patch), patch);
        // The log names the keys in ascending order.
        QStringList keys = patch;
        for (QString &key : keys)
            key = key.section(u'=', 0, 0);
        QCOMPARE(
            bench.patchLines(), QStringList { QStringLiteral("[patch] A: ") + keys.join(u' ') + " on 1 message(s)" });
    }

    // The local change: listed and opened copies alike; a cleared keyword the message lacks leaves an
    // empty map; marks that only clear keep what they do not name.
    void localChange()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        Email bare = mail(QStringLiteral("e1"), { inbox });
        bare.keywords.reset();
        Email flagged
            = mail(QStringLiteral("e2"), { inbox }, { Keyword::flagged, Keyword::completed, "$mailflagbit1" });
        const MessageItem one = bench.put(0, bare);
        const MessageItem two = bench.put(0, flagged);
        bench.show({ one, two });
        model.setOpenedMessage(two);

        run(model.markRead({ one.id() }, false));
        QCOMPARE(model.messages()[0].email.keywords, std::optional<JMAPSet>(JMAPSet {}));

        run(model.markCompleted({ two.id() }, false));
        QCOMPARE(model.messages()[1].email.flagColor(), std::optional<FlagColor>(FlagColor::yellow));
        QVERIFY(!model.messages()[1].email.isCompleted());
        QCOMPARE(model.openedMessage()->email, model.messages()[1].email);

        run(model.setFlag({ two.id() }, FlagColor::blue));
        QCOMPARE(model.openedMessage()->email.flagColor(), std::optional<FlagColor>(FlagColor::blue));
        QCOMPARE(bench.servers[0]->stored("e2")->keywords, model.openedMessage()->email.keywords);

        // A whole mailbox map replaces the old one, boolean members only.
        Email replaced = bare;
        MessagePatch::apply(replaced,
            Patch { { "mailboxIds", JSONObject { { "x", true }, { "y", false }, { "z", 3 } } }, { "other", true } });
        QCOMPARE(replaced.mailboxIds, std::optional<JMAPSet>(JMAPSet { { "x", true }, { "y", false } }));
    }

    // Two accounts: one log line and one call each; a refusal is logged and shown, the local change
    // stays, its mailboxes are not re-read, and the other account still gets its part. An account
    // that never connected gets nothing and no line; an empty list does nothing.
    void engineAcrossAccounts()
    {
        ActionsBench bench({ standardMailboxes(), standardMailboxes(), standardMailboxes() });
        MailModel &model = *bench.model;
        bench.account(2)->setJmapAccountId(std::nullopt);
        const MessageItem a1 = bench.put(0, mail("a1", { inbox }));
        const MessageItem a2 = bench.put(0, mail("a2", { inbox }));
        const MessageItem a3 = bench.put(0, mail("a3", { inbox }));
        const MessageItem b1 = bench.put(1, mail("b1", { inbox }));
        const MessageItem c1 = bench.put(2, mail("c1", { inbox }));
        bench.show({ a1, a2, b1, a3, c1 });

        run(model.markRead({}, true));
        QVERIFY(bench.patchLines().isEmpty());

        bench.servers[0]->failures.insert("setKeywords", refusal());
        const int listingsA = bench.servers[0]->listings;
        const int listingsB = bench.servers[1]->listings;
        run(model.markRead({ a1.id(), b1.id(), a3.id(), a2.id(), c1.id(), "unknown:key" }, true));

        QCOMPARE(bench.servers[0]->callsOf("setKeywords").size(), 1);
        QCOMPARE(bench.servers[0]->callsOf("setKeywords")[0].ids, (QStringList { "a1", "a3", "a2" }));
        QCOMPARE(bench.servers[1]->callsOf("setKeywords").size(), 1);
        QCOMPARE(bench.servers[1]->callsOf("setKeywords")[0].ids, QStringList { "b1" });
        QVERIFY(bench.servers[2]->calls.isEmpty());
        QCOMPARE(bench.patchLines(),
            (QStringList { "[patch] A: keywords/$seen on 3 message(s)", "[patch] A: refused — Email/set failed: no way",
                "[patch] B: keywords/$seen on 1 message(s)" }));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Email/set failed: no way"));
        for (const MessageItem &row : model.messages())
            QVERIFY2(!row.email.isUnread(), qPrintable(row.id()));
        QCOMPARE(bench.servers[0]->listings, listingsA);
        QCOMPARE(bench.servers[1]->listings, listingsB + 1);
    }

    // An IMAP message id names its mailbox: after the server accepted a move its cached row goes,
    // before the re-read. Keyword patches on IMAP and moves on JMAP keep their rows.
    void imapMoveDropsCachedRows()
    {
        for (const bool imap : { true, false }) {
            ActionsBench bench({ standardMailboxes() }, imap);
            MailModel &model = *bench.model;
            const MessageItem one = bench.put(0, mail("e1", { inbox }));
            const MessageItem two = bench.put(0, mail("e2", { inbox }));
            const QString accountKey = uuidText(bench.id(0));
            run(model.store()->save(QList<Email> { one.email, two.email }, accountKey));
            bench.show({ one, two });

            run(model.markRead({ one.id() }, true));
            QCOMPARE(run(model.store()->existingIds(accountKey, { "e1" })).size(), 1);
            run(model.move({ two.id() }, bench.ref(0, archiveBox)));
            QCOMPARE(run(model.store()->existingIds(accountKey, { "e2" })).isEmpty(), imap);
        }
    }

    void selectionAndActionIds()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        QList<MessageItem> rows;
        for (int i = 0; i < 5; ++i)
            rows << bench.put(0, mail(QStringLiteral("e%1").arg(i), { inbox }));
        model.setMessages(rows);
        // Two of five selected rows are hidden by a quick filter.
        model.setVisibleMessages({ rows[0], rows[2], rows[4] });
        const QStringList all = keysOf(rows);
        model.setSelectedMessageIds(QSet<QString>(all.cbegin(), all.cend()));
        QCOMPARE(model.selectionIds(), (QStringList { rows[0].id(), rows[2].id(), rows[4].id() }));
        QCOMPARE(model.actionIds(rows[2].id()), model.selectionIds());
        model.setSelectedMessageIds({ rows[0].id(), rows[4].id() });
        QCOMPARE(model.actionIds(rows[2].id()), QStringList { rows[2].id() });
        model.setSelectedMessageIds({});
        QVERIFY(model.selectionIds().isEmpty());
    }

    // The selection's keys follow the visible rows through a new order, a filter and a further page;
    // the same email id in two accounts names two messages.
    void selectionIdsFollowTheVisibleRows()
    {
        ActionsBench bench({ standardMailboxes(), standardMailboxes() });
        MailModel &model = *bench.model;
        QList<MessageItem> rows;
        for (int i = 0; i < 4; ++i)
            rows << bench.put(0, mail(QStringLiteral("e%1").arg(i), { inbox }));
        const MessageItem other = bench.put(1, mail(QStringLiteral("e1"), { inbox }));
        rows << other;
        model.setMessages(rows);
        model.setVisibleMessages(rows);
        model.setSelectedMessageIds({ rows[3].id(), other.id(), rows[0].id() });
        QCOMPARE(model.selectionIds(), (QStringList { rows[0].id(), rows[3].id(), other.id() }));
        QCOMPARE(model.message(other.id())->accountId, other.accountId);
        QCOMPARE(model.message(rows[1].id())->accountId, rows[1].accountId);
        QVERIFY(!model.message(QStringLiteral("e1")));
        QVERIFY(!model.message(bench.id(1).toString() + QStringLiteral(":e1")));

        // Another order.
        model.setVisibleMessages({ other, rows[3], rows[2], rows[1], rows[0] });
        QCOMPARE(model.selectionIds(), (QStringList { other.id(), rows[3].id(), rows[0].id() }));
        // A filter hides a selected row.
        model.setVisibleMessages({ other, rows[2], rows[0] });
        QCOMPARE(model.selectionIds(), (QStringList { other.id(), rows[0].id() }));
        // A further page brings one more selected row.
        const MessageItem paged = bench.put(0, mail(QStringLiteral("e9"), { inbox }));
        model.setMessages(rows + QList<MessageItem> { paged });
        model.setVisibleMessages({ other, rows[2], rows[0], paged });
        model.setSelectedMessageIds({ rows[0].id(), paged.id() });
        QCOMPARE(model.selectionIds(), (QStringList { rows[0].id(), paged.id() }));
        QCOMPARE(model.message(paged.id())->email.id, QStringLiteral("e9"));
        // A row that changes in place is read as it is now.
        QList<MessageItem> changed = model.messages();
        changed[0].email.keywords = JMAPSet { { QStringLiteral("$flagged"), true } };
        model.setMessages(changed);
        QVERIFY(model.message(rows[0].id())->email.isFlagged());
    }

    // What the toggles decide, and what they send.
    void toggles_data()
    {
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<QStringList>("states"); // per key: read, unread, flagged, completed, plain, missing
        QTest::addColumn<QStringList>("patch"); // empty: nothing sent
        const QStringList read { "keywords/$seen=true" };
        const QStringList unread { "keywords/$seen=null" };
        const QStringList red { "keywords/$flagged=true", "keywords/$mailflagbit0=null", "keywords/$mailflagbit1=null",
            "keywords/$mailflagbit2=null" };
        const QStringList clear { "keywords/$completed=null", "keywords/$flagged=null", "keywords/$mailflagbit0=null",
            "keywords/$mailflagbit1=null", "keywords/$mailflagbit2=null" };
        QTest::newRow("unread, mixed") << "unread" << QStringList { "read", "unread" } << read;
        QTest::newRow("unread, all read") << "unread" << QStringList { "read", "read" } << unread;
        QTest::newRow("unread, missing and read") << "unread" << QStringList { "missing", "read" } << unread;
        QTest::newRow("unread, missing alone") << "unread" << QStringList { "missing" } << QStringList {};
        QTest::newRow("flag, flagged and plain") << "flag" << QStringList { "flagged", "plain" } << red;
        QTest::newRow("flag, all flagged") << "flag" << QStringList { "flagged", "flagged" } << clear;
        QTest::newRow("flag, completed only") << "flag" << QStringList { "completed" } << clear;
        QTest::newRow("flag, missing and flagged") << "flag" << QStringList { "missing", "flagged" } << red;
    }
    void toggles()
    {
        QFETCH(QString, toggle);
        QFETCH(QStringList, states);
        QFETCH(QStringList, patch);
        ActionsBench bench({ standardMailboxes() });
        QList<MessageItem> rows;
        QStringList ids;
        for (int i = 0; i < states.size(); ++i) {
            const QString id = QStringLiteral("e%1").arg(i);
            if (states[i] == u"missing") {
                ids << uuidText(bench.id(0)) + ":gone";
                continue;
            }
            QStringList keywords;
            if (states[i] == u"read")
                keywords << Keyword::seen;
            if (states[i] == u"flagged")
                keywords << Keyword::flagged << "$mailflagbit2";
            if (states[i] == u"completed")
                keywords << Keyword::completed;
            rows << bench.put(0, mail(id, { inbox }, keywords));
            ids << rows.last().id();
        }
        bench.show(rows);
        if (toggle == u"unread")
            run(bench.model->toggleUnread(ids));
        else
            run(bench.model->toggleFlag(ids));
        const auto calls = bench.servers[0]->callsOf("setKeywords");
        if (patch.isEmpty()) {
            QVERIFY(calls.isEmpty());
            return;
        }
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].ids.size(), rows.size());
        QCOMPARE(describe(calls[0].patch), patch);
    }

    // Up to 500 unread messages of the mailbox, marked on the server and reloaded; none unread sends
    // nothing.
    void markAllRead()
    {
        ActionsBench bench({ standardMailboxes() });
        for (int i = 0; i < 1200; ++i)
            bench.put(0, mail(QStringLiteral("u%1").arg(i), { inbox }));
        bench.put(0, mail("elsewhere", { "m2" }));
        run(bench.model->markAllRead(bench.ref(0, inbox)));
        QCOMPARE(bench.servers[0]->callsOf("setKeywords").size(), 1);
        QCOMPARE(bench.servers[0]->callsOf("setKeywords")[0].ids.size(), 500);
        QCOMPARE(bench.servers[0]->idsIn(inbox).size(), 1200);
        int unread = 0;
        for (const Email &email : bench.servers[0]->server)
            unread += email.isUnread() && holds(email.mailboxIds, inbox);
        QCOMPARE(unread, 700);
        QVERIFY(bench.patchLines().isEmpty());

        ActionsBench quiet({ standardMailboxes() });
        quiet.put(0, mail("r", { inbox }, { Keyword::seen }));
        const int listings = quiet.servers[0]->listings;
        run(quiet.model->markAllRead(quiet.ref(0, inbox)));
        QVERIFY(quiet.servers[0]->callsOf("setKeywords").isEmpty());
        QCOMPARE(quiet.servers[0]->listings, listings);
    }

    // Only messages of the destination's account move; with none left the user is told.
    void moveStaysInItsAccount()
    {
        ActionsBench bench({ standardMailboxes(), standardMailboxes() });
        MailModel &model = *bench.model;
        const MessageItem a1 = bench.put(0, mail("a1", { inbox }));
        const MessageItem a2 = bench.put(0, mail("a2", { inbox }));
        const MessageItem b1 = bench.put(1, mail("b1", { inbox }));
        bench.show({ a1, b1, a2 });
        run(model.move({ a1.id(), b1.id(), a2.id() }, bench.ref(0, archiveBox)));
        QCOMPARE(bench.listedKeys(), QStringList { b1.id() });
        QVERIFY(!model.errorMessage());
        QVERIFY(bench.servers[1]->calls.isEmpty());
        QCOMPARE(bench.servers[0]->idsIn(archiveBox), (QStringList { "a1", "a2" }));

        run(model.move({ b1.id() }, bench.ref(0, archiveBox)));
        QCOMPARE(model.errorMessage(),
            std::optional<QString>("Messages can only be moved between mailboxes in the same account."));
        QCOMPARE(bench.listedKeys(), QStringList { b1.id() });
    }

    // The sources of a move: the shown mailbox, else the message's own map (plus the Inbox in the
    // all-inboxes view), one patch per group of equal sources.
    void moveSources()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(bench.ref(0, inbox))));
        const MessageItem both = bench.put(0, mail("both", { inbox, "m2" }));
        bench.show({ both });
        run(model.move({ both.id() }, bench.ref(0, archiveBox)));
        QCOMPARE(describe(bench.servers[0]->callsOf("setKeywords")[0].patch),
            (QStringList { "mailboxIds/ar=true", "mailboxIds/in=null" }));
        QCOMPARE(bench.servers[0]->stored("both")->mailboxIds,
            std::optional<JMAPSet>(JMAPSet { { "ar", true }, { "m2", true } }));

        // All inboxes, a stale map: the message leaves m2 and the Inbox.
        bench.fixture.backends.clear();
        model.setSelection(SidebarSelection::allMailboxes());
        settleList(model);
        const MessageItem stale = bench.put(0, mail("stale", { "m2" }));
        bench.show({ stale });
        bench.servers[0]->calls.clear();
        run(model.move({ stale.id() }, bench.ref(0, archiveBox)));
        QCOMPARE(bench.moveLines().mid(bench.moveLines().size() - 2),
            (QStringList { "[move] " + stale.id() + " believes it is in m2 — leaving in, m2",
                "[move] 1 message(s) to ar out of in, m2" }));
        QCOMPARE(describe(bench.servers[0]->callsOf("setKeywords")[0].patch),
            (QStringList { "mailboxIds/ar=true", "mailboxIds/in=null", "mailboxIds/m2=null" }));

        // Five messages sharing their sources: one group, one patch; different sources: one each.
        model.setSelection(SidebarSelection::mailbox(bench.ref(0, "m2")));
        settleList(model);
        QList<MessageItem> five;
        for (int i = 0; i < 5; ++i)
            five << bench.put(0, mail(QStringLiteral("f%1").arg(i), { "m2" }));
        bench.show(five);
        bench.servers[0]->calls.clear();
        run(model.move(keysOf(five), bench.ref(0, archiveBox)));
        QCOMPARE(bench.servers[0]->callsOf("setKeywords").size(), 1);
        QCOMPARE(bench.moveLines().last(), QStringLiteral("[move] 5 message(s) to ar out of m2"));

        model.setSelection(SidebarSelection::allMailboxes());
        settleList(model);
        const MessageItem x = bench.put(0, mail("x", { inbox }));
        const MessageItem y = bench.put(0, mail("y", { inbox, "m2" }));
        bench.show({ x, y });
        bench.servers[0]->calls.clear();
        run(model.move({ x.id(), y.id() }, bench.ref(0, archiveBox)));
        QCOMPARE(bench.servers[0]->callsOf("setKeywords").size(), 2);
    }

    // Where the selection goes after rows leave the list.
    void neighbourAfterMove_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("moved");
        QTest::addColumn<bool>("autoAdvance");
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::newRow("middle") << QStringList { "C" } << QStringList { "C" } << true << QStringList { "D" };
        QTest::newRow("last") << QStringList { "E" } << QStringList { "E" } << true << QStringList { "D" };
        QTest::newRow("two apart") << QStringList { "B", "D" } << QStringList { "B", "D" } << true
                                   << QStringList { "E" };
        QTest::newRow("all") << QStringList { "C" } << QStringList { "A", "B", "C", "D", "E" } << true
                             << QStringList {};
        QTest::newRow("no auto advance") << QStringList { "C" } << QStringList { "C" } << false << QStringList {};
        QTest::newRow("unselected moved") << QStringList { "A" } << QStringList { "C" } << true << QStringList { "A" };
    }
    void neighbourAfterMove()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, moved);
        QFETCH(bool, autoAdvance);
        QFETCH(QStringList, selectedAfter);
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        bench.fixture.preferences.setAutoAdvanceAfterDiscard(autoAdvance);
        QHash<QString, MessageItem> rows;
        QList<MessageItem> list;
        for (const QString name : { "A", "B", "C", "D", "E" }) {
            rows.insert(name, bench.put(0, mail(name, { inbox })));
            list << rows.value(name);
        }
        bench.show(list);
        model.setTotalInMailbox(40);
        QSet<QString> selection;
        for (const QString &name : selected)
            selection << rows.value(name).id();
        model.setSelectedMessageIds(selection);
        model.openSelectedMessage();
        QStringList ids;
        for (const QString &name : moved)
            ids << rows.value(name).id();
        run(model.move(ids, bench.ref(0, archiveBox)));

        QSet<QString> expected;
        for (const QString &name : selectedAfter)
            expected << rows.value(name).id();
        QCOMPARE(model.selectedMessageIds(), expected);
        if (selectedAfter.size() == 1)
            QCOMPARE(model.openedMessage()->email.id, selectedAfter.first());
        else
            QVERIFY(!model.openedMessage());
        QCOMPARE(model.messages().size(), 5 - moved.size());
        QCOMPARE(model.totalInMailbox(), std::optional<qint64>(40 - moved.size()));
    }

    void totalNeverBelowVisibleRows()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        QList<MessageItem> rows;
        for (int i = 0; i < 13; ++i)
            rows << bench.put(0, mail(QStringLiteral("e%1").arg(i), { inbox }));
        model.setMessages(rows);
        model.setVisibleMessages(rows.mid(0, 8));
        model.setTotalInMailbox(10);
        run(model.move(keysOf(rows.mid(8)), bench.ref(0, archiveBox)));
        QCOMPARE(model.totalInMailbox(), std::optional<qint64>(8));
    }

    void archiveOfferTexts_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList {} << "There is nowhere to archive these messages.";
        QTest::newRow("one") << QStringList { "Work" }
                             << "Work has no Archive mailbox. Create one and move the messages there?";
        QTest::newRow("three") << QStringList { "A", "B", "C" }
                               << "3 accounts have no Archive mailbox. Create one in each and move the messages there?";
    }
    void archiveOfferTexts()
    {
        QFETCH(QStringList, labels);
        QFETCH(QString, text);
        QCOMPARE(MissingArchive::message(labels), text);
    }

    // Archive into the archive role, else the "all" role; an account with neither waits in the
    // offer with its keys and stays listed.
    void archiveAcrossAccounts()
    {
        QList<Mailbox> allOnly = without(archiveBox);
        allOnly << mailbox("every", "All Mail", QStringLiteral("all"));
        ActionsBench bench({ standardMailboxes(), allOnly, without(archiveBox) });
        MailModel &model = *bench.model;
        const MessageItem a = bench.put(0, mail("a", { inbox }));
        const MessageItem b = bench.put(1, mail("b", { inbox }));
        const MessageItem c1 = bench.put(2, mail("c1", { inbox }));
        const MessageItem c2 = bench.put(2, mail("c2", { inbox }));
        bench.show({ a, c1, b, c2 });
        run(model.archive({ a.id(), c1.id(), b.id(), c2.id() }));

        QCOMPARE(bench.servers[0]->idsIn(archiveBox), QStringList { "a" });
        QCOMPARE(bench.servers[1]->idsIn("every"), QStringList { "b" });
        QVERIFY(bench.servers[2]->callsOf("setKeywords").isEmpty());
        QCOMPARE(bench.listedKeys(), (QStringList { c1.id(), c2.id() }));
        QVERIFY(model.missingArchive());
        QCOMPARE(model.missingArchive()->accounts,
            QList<MissingArchive::Waiting> { MissingArchive::Waiting(bench.id(2), "C", { c1.id(), c2.id() }) });
        QCOMPARE(model.missingArchive()->message(),
            QStringLiteral("C has no Archive mailbox. Create one and move the messages there?"));

        // Accepting creates "Archive" at the top level; a server that gives it no role still has
        // it found by name, and the waiting messages move there.
        run(model.createArchiveAndMove(*model.missingArchive()));
        QVERIFY(!model.missingArchive());
        QCOMPARE(bench.servers[2]->callsOf("createMailbox")[0].target, QStringLiteral("Archive in "));
        QCOMPARE(bench.servers[2]->idsIn("new-Archive"), (QStringList { "c1", "c2" }));
        QVERIFY(bench.listedKeys().isEmpty());
    }

    // A failed creation is reported and logged; the next account is still handled; a mailbox that
    // cannot be found back leaves the messages and says so.
    void createArchiveFailures()
    {
        ActionsBench bench({ without(archiveBox), without(archiveBox) });
        MailModel &model = *bench.model;
        const MessageItem a = bench.put(0, mail("a", { inbox }));
        const MessageItem b = bench.put(1, mail("b", { inbox }));
        bench.show({ a, b });
        run(model.archive({ a.id(), b.id() }));
        QCOMPARE(model.missingArchive()->message(),
            QStringLiteral("2 accounts have no Archive mailbox. Create one in each and move the messages there?"));
        bench.servers[0]->failures.insert("createMailbox", refusal("alreadyExists"));
        run(model.createArchiveAndMove(*model.missingArchive()));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Email/set failed: alreadyExists"));
        QVERIFY(bench.fixture.logLines().contains("[archive] could not create Archive for A"));
        QCOMPARE(bench.listedKeys(), QStringList { a.id() });
        QCOMPARE(bench.servers[1]->idsIn("new-Archive"), QStringList { "b" });

        // Created, yet neither re-read finds it.
        ActionsBench lost({ without(archiveBox) });
        lost.servers[0]->createAddsNothing = true;
        const MessageItem c = lost.put(0, mail("c", { inbox }));
        lost.show({ c });
        run(lost.model->archive({ c.id() }));
        run(lost.model->createArchiveAndMove(*lost.model->missingArchive()));
        QCOMPARE(lost.model->errorMessage(),
            std::optional<QString>(
                "Created the Archive mailbox, but could not move the messages. Try archiving them again."));
        QVERIFY(lost.fixture.logLines().contains("[archive] created Archive for A but cannot find it back"));
        QCOMPARE(lost.listedKeys(), QStringList { c.id() });
    }

    // Junk: the keyword patch for every message first, then the move; an account without a Junk
    // mailbox keeps its messages and says so; a mailbox named Spam counts.
    void junkAndNotJunk()
    {
        QList<Mailbox> spam = without("jk");
        spam << mailbox("sp", "Spam");
        ActionsBench bench({ without("jk"), spam });
        MailModel &model = *bench.model;
        const MessageItem a = bench.put(0, mail("a", { inbox }));
        const MessageItem b = bench.put(1, mail("b", { inbox }));
        bench.show({ a, b });
        run(model.markJunk({ a.id(), b.id() }));
        QCOMPARE(describe(bench.servers[0]->callsOf("setKeywords")[0].patch),
            (QStringList { "keywords/$junk=true", "keywords/$notjunk=null" }));
        QCOMPARE(bench.servers[0]->callsOf("setKeywords").size(), 1);
        QCOMPARE(model.errorMessage(), std::optional<QString>("A has no Junk mailbox."));
        QCOMPARE(bench.servers[1]->idsIn("sp"), QStringList { "b" });
        QCOMPARE(bench.listedKeys(), QStringList { a.id() });

        model.setSelection(SidebarSelection::mailbox(bench.ref(1, "sp")));
        settleList(model);
        const MessageItem back = bench.put(1, mail("back", { "sp" }, { Keyword::junk }));
        bench.show({ back });
        run(model.markNotJunk({ back.id() }));
        QCOMPARE(bench.servers[1]->stored("back")->keywords, std::optional<JMAPSet>(JMAPSet { { "$notjunk", true } }));
        QCOMPARE(bench.servers[1]->stored("back")->mailboxIds, std::optional<JMAPSet>(JMAPSet { { "in", true } }));

        // Opened from a body kept since it was read in the Inbox, the message still names the Inbox;
        // its row says where it is, and it leaves Spam.
        const MessageItem read = bench.put(1, mail("read", { "sp" }, { Keyword::junk }));
        bench.show({ read });
        MessageItem keptBody = read;
        keptBody.email.mailboxIds = JMAPSet { { inbox, true } };
        model.setOpenedMessage(keptBody);
        run(model.markNotJunk({ read.id() }));
        QCOMPARE(bench.servers[1]->stored("read")->mailboxIds, std::optional<JMAPSet>(JMAPSet { { "in", true } }));
        QVERIFY(bench.listedKeys().isEmpty());
    }

    // Delete moves into the account's Trash (found by role or by name) and selects the next message.
    void deleteMovesToTrash()
    {
        QList<Mailbox> deletedItems = without(trash);
        deletedItems << mailbox("di", "Deleted Items");
        ActionsBench bench({ deletedItems });
        MailModel &model = *bench.model;
        const MessageItem one = bench.put(0, mail("one", { inbox }));
        const MessageItem two = bench.put(0, mail("two", { inbox }));
        bench.show({ one, two });
        model.setSelectedMessageIds({ one.id() });
        run(model.deleteMessages({ one.id() }));
        QCOMPARE(bench.servers[0]->idsIn("di"), QStringList { "one" });
        QVERIFY(bench.servers[0]->callsOf("destroy").isEmpty());
        QCOMPARE(model.selectedMessageIds(), QSet<QString> { two.id() });
        QCOMPARE(model.openedMessage()->id(), two.id());

        // With the setting "archive" the destination is the Archive mailbox, never one of role "all".
        bench.fixture.preferences.setDiscardDestination(DiscardDestination::archive);
        run(model.deleteMessages({ two.id() }));
        QCOMPARE(bench.servers[0]->idsIn(archiveBox), QStringList { "two" });

        QList<Mailbox> allOnly = without(archiveBox);
        allOnly << mailbox("every", "All Mail", QStringLiteral("all"));
        ActionsBench noArchive({ allOnly });
        noArchive.fixture.preferences.setDiscardDestination(DiscardDestination::archive);
        const MessageItem kept = noArchive.put(0, mail("kept", { inbox }));
        noArchive.show({ kept });
        run(noArchive.model->deleteMessages({ kept.id() }));
        QVERIFY(noArchive.servers[0]->calls.isEmpty());
        QCOMPARE(noArchive.listedKeys(), QStringList { kept.id() });
        QCOMPARE(noArchive.model->errorMessage(), std::optional<QString>("A has no Archive mailbox."));
    }

    // Destroyed for good only from the account's own Trash, shown: no patch, cache rows dropped. The
    // opened message of another account, whose Trash has the same id, is moved, not destroyed.
    void deleteInOwnTrashDestroys()
    {
        ActionsBench bench({ standardMailboxes(), standardMailboxes() });
        MailModel &model = *bench.model;
        const QString accountKey = uuidText(bench.id(0));
        const MessageItem t1 = bench.put(0, mail("t1", { trash }));
        const MessageItem t2 = bench.put(0, mail("t2", { trash }));
        const MessageItem other = bench.put(1, mail("other", { inbox }));
        run(model.store()->save(QList<Email> { t1.email, t2.email }, accountKey));
        model.setSelection(SidebarSelection::mailbox(bench.ref(0, trash)));
        settleList(model);
        bench.show({ t1, t2 });
        model.setOpenedMessage(other);

        run(model.deleteMessages({ t1.id(), other.id(), t2.id() }));
        QCOMPARE(bench.servers[0]->callsOf("destroy").size(), 1);
        QCOMPARE(bench.servers[0]->callsOf("destroy")[0].ids, (QStringList { "t1", "t2" }));
        QVERIFY(bench.servers[0]->callsOf("setKeywords").isEmpty());
        QVERIFY(run(model.store()->existingIds(accountKey, { "t1", "t2" })).isEmpty());
        QVERIFY(bench.servers[1]->callsOf("destroy").isEmpty());
        QCOMPARE(describe(bench.servers[1]->callsOf("setKeywords")[0].patch),
            (QStringList { "mailboxIds/in=null", "mailboxIds/tr=true" }));
        QVERIFY(bench.servers[1]->stored("other"));
        QVERIFY(bench.listedKeys().isEmpty());
        QVERIFY(!bench.fixture.logLines().filter("[patch] A:").size());
    }

    // Marks the server could not take for being out of reach wait and reach it, in the order made, once
    // it is back; rows listed meanwhile show them. A message changed on the server meanwhile in what its
    // marks touch, or gone from it, keeps the server's state; a change elsewhere on it does not count.
    void marksWhileAwayReachTheServerInOrder()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        RecordingBackend &server = *bench.servers[0];
        model.setSelection(SidebarSelection::mailbox(bench.ref(0, inbox)));
        settleList(model);
        QList<MessageItem> rows;
        for (const QString id : { "a", "b", "c", "d", "e" })
            rows << bench.put(0, mail(id, { inbox }));
        bench.show(rows);
        const auto key = [&](const QString &id) { return MessageItem(bench.id(0), mail(id, { inbox })).id(); };
        const auto away = std::make_exception_ptr(JMAPError::transport(QStringLiteral("Connection refused")));
        server.failures.insert(QStringLiteral("setKeywords"), away);
        server.failures.insert(QStringLiteral("envelopes"), away);

        run(model.markRead({ key("a") }, true));
        run(model.setFlag({ key("b") }, FlagColor::red));
        run(model.markRead({ key("a") }, false));
        run(model.markRead({ key("a"), key("c") }, true));
        run(model.setFlag({ key("d") }, FlagColor::red));
        run(model.markRead({ key("e") }, true));
        // Tried once: the marks behind it wait, and the account shows the server away.
        QCOMPARE(server.callsOf(QStringLiteral("setKeywords")).size(), 1);
        QCOMPARE(bench.account(0)->status().kind(), MailAccount::Status::Case::offline);
        QCOMPARE(bench.patchLines().filter(": refused — ").size(), 1);

        // Meanwhile another client flags c (its read mark still goes), flags d orange (the red flag
        // yields) and deletes e.
        for (Email &email : server.server) {
            if (email.id == u"c")
                email.keywords = JMAPSet { { Keyword::flagged, true } };
            if (email.id == u"d")
                email.keywords = JMAPSet { { Keyword::flagged, true }, { QStringLiteral("$mailflagbit0"), true } };
        }
        server.server.removeIf([](const Email &email) { return email.id == u"e"; });
        // A listing before the marks went (the server answers queries again) shows them all the same.
        const auto shown = [&](const QString &id) {
            for (const MessageItem &row : model.messages())
                if (row.email.id == id)
                    return row.email;
            return Email {};
        };
        model.reloadList();
        settleList(model);
        QVERIFY(shown("a").keywords && !shown("a").isUnread());
        QCOMPARE(shown("b").flagColor(), std::optional<FlagColor>(FlagColor::red));
        QVERIFY(!shown("c").isUnread());

        server.failures.clear();
        server.calls.clear();
        bench.account(0)->setStatus(MailAccount::Status::offline(QStringLiteral("away")));
        model.serverReached(bench.account(0));
        // The return alone sends them; a mark made after it goes behind them, so once it is on the server
        // nothing made before it still waits.
        QVERIFY(ModelFixture::waitFor([&] { return server.callsOf(QStringLiteral("setKeywords")).size() >= 4; }));
        run(model.markRead({ key("b") }, true));
        QStringList sent;
        for (const auto &call : server.callsOf(QStringLiteral("setKeywords")))
            sent << call.ids.join(u',') + QLatin1Char(' ') + describe(call.patch).first();
        QCOMPARE(sent,
            (QStringList { "a keywords/$seen=true", "b keywords/$flagged=true", "a keywords/$seen=null",
                "a,c keywords/$seen=true", "b keywords/$seen=true" }));
        QVERIFY(!server.stored("a")->isUnread());
        QCOMPARE(server.stored("b")->flagColor(), std::optional<FlagColor>(FlagColor::red));
        QVERIFY(!server.stored("c")->isUnread() && server.stored("c")->hasFlagMark());
        QCOMPARE(server.stored("d")->flagColor(), std::optional<FlagColor>(FlagColor::orange));
        // The message that yielded shows the server's colour at once, and the log says why.
        QCOMPARE(shown("d").flagColor(), std::optional<FlagColor>(FlagColor::orange));
        QCOMPARE(
            bench.patchLines().filter(": 2 message(s) changed on the server while away; their marks yield").size(), 1);
        // Nothing waits any more: a listing shows the server's state as it stands.
        model.reloadList();
        settleList(model);
        QVERIFY(!shown("a").isUnread());
        QCOMPARE(shown("d").flagColor(), std::optional<FlagColor>(FlagColor::orange));
    }

    // A mark the server refused for being out of reach goes once the server is back: found back by a
    // check for new mail (whose own steps run while the status says "syncing"), or reached again while
    // the mark was on its way and its attempt, made before the return, then fails (the send tries once
    // more, without waiting for another return).
    void waitingMarkGoesOnceTheServerIsBack_data()
    {
        QTest::addColumn<bool>("onItsWay");
        QTest::newRow("check for new mail") << false;
        QTest::newRow("reached while on its way") << true;
    }
    void waitingMarkGoesOnceTheServerIsBack()
    {
        QFETCH(bool, onItsWay);
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        RecordingBackend &server = *bench.servers[0];
        model.setSelection(SidebarSelection::mailbox(bench.ref(0, inbox)));
        settleList(model);
        bench.show({ bench.put(0, mail("a", { inbox })) });
        const QString a = MessageItem(bench.id(0), mail("a", { inbox })).id();
        server.failures.insert(QStringLiteral("setKeywords"),
            std::make_exception_ptr(JMAPError::transport(QStringLiteral("Connection refused"))));

        if (onItsWay) {
            bench.account(0)->setStatus(MailAccount::Status::offline(QStringLiteral("away")));
            server.keywordsGate.isOpen = false;
            QCoro::Task<> marking = model.markRead({ a }, true);
            QCOMPARE(server.callsOf(QStringLiteral("setKeywords")).size(), 1);
            server.failures.clear();
            model.serverReached(bench.account(0));
            server.keywordsGate.open();
            run(std::move(marking));
        } else {
            run(model.markRead({ a }, true));
            QCOMPARE(bench.account(0)->status().kind(), MailAccount::Status::Case::offline);
            server.failures.clear();
            run(model.refresh(bench.account(0)));
        }
        QVERIFY(ModelFixture::waitFor([&] { return !server.stored("a")->isUnread(); }));
        QCOMPARE(server.callsOf(QStringLiteral("setKeywords")).size(), 2);
        QCOMPARE(bench.patchLines().filter(": refused — Connection refused").size(), 1);
        QVERIFY(ModelFixture::waitFor(
            [&] { return bench.account(0)->status().kind() == MailAccount::Status::Case::online; }));
    }

    // A move the server could not take leaves the messages listed where they are, in the list and in
    // their mailbox maps.
    void refusedMoveLeavesMessagesWhereTheyAre()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        model.setSelection(SidebarSelection::mailbox(bench.ref(0, inbox)));
        settleList(model);
        const MessageItem a = bench.put(0, mail("a", { inbox }));
        const MessageItem b = bench.put(0, mail("b", { inbox }));
        bench.show({ a, b });
        bench.servers[0]->failures.insert(
            QStringLiteral("setKeywords"), std::make_exception_ptr(JMAPError::transport("Connection refused")));
        run(model.move({ a.id() }, bench.ref(0, archiveBox)));
        run(model.archive({ b.id() }));
        run(model.deleteMessages({ a.id() }));
        QCOMPARE(bench.listedKeys(), (QStringList { a.id(), b.id() }));
        for (const MessageItem &row : model.messages())
            QCOMPARE(row.email.mailboxIds, std::optional<JMAPSet>(JMAPSet { { inbox, true } }));
        QCOMPARE(bench.servers[0]->idsIn(inbox), (QStringList { "a", "b" }));
    }

    // A refused destroy shows the error and keeps the messages; the other account is still handled.
    // An account that never connected keeps its messages silently.
    void deleteFailuresAndUnconnected()
    {
        ActionsBench bench({ standardMailboxes(), standardMailboxes(), standardMailboxes() });
        MailModel &model = *bench.model;
        bench.account(2)->setJmapAccountId(std::nullopt);
        model.setSelection(SidebarSelection::mailbox(bench.ref(0, trash)));
        settleList(model);
        const MessageItem a = bench.put(0, mail("a", { trash }));
        const MessageItem b = bench.put(1, mail("b", { inbox }));
        const MessageItem c = bench.put(2, mail("c", { inbox }));
        bench.show({ a, b, c });
        bench.servers[0]->failures.insert("destroy", refusal("forbidden"));
        run(model.deleteMessages({ a.id(), b.id(), c.id() }));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Email/set failed: forbidden"));
        QCOMPARE(bench.servers[1]->idsIn(trash), QStringList { "b" });
        QVERIFY(bench.servers[2]->calls.isEmpty());
        QCOMPARE(bench.listedKeys(), (QStringList { a.id(), c.id() }));

        // No Trash at all: kept and said, never destroyed, in any view.
        ActionsBench bare({ without(trash), without(trash) });
        const MessageItem x = bare.put(0, mail("x", { inbox }));
        const MessageItem y = bare.put(1, mail("y", { inbox }));
        bare.show({ x, y });
        QCOMPARE(bare.model->selection(), std::optional(SidebarSelection::allMailboxes()));
        run(bare.model->deleteMessages({ x.id(), y.id() }));
        QVERIFY(bare.servers[0]->calls.isEmpty() && bare.servers[1]->calls.isEmpty());
        QCOMPARE(bare.listedKeys().size(), 2);
        QCOMPARE(bare.model->errorMessage(), std::optional<QString>("B has no Trash mailbox."));
    }
};

OSTREL_TEST_GUILESS_MAIN(MessageActionsTest)
#include "tst_messageactions.moc"
