// The push connection against a scripted event-stream server: framing, dispatching, statuses, the
// back-off with an injected clock, servers without push, silence, and starting and stopping.
#include "ScriptedHTTPServer.h"
#include "TestMain.h"
#include "core/Clock.h"
#include "core/MailLog.h"
#include "jmap/JMAPError.h"
#include "jmap/PushConnection.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace std::chrono_literals;
using Status = PushConnection::Status;

namespace {

// Passed to start() as the complete header value; requestHeaders expects it to arrive unchanged.
const QString authorization = QStringLiteral("Basic YWxpY2U6YWxpY2Vwdw==");

// Turns a status into one string, so that a whole run can be compared as a list. Only a failure
// carries its message along.
QString text(const Status &status)
{
    switch (status.kind) {
    case Status::Case::idle:
        return QStringLiteral("not started");
    case Status::Case::connecting:
        return QStringLiteral("connecting");
    case Status::Case::connected:
        return QStringLiteral("connected");
    case Status::Case::failed:
        return QStringLiteral("failed — ") + status.message;
    }
    // Reached only for a kind outside the four cases; it also gives the function a return on every
    // path.
    return QString();
}

// Flattens a change into strings such as a1:Email=s1, one for each type of each account. A change
// without entries gives an empty list, so it leaves no trace in Rig::changes.
QStringList describe(const PushConnection::StateChange &change)
{
    QStringList out;
    for (auto account = change.changed.cbegin(); account != change.changed.cend(); ++account)
        for (auto type = account->cbegin(); type != account->cend(); ++type)
            out.append(account.key() + QLatin1Char(':') + type.key() + QLatin1Char('=') + type.value());
    return out;
}

// One push connection, its server, clock and log, and everything the handlers saw.
struct Rig {
    test::ScriptedHTTPServer server;
    // Declared ahead of log and push because both are constructed with it, and members are
    // initialised in declaration order.
    ManualClock clock;
    QTemporaryDir folder;
    MailLog log { folder.path(), clock };
    std::shared_ptr<PushConnection> push = PushConnection::create(clock, &log);
    QStringList statuses;
    QStringList changes;
    QList<PushConnection::CalendarAlert> alerts;
    qsizetype seen = 0; // pauses already passed

