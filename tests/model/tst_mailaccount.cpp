// The live account: its status texts, the mailbox lookups by id and role, the display order and tree,
// and which writes notify.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "jmap/JMAPError.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// "id:name[:role][:parent]" per entry.
QList<Mailbox> mailboxes(const QStringList &specs)
{
    QList<Mailbox> list;
    for (const QString &spec : specs) {
        // Empty parts are kept, which is what allows a parent without a role: "n:Sent Items::a"
        // splits into n, Sent Items, an empty role and the parent a. A name can't contain a colon,
        // and an entry needs at least an id and a name, because both are read with at().
        const QStringList parts = spec.split(QLatin1Char(':'));
        Mailbox m = mailbox(parts.at(0), parts.at(1));
        // An empty role part leaves the role as mailbox() made it, rather than setting it to an
        // empty string.
        if (parts.size() > 2 && !parts.at(2).isEmpty())
            m.role = parts.at(2);
        if (parts.size() > 3)
            m.parentId = parts.at(3);
        list << m;
    }
    return list;
}

// Builds the account from the list alone, so the lookups and the tree can be tested without a
// server.
std::shared_ptr<MailAccount> account(const QList<Mailbox> &list)
{
    return memoryAccount(jmapCredentials(QStringLiteral("ann")), list);
}

} // namespace

// The slots ending in _data fill the table for the slot of the same name, which then runs once for
// each row.
class MailAccountTest : public QObject {
    Q_OBJECT
private slots:
    void statusLabels()
    {
        using S = MailAccount::Status;
        QCOMPARE(S::idle().label(), QStringLiteral("Not Connected"));
        QCOMPARE(S::connecting().label(), QStringLiteral("Connecting…"));
        QCOMPARE(S::online().label(), QStringLiteral("Connected"));
        QCOMPARE(S::syncing().label(), QStringLiteral("Updating…"));
        // An empty reason falls back to "Offline"; any other reason becomes the label itself, as
        // the next line shows.
        QCOMPARE(S::offline(QString()).label(), QStringLiteral("Offline"));
        QCOMPARE(S::offline(QStringLiteral("Sign-in rejected")).label(), QStringLiteral("Sign-in rejected"));
        QVERIFY(S::connecting().isBusy() && S::syncing().isBusy());
        QVERIFY(!S::idle().isBusy() && !S::online().isBusy() && !S::offline(QString()).isBusy());
        // The reason takes part in the comparison, so going from one offline reason to another
        // counts as a change of status.
        QVERIFY(S::offline(QStringLiteral("a")) != S::offline(QStringLiteral("b")));
    }

    void newAccount()
    {
        // With no mailboxes there is no Inbox to find, and the unread count must then be 0. The
        // push object exists from the start, though nothing is connected yet.
        const auto fresh = account({});
        QCOMPARE(fresh->status().label(), QStringLiteral("Not Connected"));
        QCOMPARE(fresh->pushStatus(), QStringLiteral("not started"));
        QVERIFY(!fresh->pushConnected() && !fresh->jmapAccountId() && !fresh->session());
        QCOMPARE(fresh->unreadInbox(), 0);
        QVERIFY(fresh->push());
    }

