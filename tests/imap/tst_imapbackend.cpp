// The IMAP back end against a scripted server, for what a real server will not do on demand: the
// exact commands of a query page and of moves without MOVE or UIDPLUS, listings with odd delimiters
// and failing STATUS, operations started together on two mailboxes, a link lost in the middle of a
// step, a COPY or CREATE whose answer never comes, search text sent as a literal, the keepalive and
// the back-off of failed reopens, and the IDLE watcher ending with the back end.

#include "RunTask.h"
#include "ScriptedServer.h"
#include "core/MailLog.h"
#include "imap/IMAPBackend.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QChar one(0x0001);

QString id(const QString &mailbox, qint64 uid)
{
    return mailbox + one + QString::number(uid);
}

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
                "UID FETCH 12,17 (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])", "EXAMINE \"INBOX\"",
                "UID SEARCH ALL" }));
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
                "UID FETCH 1,3 (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])", "EXAMINE \"Archive\"",
                "UID FETCH 5 (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])" }));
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

QTEST_GUILESS_MAIN(IMAPBackendTest)
#include "tst_imapbackend.moc"