    Rig()
    {
        // The handlers capture this, so a Rig has to stay where it was constructed; the tests keep
        // it as a local variable.
        push->onStatus([this](const Status &status) { statuses.append(text(status)); });
        push->onChange([this](const PushConnection::StateChange &change) { changes += describe(change); });
        push->onCalendarAlert([this](const PushConnection::CalendarAlert &alert) { alerts.append(alert); });
    }
    ~Rig()
    {
        // Members are destroyed in reverse order, so without this reset the lists the handlers
        // write to would go before the connection does.
        push.reset();
        // Let the ended loops unwind while the clock still exists.
        QTRY_COMPARE(clock.pendingSleeps(), 0);
    }
    // Flushes before reading, so that lines still held by the log reach the file. A file that
    // cannot be opened reads as empty, which makes the callers' contains() checks fail.
    QString logText()
    {
        log.flush();
        QFile file(folder.filePath(QStringLiteral("ostrel.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Counts the sockets among the server's child objects. One that has closed may linger until it
    // is deleted, so the tests poll this value.
    int openSockets() const { return int(server.findChildren<QTcpSocket *>().size()); }
    void start(const QString &path = QStringLiteral("/events")) { push->start(server.url(path), authorization); }
    // Waits for the loop to ask for a pause, checks its length and lets it pass.
    bool passPause(std::chrono::seconds expected)
    {
        // A pending sleep shows that the loop is really waiting, and a longer request list shows
        // that this pause is a new one. Exactly one sleep may be pending, which suits URLs without
        // a ping parameter, where no silence watch runs beside the back-off.
        if (!QTest::qWaitFor([&] { return clock.pendingSleeps() == 1 && clock.requestedSleeps().size() > seen; }, 5000))
            return false;
        // Marks the requests so far as handled, so that the next call waits for a later one.
        seen = clock.requestedSleeps().size();
        // The length is checked before the clock moves. Advancing first could let a pause of the
        // wrong length pass unnoticed.
        if (clock.requestedSleeps().isEmpty() || clock.requestedSleeps().last() != expected) {
            qWarning() << "pause" << (clock.requestedSleeps().isEmpty() ? -1 : clock.requestedSleeps().last().count());
            return false;
        }
        clock.advance(expected);
        return true;
    }
};

// A reply that stays open after its body, so a test can add to it with pushChunk and close it with
// endStreams.
test::ScriptedReply eventStream(const QByteArray &body = {})
{
    test::ScriptedReply reply;
    reply.headers = { { "Content-Type", "text/event-stream" } };
    reply.stream = true;
    reply.body = body;
    return reply;
}

// The same content type without the stream flag: the reply is complete after its body, which the
// connection sees as a clean end.
test::ScriptedReply finished(const QByteArray &body)
{
    test::ScriptedReply reply;
    reply.headers = { { "Content-Type", "text/event-stream" } };
    reply.body = body;
    return reply;
}

} // namespace

class PushTest : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void dispatching();
    void requestHeaders();
    void backoff();
    void cleanEndReconnectsAfterTwoSeconds();
    void serverWithoutPush_data();
    void serverWithoutPush();
    void silenceCountsAsFailure();
    void failures_data();
    void failures();
    void startTwiceLeavesOneLoop();
    void stopEndsTheLoop();
    void droppingTheConnectionEndsTheLoop();
};

void PushTest::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("changes");
    const QByteArray state = R"({"@type":"StateChange","changed":{"a1":{"Email":"s1"}}})";
    QTest::newRow("LF") << QList<QByteArray> { "event: state\ndata: " + state + "\n\n" }
                        << QStringList { "a1:Email=s1" };
    QTest::newRow("CRLF") << QList<QByteArray> { "event: state\r\ndata: " + state + "\r\n\r\n" }
                          << QStringList { "a1:Email=s1" };
    // The cuts fall inside a field name, inside a value, between CR and LF, inside the JSON and
    // before the blank line. A CR ending one chunk and the LF opening the next must count as one
    // line end, or an extra blank line would dispatch the event too early.
    QTest::newRow("split anywhere") << QList<QByteArray> { "eve", "nt: st", "ate\r", "\ndata: " + state.left(10),
        state.mid(10) + "\r\n", "\r\n" }
                                    << QStringList { "a1:Email=s1" };
    // The data lines of one event are joined with a line feed, which JSON accepts as white space.
    // No event name is given, and the change is delivered all the same.
    QTest::newRow("multi-line data") << QList<QByteArray> { R"(data: {"changed":)"
                                                            "\n"
                                                            R"(data: {"a1":{"Mailbox":"m2"}}})"
                                                            "\n\n" }
                                     << QStringList { "a1:Mailbox=m2" };
    // The line starting with a colon is a comment. The bare data line is a field with an empty
    // value, so it must not spoil the JSON that follows.
    QTest::newRow("comments and a field without colon")
        << QList<QByteArray> { ": hello\ndata\nevent: state\ndata: " + state + "\n\n" }
        << QStringList { "a1:Email=s1" };
    QTest::newRow("ping ignored") << QList<QByteArray> { "event: ping\ndata: {\"interval\":10}\n\n" } << QStringList {};
    // The second event has its line ends but no blank line after it, so it is incomplete when the
    // stream closes and must be dropped.
    QTest::newRow("no final line feed") << QList<QByteArray> { "data: " + state + "\n\ndata: " + state + "\n" }
                                        << QStringList { "a1:Email=s1" };
    // The bad bytes must not end the stream as a failure: no change is delivered, and the usual
    // line count is still logged.
    QTest::newRow("invalid UTF-8 is replaced") << QList<QByteArray> { "data: \xff\xfe\n\n" } << QStringList {};
}

void PushTest::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, changes);
    Rig rig;
    rig.server.setHandler([](const test::ScriptedRequest &) { return eventStream(); });
    rig.start();
    // The stream has to be open before chunks are pushed into it.
    QTRY_COMPARE(rig.statuses, (QStringList { "connecting", "connected" }));
    for (const QByteArray &chunk : chunks) {
        rig.server.pushChunk(chunk);
        // Gives the event loop a turn between chunks, so that they are not simply queued as one
        // piece.
        QTest::qWait(1);
    }
    rig.server.endStreams();
    // The loop asks for its pause after it has finished with the stream, so the changes can then
    // be compared without further waiting.
    QTRY_COMPARE(rig.clock.pendingSleeps(), 1);
    QCOMPARE(rig.changes, changes);
    // The final line without its line feed is never counted.
    const qsizetype lines = QByteArray(chunks.join()).count('\n');
    // Blank lines count too: the LF row has three, for event, data and the blank line. With CRLF
    // the number is the same, because only line feeds are counted.
    QVERIFY2(
        rig.logText().contains(QStringLiteral("stream ended after %1 lines").arg(lines)), qPrintable(rig.logText()));
}

