// The IMAP back end against a scripted server, for what a real server will not do on demand: the
// exact commands of a query page and of moves without MOVE or UIDPLUS, listings with odd delimiters
// and failing STATUS, operations started together on two mailboxes, a link lost in the middle of a
// step, a COPY or CREATE whose answer never comes, search text sent as a literal, the keepalive and
// the back-off of failed reopens, and the IDLE watcher ending with the back end.

#include "IMAPTestSupport.h"
#include "RunTask.h"
#include "ScriptedServer.h"
#include "TestMain.h"
#include "core/MailLog.h"
#include "imap/IMAPBackend.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A small IMAP server: greets, signs in, selects (remembering the mailbox per link), and answers
// everything else OK unless `respond` takes the command. Commands are recorded without their tags,
// literals put back in their place.
class FakeIMAP {
public:
    using Responder = std::function<bool(ScriptedPeer &, const QByteArray &tag, const QByteArray &command)>;

    FakeIMAP()
    {
        server.onConnect = [this](ScriptedPeer &p) { p.sendLine("* OK [CAPABILITY " + capabilities + "] ready"); };
        server.onLine = [this](ScriptedPeer &p, const QByteArray &line) { handle(p, line); };
    }

    ScriptedServer server;
    QByteArray capabilities = "IMAP4rev1 IDLE MOVE UIDPLUS";
    Responder respond;
    QList<QByteArray> commands;
    QHash<ScriptedPeer *, QByteArray> selected;

    // Commands after sign-in (LOGIN, CAPABILITY and LOGOUT left out).
    QList<QByteArray> work() const
    {
        QList<QByteArray> list;
        for (const QByteArray &c : commands)
            if (!c.startsWith("LOGIN") && c != "CAPABILITY" && c != "LOGOUT")
                list << c;
        return list;
    }
    int count(const QByteArray &prefix) const
    {
        return int(
            std::count_if(commands.begin(), commands.end(), [&](const QByteArray &c) { return c.startsWith(prefix); }));
    }

    AccountCredentials account() const
    {
        AccountCredentials account;
        account.id = QUuid::fromString(QStringLiteral("{6f1c2b2e-0d7a-4f57-9d1b-2a3c4d5e6f70}"));
        account.username = QStringLiteral("alice");
        account.password = QStringLiteral("pw");
        account.imapHost = QStringLiteral("127.0.0.1");
        account.imapPort = server.port();
        account.imapSecurity = TLSSecurity::plaintext;
        return account;
    }

    static void fetchLine(ScriptedPeer &p, qint64 sequence, qint64 uid, const QByteArray &header)
    {
        p.sendLine("* " + QByteArray::number(sequence) + " FETCH (UID " + QByteArray::number(uid)
            + " FLAGS () BODY[HEADER] {" + QByteArray::number(header.size()) + "}");
        p.send(header);
        p.sendLine(")");
    }

private:
    void handle(ScriptedPeer &p, const QByteArray &line)
    {
        QByteArray full = line;
        if (!m_pending.isEmpty()) {
            full = m_pending + p.received.at(p.received.size() - 2) + line;
            m_pending.clear();
        }
        if (full.endsWith('}') && full.contains('{')) {
            m_pending = full;
            p.expectLiteral(full.mid(full.lastIndexOf('{') + 1).chopped(1).toLongLong());
            p.sendLine("+ go ahead");
            return;
        }
        if (full == "DONE") {
            p.sendLine(m_idleTag + " OK idle done");
            return;
        }
        const QByteArray tag = full.left(full.indexOf(' '));
        const QByteArray command = full.mid(tag.size() + 1);
        commands << command;
        if (command == "IDLE") {
            m_idleTag = tag;
            p.sendLine("+ idling");
            return;
        }
        if (respond && respond(p, tag, command))
            return;
        if (command == "CAPABILITY") {
            p.sendLine("* CAPABILITY " + capabilities);
        } else if (command == "LOGOUT") {
            p.sendLine("* BYE bye");
        } else if (command.startsWith("SELECT ") || command.startsWith("EXAMINE ")) {
            selected[&p] = command.mid(command.indexOf(' ') + 1);
            p.sendLine("* 3 EXISTS");
            p.sendLine("* OK [UIDVALIDITY 7] ok");
            p.sendLine("* OK [UIDNEXT 50] ok");
        }
        p.sendLine(tag + " OK done");
    }

    QByteArray m_pending;
    QByteArray m_idleTag;
};

// The UIDs of a set as the client writes it ("1:3,7").
QList<qint64> uidsOfSet(const QByteArray &set)
{
    QList<qint64> uids;
    for (const QByteArray &run : set.split(',')) {
        const qsizetype colon = run.indexOf(':');
        const qint64 first = run.left(colon < 0 ? run.size() : colon).toLongLong();
        const qint64 last = colon < 0 ? first : run.mid(colon + 1).toLongLong();
        for (qint64 uid = first; uid <= last; ++uid)
            uids << uid;
    }
    return uids;
}