    void mailboxByRole_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("found"); // empty: none
        // Spam is a known name for junk and comes first in the list, yet the mailbox that carries
        // the role wins. Names are consulted only when no role matches.
        QTest::newRow("role beats an earlier name") << QStringList { "s:Spam", "j:Bulk:junk" } << "junk"
                                                    << "j";
        // The role text "Inbox" doesn't equal "inbox", and "Box" is no name for it, so x fails
        // both ways. INBOX is then found by its name in spite of the case.
        QTest::newRow("role text is case-sensitive, name is not") << QStringList { "x:Box:Inbox", "i:INBOX" } << "inbox"
                                                                  << "i";
        // The nested Sent Items comes earlier in the list, so taking the first name that fits
        // would return n.
        QTest::newRow("top-level name beats a nested one")
            << QStringList { "a:Archive:archive", "n:Sent Items::a", "t:Sent Messages" } << "sent"
            << "t";
        QTest::newRow("only nested names: the first")
            << QStringList { "a:Archive", "n1:Sent::a", "n2:Sent Mail::a" } << "sent"
            << "n1";
        // "My Drafts" ends with the word and "Drafts/Old" begins with it; neither is the whole
        // name. The slash isn't treated as a separator between levels.
        QTest::newRow("whole name only") << QStringList { "d:My Drafts", "p:Drafts/Old" } << "drafts"
                                         << "";
        QTest::newRow("trash names") << QStringList { "b:Deleted Messages" } << "trash"
                                     << "b";
        QTest::newRow("junk e-mail") << QStringList { "b:Junk E-mail" } << "junk"
                                     << "b";
        QTest::newRow("archives") << QStringList { "b:Archives" } << "archive"
                                  << "b";
        // For this role and the three after it only the role text counts. An ordinary mailbox that
        // happens to be called All or Important must not be taken for the special one.
        QTest::newRow("all has no names") << QStringList { "a:All", "b:all" } << "all"
                                          << "";
        QTest::newRow("flagged has no names") << QStringList { "f:Flagged" } << "flagged"
                                              << "";
        QTest::newRow("important has no names") << QStringList { "f:Important" } << "important"
                                                << "";
        QTest::newRow("subscribed has no names") << QStringList { "f:Subscribed" } << "subscribed"
                                                 << "";
        QTest::newRow("no match") << QStringList { "a:Work" } << "inbox"
                                  << "";
    }
    void mailboxByRole()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, role);
        QFETCH(QString, found);
        const auto subject = account(mailboxes(list));
        // The optional from fromRawValue() is dereferenced unchecked, so the role column may hold
        // only texts that MailboxRole knows.
        const std::optional<Mailbox> result = subject->mailbox(*MailboxRole::fromRawValue(role));
        // No result is turned into an empty string, to match the empty "found" column.
        QCOMPARE(result ? result->id : QString(), found);
    }

    void mailboxById()
    {
        const auto subject = account(mailboxes({ "a:A", "b:B" }));
        // The explicit optional selects the lookup by id; the test above uses the overload that
        // takes a role. An absent id finds nothing, just like an unknown one.
        QCOMPARE(subject->mailbox(std::optional<QString>(QStringLiteral("b")))->name, QStringLiteral("B"));
        QVERIFY(!subject->mailbox(std::optional<QString>()));
        QVERIFY(!subject->mailbox(std::optional<QString>(QStringLiteral("c"))));
        QCOMPARE(subject->ref(QStringLiteral("a")), (MailboxRef { subject->id(), QStringLiteral("a") }));
    }

    void displayOrder_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("order");
        // The list is given nearly back to front, so leaving it unsorted would fail. "notes" isn't
        // one of the ranked roles: that mailbox goes with the rest and is placed by name, before
        // Zeta.
        QTest::newRow("every role, then the rest")
            << QStringList { "z:Zeta", "sub:S:subscribed", "imp:I:important", "all:A:all", "ar:Ar:archive", "t:T:trash",
                   "j:J:junk", "f:F:flagged", "s:Se:sent", "d:D:drafts", "i:In:inbox", "n:Notes:notes" }
            << QStringList { "i", "d", "s", "f", "j", "t", "ar", "all", "imp", "sub", "n", "z" };
        QTest::newRow("names ignore case") << QStringList { "b:beta", "a:Alpha" } << QStringList { "a", "b" };
        // Comparing by code point would give 3, 1, 2, since capitals come first. With case ignored
        // all three are equal, and a stable sort keeps 2, 1, 3.
        QTest::newRow("equal keys keep their order")
            << QStringList { "2:same", "1:Same", "3:SAME" } << QStringList { "2", "1", "3" };
    }
    void displayOrder()
    {
        QFETCH(QStringList, list);
        // sortMailboxes() sorts in place, hence the copy that isn't const.
        QList<Mailbox> sorted = mailboxes(list);
        MailAccount::sortMailboxes(sorted);
        QTEST(ids(sorted), "order");
    }

    void sortOrderBeatsName()
    {
        QList<Mailbox> list = mailboxes({ "a:Alpha", "b:beta" });
        // By name Alpha would come first; the lower sort order, 2 against 5, puts beta ahead.
        list[0].sortOrder = 5;
        list[1].sortOrder = 2;
        MailAccount::sortMailboxes(list);
        QCOMPARE(ids(list), (QStringList { "b", "a" }));
    }

    void tree()
    {
        // Orphan names a parent that isn't in the list. It must still be reachable, so
        // rootMailboxes() shows it at the top level, while children(std::nullopt) returns only
        // mailboxes that have no parent id at all.
        const auto subject
            = account(mailboxes({ "c2:Zed::p", "p:Parent", "c1:Alpha::p", "o:Orphan::gone", "i:In:inbox" }));
        QCOMPARE(ids(subject->rootMailboxes()), (QStringList { "i", "o", "p" }));
        QCOMPARE(ids(subject->children(std::nullopt)), (QStringList { "i", "p" }));
        // Children are sorted too: Zed comes first in the list but Alpha is returned first.
        QCOMPARE(ids(subject->children(QStringLiteral("p"))), (QStringList { "c1", "c2" }));
    }

    void unreadInbox()
    {
        // Neither mailbox has a role, so the Inbox is found by its name here.
        QList<Mailbox> list = mailboxes({ "x:Other", "i:Inbox" });
        QCOMPARE(account(list)->unreadInbox(), 0); // an Inbox without a count
        list[1].unreadEmails = 7;
        QCOMPARE(account(list)->unreadInbox(), 7);
    }

    void replaceClientSwitchesProtocol()
    {
        // Built directly instead of through account(), because this test needs an account that
        // starts with a JMAP client of its own.
        auto subject = std::make_shared<MailAccount>(jmapCredentials(QStringLiteral("ann")));
        QVERIFY(subject->client());
        subject->setJmapAccountId(QStringLiteral("A1"));
        subject->setMailboxes(mailboxes({ "i:Inbox" }));
        // The spy is created after the setup, so the two writes above don't appear among the
        // recorded signals.
        QSignalSpy spy(subject.get(), &MailAccount::changed);

        // Starting from a copy keeps the id and the name, so this is the same account with another
        // protocol.
        AccountCredentials imap = subject->credentials();
        imap.mailProtocol = MailProtocol::imap;
        imap.imapHost = QStringLiteral("imap.example.org");
        subject->replaceClient(imap);

        QVERIFY(!subject->client());
        QVERIFY(!subject->jmapAccountId());
        // The mailbox list survives the switch, while the JMAP client and the JMAP account id,
        // which mean nothing over IMAP, are dropped.
        QCOMPARE(subject->mailboxes().size(), 1);
        // A plain try block gives access to the error's case and text. If nothing is thrown, QFAIL
        // records the failure and leaves the test.
        try {
            subject->jmapClient();
            QFAIL("an IMAP account has no JMAP client");
        } catch (const JMAPError &error) {
            QCOMPARE(error.errorCase(), JMAPError::Case::notSupported);
            QCOMPARE(error.message(), QStringLiteral("ann connects over IMAP, which does not offer that."));
        }
        QList<MailAccount::Property> seen;
        for (const QList<QVariant> &call : spy)
            seen << call.at(0).value<MailAccount::Property>();
        // The order is checked as well as the set, and each property is announced once. Mailboxes
        // are absent because they didn't change.
        QCOMPARE(seen,
            (QList<MailAccount::Property> { MailAccount::Property::credentials, MailAccount::Property::backend,
                MailAccount::Property::session, MailAccount::Property::jmapAccountId }));
    }

    void equalWritesAreSilent()
    {
        const auto subject = account(mailboxes({ "i:Inbox" }));
        QSignalSpy spy(subject.get(), &MailAccount::changed);
        // This list is built anew, so silence here depends on comparing the mailboxes by value.
        subject->setMailboxes(mailboxes({ "i:Inbox" }));
        subject->setStatus(MailAccount::Status::idle());
        subject->setPushStatus(QStringLiteral("not started"));
        subject->setPushConnected(false);
        subject->setIdentities({});
        subject->setContacts({});
        subject->setCredentials(subject->credentials());
        subject->setJmapAccountId(std::nullopt);
        QCOMPARE(spy.size(), 0);
        // The back end and the session notify on every write.
        subject->setSession(nullptr);
        subject->setBackend(subject->backend());
        // The session was already null and the back end is the same one, yet both writes are
        // counted.
        QCOMPARE(spy.size(), 2);
        subject->setStatus(MailAccount::Status::offline(QString()));
        // Idle to offline is a real change. It shows that the spy still hears setStatus(), so the
        // silence above wasn't caused by a dead connection.
        QCOMPARE(spy.size(), 3);
    }
};

// As the class is defined in this .cpp file, its moc output must be included after it.
OSTREL_TEST_GUILESS_MAIN(MailAccountTest)
#include "tst_mailaccount.moc"