void PushTest::dispatching()
{
    Rig rig;
    rig.server.setHandler([](const test::ScriptedRequest &) { return eventStream(); });
    rig.start();
    QTRY_COMPARE(rig.statuses.size(), 2);
    // Good and bad events share one chunk. In the second one, Thread has a number as its state and
    // a2 has no object, so both are dropped while Email is still delivered.
    rig.server.pushChunk("event: state\ndata: {\"changed\":{}}\n\n"
                         "event: state\ndata: {\"changed\":{\"a1\":{\"Email\":\"s1\",\"Thread\":7},\"a2\":\"x\"}}\n\n"
                         "event: state\ndata: [1,2]\n\n"
                         "event: calendarAlert\ndata: {\"accountId\":\"a1\",\"calendarEventId\":\"e1\",\"uid\":\"u1\","
                         "\"alertId\":\"k1\",\"recurrenceId\":5}\n\n"
                         "event: calendarAlert\ndata: {\"accountId\":\"a1\",\"uid\":\"u2\"}\n\n"
                         "event: state\ndata: {\"changed\":{\"a1\":{\"SieveScript\":\"r9\"}}}\n\n");
    // The SieveScript change comes last in the chunk, so its arrival shows that the malformed
    // events did not stop the reader and that the alerts before it have been handled.
    QTRY_COMPARE(rig.changes, (QStringList { "a1:Email=s1", "a1:SieveScript=r9" }));
    QCOMPARE(rig.alerts.size(), 1);
    // recurrenceId was sent as a number; it is left unset and the alert is still delivered.
    QCOMPARE(rig.alerts.first(),
        (PushConnection::CalendarAlert { "a1", "e1", QStringLiteral("u1"), QStringLiteral("k1"), std::nullopt }));
    const QString log = rig.logText();
    QVERIFY(log.contains(QStringLiteral("[push] 'changed' was empty")));
    QVERIFY(log.contains(QStringLiteral("[push] no 'changed' object in [1,2]")));
    QVERIFY(log.contains(QStringLiteral("[push] calendar alert for event e1")));
    // Without calendarEventId the alert is logged with its raw data and not passed to the handler.
    QVERIFY(log.contains(QStringLiteral("[push] unreadable calendar alert: {\"accountId\":\"a1\",\"uid\":\"u2\"}")));
    QVERIFY(log.contains(QStringLiteral("[push] state change ")));

    PushConnection::StateChange change;
    change.changed[QStringLiteral("a1")][QStringLiteral("Email")] = QStringLiteral("s1");
    QCOMPARE(
        change.newState(QStringLiteral("a1"), QStringLiteral("Email")), std::optional<QString>(QStringLiteral("s1")));
    // An unknown type and an unknown account both give an empty result, so a caller need not check
    // for the account first.
    QVERIFY(!change.newState(QStringLiteral("a1"), QStringLiteral("Mailbox")));
    QVERIFY(!change.newState(QStringLiteral("a2"), QStringLiteral("Email")));
}