// The whole message of a UID as the scripted server holds it.
QByteArray wholeMessage(qint64 uid)
{
    return "Subject: message " + QByteArray::number(uid) + "\r\n\r\nThe text of message " + QByteArray::number(uid)
        + ".\r\n";
}

void wholeMessageLine(ScriptedPeer &p, qint64 uid)
{
    const QByteArray message = wholeMessage(uid);
    p.sendLine("* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid)
        + " FLAGS (\\Seen) INTERNALDATE \"17-Jul-2026 02:44:25 +0000\" BODY[] {" + QByteArray::number(message.size())
        + "}");
    p.send(message);
    p.sendLine(")");
}

std::unique_ptr<IMAPBackend> backend(const FakeIMAP &fake, Clock &clock = Clock::system())
{
    return std::make_unique<IMAPBackend>(fake.account(), clock);
}

template <class A, class B> QCoro::Task<std::pair<A, B>> both(QCoro::Task<A> a, QCoro::Task<B> b)
{
    A first = co_await std::move(a);
    B second = co_await std::move(b);
    co_return std::pair { std::move(first), std::move(second) };
}

} // namespace

class IMAPBackendTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_logs;
    ManualClock m_clock; // outlives every back end, so their sleepers can end

private slots:
    void initTestCase() { MailLog::setDirectoryOverride(m_logs.path()); }

    void queryPagesNewestFirst()
    {
        FakeIMAP fake;
        fake.respond = [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command == "UID SEARCH ALL") {
                p.sendLine("* SEARCH 3 17 12 40");
            } else if (command.startsWith("UID FETCH")) {
                p.sendLine("* 1 FETCH (FLAGS (\\Seen))"); // news without a UID: no message
                FakeIMAP::fetchLine(p, 9, 99, "Subject: not asked for\r\n");
                FakeIMAP::fetchLine(p, 3, 12, "Subject: twelve\r\n");
                FakeIMAP::fetchLine(p, 4, 17, "Subject: seventeen\r\n");
            } else {
                return false;
            }
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        run(b->openSession()); // a second connect of the account signs in afresh
        QCOMPARE(fake.server.connections(), 2);
        const auto page = run(b->query(std::nullopt, 1, 2, false));
        QCOMPARE(page.total, 4);
        QCOMPARE(page.emails.size(), 2);
        QCOMPARE(page.emails[0].id, id("INBOX", 17));
        QCOMPARE(page.emails[0].subject, QStringLiteral("seventeen"));
        QCOMPARE(page.emails[1].id, id("INBOX", 12));

        const auto beyond = run(b->query(std::nullopt, 5, 2, true));
        QCOMPARE(beyond.total, 4);
        QVERIFY(beyond.emails.isEmpty());
        // Every query examines its mailbox anew; a page beyond the hits fetches nothing.
        QCOMPARE(fake.work(),
            (QList<QByteArray> { "EXAMINE \"INBOX\"", "UID SEARCH ALL",
                "UID FETCH 12,17 (UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])",
                "EXAMINE \"INBOX\"", "UID SEARCH ALL" }));
    }

    void querySortsByArrivalWhereOffered()
    {
        FakeIMAP fake;
        fake.capabilities = "IMAP4rev1 IDLE MOVE UIDPLUS SORT";
        fake.respond = [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command == "UID SORT (ARRIVAL) UTF-8 ALL") {
                p.sendLine("* SORT 17 3 40 12"); // UIDs against their arrival, as after a migration
            } else if (command.startsWith("UID FETCH")) {
                FakeIMAP::fetchLine(p, 4, 40, "Subject: forty\r\n");
                FakeIMAP::fetchLine(p, 3, 12, "Subject: twelve\r\n");
            } else {
                return false;
            }
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        const auto page = run(b->query(MailFilter::inMailbox(QStringLiteral("INBOX")), 0, 2, false));
        QCOMPARE(page.total, 4);
        QCOMPARE(page.emails.size(), 2);
        QCOMPARE(page.emails[0].subject, QStringLiteral("twelve"));
        QCOMPARE(page.emails[1].subject, QStringLiteral("forty"));
        QCOMPARE(fake.work().mid(1),
            (QList<QByteArray> { "UID SORT (ARRIVAL) UTF-8 ALL",
                "UID FETCH 12,40 (UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])" }));

        // The unfiltered answer names every message up to UIDNEXT (50): a held message it leaves out
        // is gone, whatever page it would stand on; one with a later UID came after the answer.
        QVERIFY(page.isGone);
        QVERIFY(page.isGone(id("INBOX", 5)));
        QVERIFY(page.isGone(id("INBOX", 49)));
        QVERIFY(!page.isGone(id("INBOX", 3))); // on the server, on a later page
        QVERIFY(!page.isGone(id("INBOX", 50)));
        QVERIFY(!page.isGone(id("Archive", 5)));
        QVERIFY(!page.isGone(QStringLiteral("5")));
        // A filtered answer covers only its matches.
        QVERIFY(!run(b->query(MailFilter::and_({ MailFilter::inMailbox(QStringLiteral("INBOX")),
                                  MailFilter::hasKeyword(QStringLiteral("$seen")) }),
                         0, 2, false))
                     .isGone);
    }

    void attachmentConditionReadsTheStructure()
    {
        FakeIMAP fake;
        const QByteArray text = R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1))";
        const QByteArray file = R"(("APPLICATION" "PDF" NIL NIL NIL "BASE64" 8))";
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command == "UID SEARCH UNSEEN") {
                p.sendLine("* SEARCH 3 5 8 9");
            } else if (command.endsWith("(UID BODYSTRUCTURE)")) {
                for (const QByteArray &run : command.split(' ').at(2).split(',')) {
                    const QList<QByteArray> ends = run.split(':');
                    for (qint64 uid = ends.first().toLongLong(); uid <= ends.last().toLongLong(); ++uid)
                        p.sendLine("* 1 FETCH (UID " + QByteArray::number(uid) + " BODYSTRUCTURE ("
                            + (uid % 2 ? text + file : text + text) + " \"MIXED\"))");
                }
            } else if (command.startsWith("UID FETCH")) {
                FakeIMAP::fetchLine(p, 1, 9, "Subject: nine\r\n");
                FakeIMAP::fetchLine(p, 2, 5, "Subject: five\r\n");
            } else {
                return false;
            }
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        const MailFilter withFiles = MailFilter::and_(
            { MailFilter::and_(
                  { MailFilter::inMailbox(QStringLiteral("INBOX")), MailFilter::notKeyword(QStringLiteral("$seen")) }),
                MailFilter::hasAttachment(true) });
        const auto page = run(b->query(withFiles, 0, 60, false));
        QCOMPARE(page.total, 3); // 3, 5 and 9 carry a file; 8 does not
        QCOMPARE(page.emails.size(), 2); // the server's answer left 3 out
        QCOMPARE(page.emails[0].subject, QStringLiteral("nine"));
        QVERIFY(!page.isGone);
        QCOMPARE(fake.count("UID FETCH 3,5,8:9 (UID BODYSTRUCTURE)"), 1);
        // The structure of a UID is read once while the mailbox keeps its UIDVALIDITY.
        run(b->query(withFiles, 0, 60, false));
        QCOMPARE(fake.count("UID FETCH 3,5,8:9 (UID BODYSTRUCTURE)"), 1);
        QCOMPARE(fake.count("UID FETCH 3,5,9 (UID FLAGS"), 2);
    }

    // Servers send news of their own (EXISTS, EXPUNGE, a flag change by another client as FETCH)
    // inside any reply and between replies; the client reads it with whatever command comes next.
    void unsolicitedNewsInsideAndBetweenReplies()
    {
        FakeIMAP fake;
        QByteArray whole = "Subject: whole\r\nContent-Type: text/plain\r\n\r\nThe body.\r\n";
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command == "UID SEARCH ALL") {
                p.sendLine("* 5 FETCH (FLAGS (\\Seen))");
                p.sendLine("* SEARCH 3 12 17");
                p.sendLine("* 41 EXISTS");
            } else if (command.startsWith("UID FETCH 3,12,17 ")) {
                p.sendLine("* 2 FETCH (UID 12 FLAGS (\\Flagged))");
                FakeIMAP::fetchLine(p, 2, 12, "Subject: twelve\r\n");
                p.sendLine("* 9 EXPUNGE");
                p.sendLine("* 7 FETCH (UID 99 FLAGS (\\Seen))");
                FakeIMAP::fetchLine(p, 3, 17, "Subject: seventeen\r\n");
                p.sendLine("* 3 FETCH (UID 17 FLAGS (\\Seen \\Answered))");
                p.sendLine("* 1 FETCH (UID 3 FLAGS ())"); // UID 3's answer never comes
                p.sendLine(tag + " OK done");
                // News between replies: read with the next command.
                p.sendLine("* 3 FETCH (UID 17 FLAGS (\\Deleted))");
                p.sendLine("* 42 EXISTS");
                return true;
            } else if (command == "UID FETCH 17 (UID FLAGS INTERNALDATE BODY.PEEK[])") {
                p.sendLine("* 2 EXPUNGE");
                p.sendLine("* 2 FETCH (UID 17 FLAGS (\\Seen) BODY[] {" + QByteArray::number(whole.size()) + "}");
                p.send(whole);
                p.sendLine(")");
                p.sendLine("* 2 FETCH (UID 17 FLAGS (\\Seen \\Flagged))");
            } else {
                return false;
            }
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        const auto page = run(b->query(std::nullopt, 0, 10, false));
        QCOMPARE(page.total, 3);
        QCOMPARE(page.emails.size(), 2);
        QCOMPARE(page.emails[0].subject, QStringLiteral("seventeen"));
        QCOMPARE(page.emails[0].keywords, (JMAPSet { { "$seen", true }, { "$answered", true } }));
        QCOMPARE(page.emails[1].subject, QStringLiteral("twelve"));
        QCOMPARE(page.emails[1].keywords, JMAPSet {});

        const QList<Email> bodies = run(b->bodies({ id("INBOX", 17) }, 1000));
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies[0].subject, QStringLiteral("whole"));
        QVERIFY(bodies[0].bodyValues && !bodies[0].bodyValues->isEmpty());
        QCOMPARE(bodies[0].keywords, (JMAPSet { { "$seen", true }, { "$flagged", true } }));
    }

    void listingWithDotsAndFailingStatus()
    {
        FakeIMAP fake;
        fake.respond = [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command == "LIST \"\" \"*\"") {
                p.sendLine("* LIST (\\HasChildren) \".\" INBOX");
                p.sendLine("* LIST (\\Sent) \".\" \"INBOX.Sent\"");
                p.sendLine("* LIST (\\Noselect) \".\" \"Lists\"");
                p.sendLine("* LIST (\\NoInferiors) \".\" \"Lists.Entw&APw-rfe\"");
                p.sendLine("* LIST () NIL \"Flat/Name\"");
                p.sendLine("* LIST () \"/\" \"Inbox&AAE-17\""); // U+0001 would cut the ids of its messages
            } else if (command.startsWith("STATUS \"INBOX\"")) {
                p.sendLine("* STATUS INBOX (MESSAGES 5 UNSEEN 2)");
            } else if (command.startsWith("STATUS \"INBOX.Sent\"")) {
                p.sendLine("* STATUS INBOX.Sent (MESSAGES 4)");
            } else if (command.startsWith("STATUS \"Lists.")) {
                p.sendLine(tag + " NO Mailbox is busy");
                return true;
            } else {
                return false;
            }
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        const QList<Mailbox> list = run(b->listMailboxes());
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[0].name, QStringLiteral("Inbox"));
        QCOMPARE(list[0].role, QStringLiteral("inbox"));
        QCOMPARE(list[0].myRights->mayDelete, false);
        QCOMPARE(list[0].totalEmails, 5);
        QCOMPARE(list[0].unreadEmails, 2);
        QCOMPARE(list[1].id, QStringLiteral("INBOX.Sent"));
        QCOMPARE(list[1].name, QStringLiteral("Sent"));
        QCOMPARE(list[1].parentId, QStringLiteral("INBOX"));
        QCOMPARE(list[1].role, QStringLiteral("sent"));
        QCOMPARE(list[1].unreadEmails, 0); // UNSEEN left out counts 0
        QCOMPARE(list[2].id, QStringLiteral("Lists.Entwürfe"));
        QCOMPARE(list[2].parentId, QStringLiteral("Lists")); // the \Noselect container is not listed
        QCOMPARE(list[2].myRights->mayCreateChild, false);
        QCOMPARE(list[2].myRights->mayRename, true);
        QVERIFY(!list[2].totalEmails); // a failed STATUS leaves the counts out
        QCOMPARE(list[3].name, QStringLiteral("Name")); // NIL delimiter reads as "/"
        QCOMPARE(list[3].parentId, QStringLiteral("Flat"));
        QCOMPARE(b->mailboxesByRole().value("sent"), QStringLiteral("INBOX.Sent"));
        QCOMPARE(b->session().separator(), QStringLiteral("."));

        run(b->createMailbox(QStringLiteral("Reports"), QStringLiteral("Work")));
        run(b->renameMailbox(QStringLiteral("Work.Old"), QStringLiteral("New")));
        run(b->renameMailbox(QStringLiteral("Top"), QStringLiteral("Other")));
        QCOMPARE(fake.work().mid(fake.work().size() - 3),
            (QList<QByteArray> {
                "CREATE \"Work.Reports\"", "RENAME \"Work.Old\" \"Work.New\"", "RENAME \"Top\" \"Other\"" }));
    }

    void twoMailboxesAtOnceKeepTheirMessages()
    {
        FakeIMAP fake;
        bool deferred = false;
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command.startsWith("EXAMINE \"INBOX\"") && !deferred) {
                // Answer late, so that the other operation could slip its EXAMINE in if it were let.
                deferred = true;
                fake.selected[&p] = "\"INBOX\"";
                QTimer::singleShot(0, p.socket, [&p, tag] { p.sendLine(tag + " OK [READ-ONLY] done"); });
                return true;
            }
            if (!command.startsWith("UID FETCH"))
                return false;
            const QByteArray mailbox = fake.selected.value(&p);
            const QList<QByteArray> uids = command.split(' ').at(2).split(',');
            for (const QByteArray &uid : uids)
                FakeIMAP::fetchLine(p, 1, uid.toLongLong(), "Subject: " + mailbox + "\r\n");
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        auto first = b->envelopes({ id("INBOX", 1), id("INBOX", 3) });
        auto second = b->envelopes({ id("Archive", 5) });
        const auto [inbox, archive] = run(both(std::move(first), std::move(second)));
        QCOMPARE(inbox.size(), 2);
        QCOMPARE(archive.size(), 1);
        for (const Email &email : inbox + archive)
            QCOMPARE(QStringLiteral("\"") + email.mailboxIds->firstKey() + QStringLiteral("\""), *email.subject);
        QCOMPARE(fake.work(),
            (QList<QByteArray> { "EXAMINE \"INBOX\"",
                "UID FETCH 1,3 (UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])",
                "EXAMINE \"Archive\"",
                "UID FETCH 5 (UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])" }));
    }

    // Whole messages come one command per mailbox, each mailbox examined once. A link lost in the middle
    // of an answer repeats the command once on a new link, and no message is taken from the cut answer;
    // a refused command is split until the message the server will not give is found, and only that
    // one is left out. A message the server does not have is left out too.
    void bodiesOneCommandPerMailbox_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("none") << "none";
        QTest::newRow("link lost mid-answer") << "cut";
        QTest::newRow("one message refused") << "refused";
    }
    void bodiesOneCommandPerMailbox()
    {
        QFETCH(QString, trouble);
        FakeIMAP fake;
        int fetches = 0;
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (!command.startsWith("UID FETCH"))
                return false;
            const QList<qint64> uids = uidsOfSet(command.split(' ').at(2));
            ++fetches;
            if (trouble == u"refused" && uids.contains(2)) {
                p.sendLine(tag + " NO [SERVERBUG] Internal error occurred.");
                return true;
            }
            for (const qint64 uid : uids) {
                if (uid == 9)
                    continue; // expunged meanwhile
                if (trouble == u"cut" && fetches == 1 && uid == 3) {
                    // Half the literal, then the link drops.
                    p.send("* 3 FETCH (UID 3 BODY[] {" + QByteArray::number(wholeMessage(3).size()) + "}\r\n"
                        + wholeMessage(3).left(10));
                    p.close();
                    return true;
                }
                wholeMessageLine(p, uid);
            }
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        const QList<Email> emails = run(
            b->bodies({ id("INBOX", 1), id("INBOX", 2), id("INBOX", 3), id("Archive", 7), id("INBOX", 5), id("INBOX", 9) },
                262144));
        QStringList got;
        for (const Email &email : emails) {
            got << email.id;
            const qint64 uid = email.id.section(one, 1).toLongLong();
            QCOMPARE(email.subject, QStringLiteral("message %1").arg(uid));
            QVERIFY(email.bodyValues && !email.bodyValues->isEmpty());
            QCOMPARE(email.bodyValues->first().value.trimmed(), QStringLiteral("The text of message %1.").arg(uid));
        }
        got.sort();
        QStringList expected { id("Archive", 7), id("INBOX", 1), id("INBOX", 3), id("INBOX", 5) };
        if (trouble != u"refused")
            expected.insert(2, id("INBOX", 2));
        QCOMPARE(got, expected);
        const QByteArray items = " (UID FLAGS INTERNALDATE BODY.PEEK[])";
        if (trouble == u"none") {
            QCOMPARE(fake.work(),
                (QList<QByteArray> { "EXAMINE \"INBOX\"", "UID FETCH 1:3,5,9" + items, "EXAMINE \"Archive\"",
                    "UID FETCH 7" + items }));
        } else if (trouble == u"cut") {
            QCOMPARE(fake.server.connections(), 2);
            QCOMPARE(fake.count("UID FETCH 1:3,5,9"), 2);
            QCOMPARE(fake.count("EXAMINE \"INBOX\""), 2);
        } else {
            // 1:3,5,9 refused; 1:2 refused, 1 given, 2 refused; 3,5,9 given; 7 given.
            QCOMPARE(fake.count("UID FETCH"), 6);
            QCOMPARE(fake.count("EXAMINE"), 2);
            QCOMPARE(fake.server.connections(), 1);
            // Asked for alone, the refused message is an error as before.
            const auto error = errorOf<IMAPError>(b->bodies({ id("INBOX", 2) }, 262144));
            QVERIFY(error);
            QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        }
    }

    // A long answer is read message by message as it arrives: a message cut between two reads comes
    // out whole, and when the link drops in the middle of the answer, the repeat on the new link
    // answers in full with nothing of the broken run kept, and hands every message on again.
    void envelopesReadAsTheyArrive()
    {
        FakeIMAP fake;
        int fetches = 0;
        const QByteArray twelve = "Subject: twelve\r\nFrom: Ann <ann@example.com>\r\n\r\n";
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (!command.startsWith("UID FETCH 12:14 "))
                return false;
            ++fetches;
            p.sendLine("* 1 FETCH (UID 12 FLAGS (\\Seen) BODY[HEADER] {" + QByteArray::number(twelve.size()) + "}");
            p.send(twelve.left(20));
            p.socket->flush();
            QTimer::singleShot(50, p.socket, [&p, tag, twelve, first = fetches == 1] {
                p.send(twelve.mid(20));
                p.sendLine(")");
                if (first) {
                    p.socket->flush();
                    p.close();
                    return;
                }
                FakeIMAP::fetchLine(p, 2, 13, "Subject: thirteen\r\n");
                p.sendLine("* 3 FETCH (UID 14 RFC822.SIZE 999 BODY[HEADER] {19}");
                p.send("Subject: fourteen\r\n");
                p.sendLine(")");
                p.sendLine(tag + " OK done");
            });
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        // Handed on as they come as well: every message of the result, as the result holds it.
        QHash<QString, Email> handedOn;
        const QStringList wanted { id("INBOX", 12), id("INBOX", 13), id("INBOX", 14) };
        const QList<Email> emails = run(b->streamEnvelopes(wanted, [&](const QList<Email> &batch) {
            for (const Email &email : batch)
                handedOn.insert(email.id, email);
        }));
        QCOMPARE(handedOn.size(), emails.size());
        for (const Email &email : emails)
            QCOMPARE(handedOn.value(email.id), email);
        QCOMPARE(fetches, 2);
        QStringList got;
        for (const Email &email : emails)
            got << email.id.section(QChar(1), 1) + ' ' + email.subject.value_or(QString());
        QCOMPARE(got, (QStringList { "12 twelve", "13 thirteen", "14 fourteen" }));
        QCOMPARE(emails[0].from->first().email, QStringLiteral("ann@example.com"));
        QCOMPARE(emails[0].keywords, (JMAPSet { { "$seen", true } }));
        QCOMPARE(emails[2].size, 999);
    }

    void lostLinkRepeatsTheStepOnce_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("bye");
        QTest::newRow("closed once: repeated") << 1 << false;
        QTest::newRow("closed twice: given up") << 2 << false;
        QTest::newRow("BYE once: repeated") << 1 << true;
    }
    void lostLinkRepeatsTheStepOnce()
    {
        QFETCH(int, failures);
        QFETCH(bool, bye);
        FakeIMAP fake;
        int searches = 0;
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command != "UID SEARCH ALL")
                return false;
            if (++searches <= failures) {
                if (bye) // a server shutting down says so before it hangs up
                    p.sendLine("* BYE Server shutting down.");
                else
                    p.close();
                return true;
            }
            p.sendLine("* SEARCH 1");
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        const auto error = errorOf<IMAPError>(b->allIds(QStringLiteral("INBOX"), 10));
        QCOMPARE(fake.server.connections(), 2); // one reopen, whatever happens
        QCOMPARE(searches, 2);
        QCOMPARE(fake.count("EXAMINE"), 2); // the repeat selects again on the new link
        if (failures == 1) {
            QVERIFY(!error);
        } else {
            QVERIFY(error);
            QVERIFY(error->isTransient());
        }
    }

    void operationsLosingTheLinkTogetherShareOneReopen()
    {
        FakeIMAP fake;
        bool closed = false;
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command != "UID SEARCH ALL")
                return false;
            if (!closed) {
                closed = true;
                p.close();
                return true;
            }
            p.sendLine("* SEARCH 1 2");
            p.sendLine(tag + " OK done");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        auto first = b->allIds(QStringLiteral("INBOX"), 10);
        auto second = b->allIds(QStringLiteral("Archive"), 10);
        const auto [a, z] = run(both(std::move(first), std::move(second)));
        QCOMPARE(a, (QStringList { id("INBOX", 2), id("INBOX", 1) }));
        QCOMPARE(z, (QStringList { id("Archive", 2), id("Archive", 1) }));
        QCOMPARE(fake.server.connections(), 2); // one LOGOUT, one connect, one LOGIN for both
        QCOMPARE(fake.count("LOGIN"), 2);
    }

    void refusalIsNeitherRetriedNorReopened()
    {
        FakeIMAP fake;
        fake.respond = [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (!command.startsWith("DELETE"))
                return false;
            p.sendLine(tag + " NO [NONEXISTENT] Mailbox doesn't exist");
            return true;
        };
        auto b = backend(fake);
        run(b->openSession());
        const auto error = errorOf<IMAPError>(b->deleteMailbox(QStringLiteral("Gone"), false));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(), QStringLiteral("[NONEXISTENT] Mailbox doesn't exist"));
        QCOMPARE(fake.server.connections(), 1);
        QCOMPARE(fake.count("DELETE"), 1);
    }

    void createWhoseAnswerWasLostIsCheckedNotResent()
    {
        FakeIMAP fake;
        bool created = false;
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command.startsWith("CREATE")) {
                created = true;
                p.close(); // done on the server, but the answer is lost
                return true;
            }
            if (command == "LIST \"\" \"Work/Reports\"") {
                if (created)
                    p.sendLine("* LIST () \"/\" Work/Reports");
                p.sendLine(tag + " OK done");
                return true;
            }
            return false;
        };
        auto b = backend(fake);
        run(b->openSession());
        run(b->createMailbox(QStringLiteral("Reports"), QStringLiteral("Work")));
        QCOMPARE(fake.count("CREATE"), 1);
        QCOMPARE(fake.server.connections(), 2);
    }

    void timedOutCopyIsNotResentNorItsLateReplyTaken()
    {
        FakeIMAP fake;
        fake.capabilities = "IMAP4rev1";
        QByteArray copyTag;
        ScriptedPeer *copyPeer = nullptr;
        fake.respond = [&](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (!command.startsWith("UID COPY"))
                return false;
            copyTag = tag; // silence: the client gives up
            copyPeer = &p;
            return true;
        };
        auto b = backend(fake);
        b->session().setCommandTimeout(0.3);
        run(b->openSession());
        const auto error = errorOf<IMAPError>(b->move({ id("INBOX", 1) }, QStringLiteral("Archive")));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::timedOut);
        QCOMPARE(fake.server.connections(), 2); // reopened, but the COPY was not sent again
        QVERIFY(copyPeer);
        copyPeer->sendLine(copyTag + " OK [COPYUID 7 1 9] Copy completed"); // far too late

        run(b->setKeywords({ id("INBOX", 1) }, Patch { { "keywords/$seen", true } }));
        QCOMPARE(fake.count("UID COPY"), 1);
        QCOMPARE(fake.count("UID STORE 1 +FLAGS.SILENT (\\Deleted)"), 0);
        QCOMPARE(fake.work().last(), QByteArray("UID STORE 1 +FLAGS.SILENT (\\Seen)"));
        QCOMPARE(fake.server.connections(), 2);
    }

    void searchTextTravelsAsALiteral()
    {
        FakeIMAP fake;
        auto b = backend(fake);
        run(b->openSession());
        run(b->query(MailFilter::and_({ MailFilter::text(QStringLiteral("Grüße")), MailFilter::hasKeyword("$seen") }),
            0, 10, false));
        QCOMPARE(fake.work().last(), QByteArray("UID SEARCH CHARSET UTF-8 TEXT {7}") + "Grüße" + " SEEN");
    }

    void movesAndDeletionByCapability_data()
    {
        QTest::addColumn<QByteArray>("capabilities");
        QTest::addColumn<QList<QByteArray>>("move");
        QTest::addColumn<QByteArray>("destroyEnd");
        const QByteArray copy = "UID COPY 3:4 \"Archive\"";
        const QByteArray deleted = "UID STORE 3:4 +FLAGS.SILENT (\\Deleted)";
        QTest::newRow("MOVE") << QByteArray("IMAP4rev1 MOVE UIDPLUS")
                              << QList<QByteArray> { "UID MOVE 3:4 \"Archive\"" } << QByteArray("UID EXPUNGE 7");
        QTest::newRow("UIDPLUS only") << QByteArray("IMAP4rev1 UIDPLUS")
                                      << QList<QByteArray> { copy, deleted, "UID EXPUNGE 3:4" }
                                      << QByteArray("UID EXPUNGE 7");
        QTest::newRow("neither") << QByteArray("IMAP4rev1") << QList<QByteArray> { copy, deleted, "EXPUNGE" }
                                 << QByteArray("EXPUNGE");
    }
    void movesAndDeletionByCapability()
    {
        QFETCH(QByteArray, capabilities);
        QFETCH(QList<QByteArray>, move);
        QFETCH(QByteArray, destroyEnd);
        FakeIMAP fake;
        fake.capabilities = capabilities;
        auto b = backend(fake);
        run(b->openSession());
        // Already in the target: no command for that message.
        run(b->setKeywords({ id("INBOX", 3), id("INBOX", 4), id("Archive", 1) },
            Patch { { "keywords/$junk", true }, { "mailboxIds/INBOX", JSON() }, { "mailboxIds/Archive", true } }));
        QList<QByteArray> expected { "SELECT \"INBOX\"", "UID STORE 3:4 +FLAGS.SILENT ($Junk)", "SELECT \"Archive\"",
            "UID STORE 1 +FLAGS.SILENT ($Junk)" };
        expected << "SELECT \"INBOX\"" << move;
        QCOMPARE(fake.work(), expected);

        const qsizetype before = fake.work().size();
        run(b->destroy({ id("Trash", 7) }));
        QCOMPARE(fake.work().mid(before),
            (QList<QByteArray> { "SELECT \"Trash\"", "UID STORE 7 +FLAGS.SILENT (\\Deleted)", destroyEnd }));

        run(b->setKeywords({ id("INBOX", 3) }, Patch { { "keywords/important", true } }));
        run(b->setKeywords({}, Patch { { "keywords/$seen", true } }));
        QCOMPARE(fake.work().size(), before + 3); // nothing to send for either
    }

    void keepaliveAndBackOff()
    {
        FakeIMAP fake;
        fake.respond = [&](ScriptedPeer &p, const QByteArray &, const QByteArray &command) {
            if (command != "NOOP" || fake.count("NOOP") < 2)
                return false;
            fake.server.close(); // the server goes away for good
            p.close();
            return true;
        };
        auto b = backend(fake, m_clock);
        const auto ticks = [this] { return m_clock.requestedSleeps().count(std::chrono::seconds(240)); };
        const qsizetype start = ticks();
        run(b->openSession());
        QVERIFY(b->isKeepaliveRunning());
        m_clock.advance(std::chrono::seconds(240));
        QTRY_COMPARE(fake.count("NOOP"), 1);
        // The loop sleeps again once the answer is in: the clock moves only after that, or the
        // next tick would be counted from the later time.
        QTRY_COMPARE(ticks(), start + 2);
        m_clock.advance(std::chrono::seconds(60));
        run(b->allIds(QStringLiteral("INBOX"), 1)); // activity: the next tick finds the link busy enough
        m_clock.advance(std::chrono::seconds(180));
        QTRY_COMPARE(ticks(), start + 3);
        QCOMPARE(fake.count("NOOP"), 1);
        m_clock.advance(std::chrono::seconds(240)); // quiet for 420 seconds: NOOP, and the link goes
        QTRY_COMPARE(fake.count("NOOP"), 2);
        QTRY_COMPARE(b->consecutiveFailures(), 1); // the reopen found nobody listening
        QTRY_COMPARE(ticks(), start + 4);
        m_clock.advance(std::chrono::seconds(240));
        QTRY_COMPARE(m_clock.requestedSleeps().last(), std::chrono::milliseconds(2000));
        m_clock.advance(std::chrono::seconds(2));
        QTRY_COMPARE(b->consecutiveFailures(), 2);
        // The account's push reaching the server ends the next pause at once (here the server is still
        // gone, so the attempt fails and counts as the first of a new run).
        m_clock.advance(std::chrono::seconds(240));
        QTRY_COMPARE(m_clock.requestedSleeps().last(), std::chrono::milliseconds(4000));
        b->serverAnswered();
        QTRY_COMPARE(b->consecutiveFailures(), 1);
        run(b->close());
        QVERIFY(!b->isKeepaliveRunning());
    }

    void watcherEndsWithTheBackEnd()
    {
        FakeIMAP fake;
        auto b = backend(fake);
        run(b->openSession());
        bool connected = false;
        b->startPush(
            QStringLiteral("INBOX"), [&](bool up) { connected = up; }, [](const IMAPPush::Change &) {});
        QTRY_COMPARE(fake.count("IDLE"), 1);
        QTRY_VERIFY(connected);
        run(b->close());
        QTRY_COMPARE(fake.server.closedByClient(), 2); // the back end's link and the watcher's

        auto replaced = backend(fake);
        replaced->startPush(
            QStringLiteral("INBOX"), [](bool) {}, [](const IMAPPush::Change &) {});
        QTRY_COMPARE(fake.count("IDLE"), 2);
        replaced.reset();
        QTRY_COMPARE(fake.server.closedByClient(), 3);
        QTest::qWait(0);
        QCOMPARE(fake.server.connections(), 3); // and nobody signs in again
    }
};

OSTREL_TEST_GUILESS_MAIN(IMAPBackendTest)
#include "tst_imapbackend.moc"
