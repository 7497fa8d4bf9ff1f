// The IDLE watcher against a scripted server and a manual clock: change reports, the growing pause
// after failures, BYE while idling, renewal of IDLE on the same link, stop() and dropping the watcher.

#include "RunTask.h"
#include "ScriptedServer.h"
#include "TestMain.h"
#include "imap/IMAPPush.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// A small IMAP server: LOGIN, CAPABILITY (with IDLE when `idle`), SELECT, IDLE and DONE.
void script(ScriptedServer &server, bool idle = true)
{
    server.onConnect = [](ScriptedPeer &p) { p.sendLine("* OK ready"); };
    server.onLine = [idle](ScriptedPeer &p, const QByteArray &line) {
        if (line == "DONE") {
            p.sendLine(p.socket->property("idle").toByteArray() + " OK Idle completed.");
            return;
        }
        const QByteArray tag = line.left(line.indexOf(' '));
        const QByteArray command = line.mid(tag.size() + 1);
        if (command == "CAPABILITY")
            p.sendLine(idle ? "* CAPABILITY IMAP4rev1 IDLE" : "* CAPABILITY IMAP4rev1");
        if (command == "IDLE") {
            p.socket->setProperty("idle", tag);
            p.sendLine("+ idling");
            return;
        }
        if (command == "LOGOUT")
            p.sendLine("* BYE Logging out");
        p.sendLine(tag + " OK done");
    };
}

struct Watch {
    std::shared_ptr<IMAPPush> push;
    QList<IMAPPush::Change> changes;
    QList<bool> statuses;
};

std::unique_ptr<Watch> watch(const ScriptedServer &server, Clock &clock)
{
    auto w = std::make_unique<Watch>();
    w->push = IMAPPush::create({ QStringLiteral("127.0.0.1"), server.port(), TLSSecurity::plaintext },
        QStringLiteral("alice"), QStringLiteral("pw"), QString::fromUtf8("Entwürfe"), clock);
    Watch *raw = w.get();
    w->push->onChange([raw](const IMAPPush::Change &c) { raw->changes << c; });
    w->push->onStatus([raw](bool connected) { raw->statuses << connected; });
    return w;
}

bool idling(ScriptedServer &server)
{
    return server.connections() > 0
        && server.peer().received.contains(server.peer().socket->property("idle").toByteArray() + " IDLE");
}

} // namespace

class IMAPPushTest : public QObject {
    Q_OBJECT
private slots:
    void reportsChanges()
    {
        ScriptedServer server;
        script(server);
        ManualClock clock;
        auto w = watch(server, clock);
        w->push->start();
        w->push->start(); // one loop only
        QTRY_VERIFY(idling(server));
        QCOMPARE(w->statuses, QList<bool> { true });
        QVERIFY(server.peer().received.contains("m0004 SELECT \"Entw&APw-rfe\""));
        server.peer().sendLine("* 23 EXISTS");
        server.peer().sendLine("* OK Still here");
        server.peer().sendLine("* 1 EXPUNGE");
        QTRY_COMPARE(w->changes.size(), 2);
        const QString mailbox = QString::fromUtf8("Entwürfe");
        QCOMPARE(w->changes[0], (IMAPPush::Change { mailbox, 23 }));
        QCOMPARE(w->changes[1], (IMAPPush::Change { mailbox, std::nullopt }));
        QCOMPARE(server.connections(), 1);

        w->push->stop(); // closes the link at once; reported once, and no pause follows
        QTRY_COMPARE(w->statuses, (QList<bool> { true, false }));
        QTest::qWait(50);
        QCOMPARE(clock.pendingSleeps(), 0);
        QCOMPARE(server.connections(), 1);
    }

    void serverWithoutIdleIsRetriedWithAGrowingPause()
    {
        ScriptedServer server;
        script(server, false);
        ManualClock clock;
        auto w = watch(server, clock);
        w->push->start();
        // Each failed attempt asks for one pause, and waking from it starts the next attempt: wait for
        // each request itself, since the moment between two pauses can pass between two polls.
        for (int attempt = 1; attempt <= 7; ++attempt) {
            QTRY_COMPARE(int(clock.requestedSleeps().size()), attempt);
            QCOMPARE(clock.pendingSleeps(), 1);
            QCOMPARE(server.connections(), attempt);
            clock.advance(clock.requestedSleeps().last());
        }
        QTRY_COMPARE(int(clock.requestedSleeps().size()), 8);
        QCOMPARE(server.connections(), 8);
        QCOMPARE(
            clock.requestedSleeps(), (QList<std::chrono::milliseconds> { 4s, 8s, 16s, 32s, 64s, 120s, 120s, 120s }));
        QVERIFY(std::all_of(w->statuses.begin(), w->statuses.end(), [](bool s) { return !s; }));
        w->push->stop();
    }

    void byeWhileIdlingReconnectsAfterThePause()
    {
        ScriptedServer server;
        script(server);
        ManualClock clock;
        auto w = watch(server, clock);
        w->push->start();
        QTRY_VERIFY(idling(server));
        server.peer().sendLine("* BYE Server shutting down");
        QTRY_COMPARE(clock.pendingSleeps(), 1);
        QCOMPARE(w->statuses, (QList<bool> { true, false }));
        QCOMPARE(clock.requestedSleeps(), QList<std::chrono::milliseconds> { 4s });
        clock.advance(4s);
        QTRY_COMPARE(server.connections(), 2);
        QTRY_COMPARE(w->statuses, (QList<bool> { true, false, true }));
        w->push->stop();
    }

    void idleIsRenewedOnTheSameLink()
    {
        ScriptedServer server;
        script(server);
        auto w = watch(server, Clock::system());
        w->push->setRenewAfter(0.2);
        w->push->start();
        // The third IDLE follows the second DONE once the server has answered it: wait for that too.
        const auto renewedTwice = [&] {
            if (server.connections() == 0)
                return false;
            const auto &received = server.peer().received;
            return received.count("DONE") >= 2 && received.contains("m0007 IDLE");
        };
        QTRY_VERIFY(renewedTwice());
        QCOMPARE(server.connections(), 1);
        QCOMPARE(w->statuses, QList<bool> { true });
        const auto &received = server.peer().received;
        QVERIFY(received.contains("m0005 IDLE") && received.contains("m0006 IDLE"));
        w->push->stop();
    }

    void droppingTheWatcherEndsItsLink()
    {
        ScriptedServer server;
        script(server);
        ManualClock clock;
        auto w = watch(server, clock);
        w->push->start();
        QTRY_VERIFY(idling(server));
        w->push.reset(); // the account is gone
        QTRY_COMPARE(server.closedByClient(), 1);
        QTest::qWait(50);
        QCOMPARE(w->statuses, QList<bool> { true }); // nobody left to tell
        QCOMPARE(clock.pendingSleeps(), 0);
    }
};

OSTREL_TEST_GUILESS_MAIN(IMAPPushTest)
#include "tst_imappush.moc"