void PushTest::requestHeaders()
{
    Rig rig;
    rig.server.setHandler([](const test::ScriptedRequest &) { return eventStream(); });
    rig.start(QStringLiteral("/events?types=*&closeafter=no"));
    QTRY_COMPARE(rig.server.requests().size(), 1);
    const test::ScriptedRequest &request = rig.server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    // The query has to reach the server as written, with the asterisk unescaped.
    QCOMPARE(request.target, QByteArray("/events?types=*&closeafter=no"));
    QCOMPARE(request.header("Accept"), std::optional<QByteArray>("text/event-stream"));
    QCOMPARE(request.header("Cache-Control"), std::optional<QByteArray>("no-cache"));
    QCOMPARE(request.header("Authorization"), std::optional<QByteArray>(authorization.toUtf8()));
    // Polled, because the request is visible on the server before the reply has been read and
    // logged.
    QTRY_VERIFY(rig.logText().contains(QStringLiteral("HTTP 200, content-type text/event-stream")));
}

// Failures wait 4, 8, 16, 32, 64, 120 seconds; a clean end waits 2 and starts the doubling afresh.
void PushTest::backoff()
{
    Rig rig;
    bool clean = false;
    // The flag resets itself, so setting it once gives exactly one clean end and later requests
    // fail again.
    rig.server.setHandler([&](const test::ScriptedRequest &) {
        if (clean) {
            clean = false;
            // One line is enough to tell this from a server without push, whose stream closes with
            // no lines at all.
            return finished(": just a comment\n");
        }
        return test::ScriptedReply::json("{}", 500);
    });
    rig.start();
    // Each failure doubles the pause; after 64 s the next would be 128 s, which the limit cuts to
    // 120 s.
    for (auto pause : { 4s, 8s, 16s, 32s, 64s, 120s })
        QVERIFY(rig.passPause(pause));
    QTRY_COMPARE(rig.clock.requestedSleeps().size(), 7); // the seventh failure waits at most 120 s too
    // Set only after the seventh failure has asked for its pause; set earlier, the clean reply
    // could go to the seventh request instead of the eighth.
    clean = true;
    QVERIFY(rig.passPause(120s));
    // The eighth request ends cleanly and waits 2 s. The ninth fails and waits 4 s, not 120 s,
    // which shows that the doubling was reset.
    QVERIFY(rig.passPause(2s));
    QVERIFY(rig.passPause(4s));
    QCOMPARE(rig.statuses.first(), QStringLiteral("connecting"));
    QCOMPARE(rig.statuses.at(1), QStringLiteral("failed — The server returned HTTP 500 — event source"));
    QCOMPARE(rig.statuses.count(QStringLiteral("connected")), 1);
    // Seven failures, one clean end, one more failure, and the request released by the last pause.
    QTRY_COMPARE(rig.server.requests().size(), 10);
}

void PushTest::cleanEndReconnectsAfterTwoSeconds()
{
    Rig rig;
    rig.server.setHandler([](const test::ScriptedRequest &) { return eventStream(); });
    rig.start();
    QTRY_COMPARE(rig.statuses.size(), 2);
    rig.server.pushChunk("data: {\"changed\":{\"a\":{\"Email\":\"1\"}}}\n\n");
    QTRY_COMPARE(rig.changes.size(), 1);
    rig.server.endStreams();
    QVERIFY(rig.passPause(2s));
    // No failed entry stands between the two connections: a clean end is not reported as a
    // failure.
    QTRY_COMPARE(rig.statuses, (QStringList { "connecting", "connected", "connecting", "connected" }));
    // The data line and the blank line that dispatches it.
    QVERIFY(rig.logText().contains(QStringLiteral("stream ended after 2 lines")));
}

void PushTest::serverWithoutPush_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("204 No Content") << 204;
    QTest::newRow("closed at once") << 200;
}

// No push: the status says so (the account then polls), and the retries back off instead of
// hammering the server every 2 seconds.
void PushTest::serverWithoutPush()
{
    QFETCH(int, status);
    Rig rig;
    // The reply has neither a body nor an event-stream content type, and it ends at once.
    rig.server.setHandler([&](const test::ScriptedRequest &) {
        test::ScriptedReply reply;
        reply.status = status;
        return reply;
    });
    rig.start();
    // 4 s and then 8 s is the failure series; a clean end would ask for 2 s both times.
    QVERIFY(rig.passPause(4s));
    QVERIFY(rig.passPause(8s));
    const QString noPush
        = QStringLiteral("failed — This server does not offer push, so new mail is found by checking regularly.");
    QCOMPARE(rig.statuses.count(noPush), 2);
    QTRY_COMPARE(rig.server.requests().size(), 3);
    // With status 200 the stream may count as connected before it closes empty; with 204 it must
    // not be reported at all.
    QVERIFY(!rig.statuses.contains(QStringLiteral("connected")) || status == 200);
}

void PushTest::silenceCountsAsFailure()
{
    Rig rig;
    rig.server.setHandler([](const test::ScriptedRequest &) { return eventStream(); });
    // The ping interval sets the silence limit: ping=10 gives the 20 seconds named in the message
    // below.
    rig.start(QStringLiteral("/events?types=*&closeafter=no&ping=10"));
    QTRY_COMPARE(rig.statuses.size(), 2);
    rig.clock.advance(15s);
    rig.server.pushChunk("event: ping\ndata: {}\n\n");
    // A change right behind the ping shows that the reader has taken both (the clock stands still).
    rig.server.pushChunk("data: {\"changed\":{\"a\":{\"Email\":\"1\"}}}\n\n");
    QTRY_COMPARE(rig.changes.size(), 1);
    rig.clock.advance(15s); // 30 s since the start, 15 s since the ping
    // Gives the silence watch real time to act, so that a limit measured from the start instead of
    // from the last data would show up as a third status.
    QTest::qWait(20);
    QCOMPARE(rig.statuses.size(), 2);
    // Now 21 s have passed since the ping, just over the limit.
    rig.clock.advance(6s);
    QTRY_COMPARE(rig.statuses.size(), 3);
    QCOMPARE(rig.statuses.last(),
        QStringLiteral("failed — The server sent nothing for 20 seconds, so the push connection counts as lost."));
    // The silent connection has to be closed, not merely reported, or it would stay open beside
    // the retry.
    QTRY_COMPARE(rig.openSockets(), 0);
    QTRY_COMPARE(rig.clock.requestedSleeps().last(), std::chrono::milliseconds(4s));
    // An interval of zero, like a missing one, means no limit; taken literally it would make the
    // stream count as lost at once.
    QCOMPARE(PushConnection::silenceLimit(QUrl(QStringLiteral("https://x/e?ping=0"))), std::nullopt);
    QCOMPARE(PushConnection::silenceLimit(QUrl(QStringLiteral("https://x/e"))), std::nullopt);
}

void PushTest::failures_data()
{
    QTest::addColumn<QString>("url"); // empty: the rig's server
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failure");
    QTest::newRow("401") << "" << 401 << "The server rejected your username or password.";
    QTest::newRow("403") << "" << 403 << "The server rejected your username or password.";
    // The reply body is {}, but the sentence ends in the fixed words "event source": the body is
    // not used.
    QTest::newRow("503") << "" << 503 << "The server returned HTTP 503 — event source";
    // The address is refused before any request goes out, so the 200 in this row is never served.
    QTest::newRow("plain http to another machine")
        << "http://mail.example.com/events" << 200
        << JMAPError::insecureConnection(QStringLiteral("http://mail.example.com/events")).message();
}

void PushTest::failures()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QString, failure);
    Rig rig;
    rig.server.setHandler([&](const test::ScriptedRequest &) { return test::ScriptedReply::json("{}", status); });
    if (url.isEmpty())
        rig.start();
    else
        rig.push->start(QUrl(url), authorization);
    // Rejected credentials and a refused address are retried with the same first pause as a server
    // error.
    QVERIFY(rig.passPause(4s));
    // Only the first two are compared, because the next try may already have added another
    // connecting.
    QCOMPARE(rig.statuses.mid(0, 2), (QStringList { "connecting", QStringLiteral("failed — ") + failure }));
    // One request before the pause and one after it; with the foreign address the rig's server
    // must see none.
    QTRY_COMPARE(rig.server.requests().size(), url.isEmpty() ? 2 : 0);
    QVERIFY(rig.logText().contains(QStringLiteral("[push] failed: ") + failure));
}

void PushTest::startTwiceLeavesOneLoop()
{
    Rig rig;
    rig.server.setHandler([](const test::ScriptedRequest &) { return eventStream(); });
    rig.start();
    QTRY_COMPARE(rig.statuses.size(), 2);
    // The second start replaces the running loop; the statuses below show no failure for the
    // stream that was given up.
    rig.start();
    QTRY_COMPARE(rig.statuses, (QStringList { "connecting", "connected", "connecting", "connected" }));
    QTRY_COMPARE(rig.openSockets(), 1);
    rig.server.pushChunk("data: {\"changed\":{\"a\":{\"Email\":\"1\"}}}\n\n");
    QTRY_COMPARE(rig.changes.size(), 1);
    // Leaves time for a second delivery, which would come if the first loop were still reading.
    QTest::qWait(20);
    QCOMPARE(rig.changes.size(), 1);
    QCOMPARE(rig.clock.pendingSleeps(), 0);
    QVERIFY(rig.push->isRunning());
}

void PushTest::stopEndsTheLoop()
{
    Rig rig;
    rig.server.setHandler([](const test::ScriptedRequest &) { return eventStream(); });
    rig.start();
    QTRY_COMPARE(rig.statuses.size(), 2);
    rig.push->stop();
    QVERIFY(!rig.push->isRunning());
    QTRY_COMPARE(rig.openSockets(), 0);
    // Longer than the 120 s maximum, so a pause that survived stop() would be released and lead to
    // a request.
    rig.clock.advance(600s);
    QTest::qWait(20);
    QCOMPARE(rig.server.requests().size(), 1);
    QCOMPARE(rig.statuses.size(), 2); // no report for a stop

    // Stopped while waiting out a pause: nothing more happens either.
    rig.server.setHandler([](const test::ScriptedRequest &) { return test::ScriptedReply::json("{}", 500); });
    // Starting again after a stop has to work, and here it leads straight into a back-off pause.
    rig.start();
    QTRY_COMPARE(rig.clock.pendingSleeps(), 1);
    rig.push->stop();
    // The clock has not moved, so the sleep can only have gone because stop() cancelled it.
    QTRY_COMPARE(rig.clock.pendingSleeps(), 0);
    rig.clock.advance(600s);
    QTest::qWait(20);
    // One request for each start, and none from the cancelled pause.
    QCOMPARE(rig.server.requests().size(), 2);
}

void PushTest::droppingTheConnectionEndsTheLoop()
{
    Rig rig;
    rig.server.setHandler([](const test::ScriptedRequest &) { return eventStream(); });
    rig.start();
    QTRY_COMPARE(rig.statuses.size(), 2);
    // Drops the rig's reference without calling stop(). A running loop that kept the connection
    // alive would leave the socket open and fail the next check.
    rig.push.reset();
    QTRY_COMPARE(rig.openSockets(), 0);
    // Dropping the connection is not reported as a failure.
    QCOMPARE(rig.statuses.size(), 2);
}

OSTREL_TEST_GUILESS_MAIN(PushTest)
#include "tst_push.moc"
