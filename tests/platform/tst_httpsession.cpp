// The HTTP client sessions: headers, no cache, redirects through the owner's rule, whole and streamed
// bodies, time-outs, cancellation, invalidation and TLS verification, against a scripted peer.
#include "../fixtures/TestServers.h"
#include "ScriptedHTTPServer.h"
#include "TestAwait.h"
#include "TestMain.h"
#include "platform/CertificateTrust.h"
#include "platform/HTTPSession.h"

#include <QCoroTask>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>
#include <malloc.h>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

// What became of a transfer: its response, or the kind and text of its failure.
struct Outcome {
    // After attempt() has finished, either this or failure is set and the other is empty. Tests
    // check this one before they dereference it, and compare failure directly with a Kind, which
    // also fails cleanly when no failure was recorded.
    std::optional<HTTPResponse> response;
    std::optional<HTTPError::Kind> failure;
    QString description;
};

// Request and token are taken by value because they must live in the coroutine's own frame across
// its suspensions. The session is only a reference, used for the one call to send();
// releasedSessionLetsTransfersFinish relies on that when it destroys the session while this
// coroutine still waits.
QCoro::Task<Outcome> attempt(HTTPSession &session, HTTPRequest request, std::stop_token token = {})
{
    Outcome outcome;
    try {
        outcome.response = co_await session.send(std::move(request), token);
    } catch (const HTTPError &error) {
        // Just HTTPError is turned into an outcome. An exception of another type leaves through
        // the task and reaches whoever awaits it, so it is not mistaken for an expected failure.
        outcome.failure = error.kind();
        outcome.description = error.description();
    }
    co_return outcome;
}

// waitFor() runs a nested event loop until the task ends, so sockets and timers of this thread go
// on working while the test waits. Tests that must act in the middle of a transfer use collect()
// instead.
Outcome run(HTTPSession &session, HTTPRequest request, std::stop_token token = {})
{
    return QCoro::waitFor(attempt(session, std::move(request), token));
}

HTTPRequest get(const QUrl &url)
{
    HTTPRequest request;
    request.url = url;
    return request;
}

HTTPSession::Configuration withTimeout(std::chrono::milliseconds timeout)
{
    HTTPSession::Configuration configuration;
    configuration.requestTimeout = timeout;
    return configuration;
}

// Starts a transfer and keeps it running; the result can be collected later.
struct Running {
    // Empty while the transfer runs, so tests poll it with QTRY_VERIFY. The struct has to stay
    // where it is until then, as collect() writes the result through a reference to it.
    std::optional<Outcome> outcome;
    QCoro::Task<> task;
};

// A QCoro task starts at the call and runs to its first suspension, so the request is on its way
// without anybody awaiting the task. The result goes to a field of its own, since the task is
// assigned only after the call has returned.
QCoro::Task<> collect(HTTPSession &session, HTTPRequest request, std::stop_token token, Running &into)
{
    into.outcome = co_await attempt(session, std::move(request), token);
}

// Answers every request with its headers and `body` at once, and keeps the body open.
std::function<ScriptedReply(const ScriptedRequest &)> streaming(QByteArray body = {})
{
    // The body is captured by copy, because the server calls this handler long after streaming()
    // has returned. With the default empty body the client gets the headers alone and then waits
    // for pushChunk() or endStreams().
    return [body](const ScriptedRequest &) {
        ScriptedReply reply;
        reply.stream = true;
        reply.body = body;
        return reply;
    };
}

// Freed memory is filled, so that an object Qt's own code (which the sanitizers do not see) still reads
// after it was deleted reads garbage and fails at once, not at random in some later run.
const int freedMemoryFilled = [] {
    // Runs while the program's static objects are initialised, before main() and so before any
    // test. glibc then fills each freed block with 0xa5 and newly allocated ones, except those
    // from calloc, with the complement 0x5a.
    mallopt(M_PERTURB, 0xa5);
    return 0;
}();

// The coroutine is the owner of its session and stream, held in its own frame. The URL and token
// are copies for the same reason; the flag is a reference, so the caller has to keep it alive
// until it turns true.
QCoro::Task<> readUntilStopped(QUrl url, std::stop_token token, bool &ended)
{
    auto session = std::make_shared<HTTPSession>();
    auto stream = co_await session->open(get(url));
    try {
        // Two things end this loop: an empty optional, when the body is complete, and an
        // HTTPError, which is how a stop of the token arrives. A piece of zero bytes would still
        // count as a piece and keep the loop going.
        while (co_await stream->read(token)) { }
    } catch (const HTTPError &) {
    }
    // The order matters to the test: the session is invalidated, then the stream and the session
    // are released, and the flag is set last. Whoever sees the flag therefore knows that this
    // coroutine holds neither of them any more, even if the signal that resumed it is still on the
    // call stack.
    session->invalidate();
    stream.reset();
    session.reset();
    ended = true;
}

} // namespace

// AddressSanitizer looks this function up by its plain C name while it starts, hence extern "C".
// Its allocator takes the place of glibc's, so mallopt() has no say there; 165 is the same 0xa5,
// written over up to 65536 bytes of each freed block.
extern "C" const char *__asan_default_options()
{
    return "max_free_fill_size=65536:free_fill_byte=165";
}

// Slots build their own servers and sessions, so they can run in any order. Two things belong to
// the whole process, the refusal log and Qt's default TLS configuration, and the slots that change
// them put them back with scope guards. A slot whose name ends in _data fills the table from which
// its namesake fetches one row per run.
class HTTPSessionTest : public QObject {
    Q_OBJECT
private slots:
    void sessionHeadersAndRequestHeaders()
    {
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) { return ScriptedReply::json("{}"); });
        HTTPSession::Configuration configuration;
        // Both headers are defaults for every request of the session. The request below sets
        // X-Session itself, so the server has to see "mine" and not "s", while User-Agent arrives
        // untouched.
        configuration.additionalHeaders = { { "User-Agent", "Ostrel-Test/1" }, { "X-Session", "s" } };
        HTTPSession session(configuration);
        HTTPRequest request = get(server.url("/a?b=c"));
        request.setHeader("X-Session", "mine");
        request.setHeader("Accept", "application/json");
        const Outcome outcome = run(session, request);
        QVERIFY(outcome.response);
        QCOMPARE(outcome.response->status, 200);
        QCOMPARE(outcome.response->body, QByteArray("{}"));
        // Asked for in lower case on purpose: header names are compared without regard to case.
        QCOMPARE(outcome.response->header("content-type"), QByteArray("application/json"));
        const ScriptedRequest seen = server.requests().at(0);
        QCOMPARE(seen.target, QByteArray("/a?b=c"));
        QCOMPARE(seen.header("User-Agent"), QByteArray("Ostrel-Test/1"));
        QCOMPARE(seen.header("X-Session"), QByteArray("mine"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
    }

    void neverAnswersFromACache()
    {
        ScriptedHTTPServer server;
        int count = 0;
        server.setHandler([&](const ScriptedRequest &) {
            ScriptedReply reply;
            // These headers invite both kinds of caching: max-age lets a cache answer by itself
            // for an hour, and the ETag lets it ask whether its copy is still good. The session
            // must do neither.
            reply.headers = { { "Cache-Control", "max-age=3600" }, { "ETag", "\"x\"" } };
            // The body is the number of the request, so an answer from a cache would show itself:
            // the second transfer would bring "1" again instead of "2".
            reply.body = QByteArray::number(++count);
            return reply;
        });
        HTTPSession session;
        QCOMPARE(run(session, get(server.url("/c"))).response->body, QByteArray("1"));
        QCOMPARE(run(session, get(server.url("/c"))).response->body, QByteArray("2"));
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(!server.requests().at(1).header("If-None-Match"));
    }

    void postCarriesItsBody()
    {
        ScriptedHTTPServer server;
        // The peer sends the received body back, so one comparison of the response covers the way
        // out and the way back.
        server.setHandler([](const ScriptedRequest &r) { return ScriptedReply::json(r.body); });
        HTTPSession session;
        HTTPRequest request = get(server.url("/api"));
        request.method = "POST";
        request.setHeader("Content-Type", "application/json");
        request.body = "{\"using\":[]}";
        const Outcome outcome = run(session, request);
        QCOMPARE(outcome.response->body, request.body);
        QCOMPARE(server.requests().at(0).method, QByteArray("POST"));
        QCOMPARE(server.requests().at(0).header("Content-Type"), QByteArray("application/json"));
    }

    void errorStatusesAreResponses_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("502") << 502;
    }
    void errorStatusesAreResponses()
    {
        QFETCH(int, status);
        ScriptedHTTPServer server;
        server.setHandler([&](const ScriptedRequest &) {
            ScriptedReply reply;
            reply.status = status;
            reply.body = "went wrong";
            return reply;
        });
        HTTPSession session;
        // Qt's network classes report statuses such as 404 and 500 as errors of the reply, though
        // status and body have arrived. The session has to tell them from real transport errors
        // and hand the answer over whole.
        const Outcome outcome = run(session, get(server.url("/x")));
        QVERIFY2(outcome.response, qPrintable(outcome.description));
        QCOMPARE(outcome.response->status, status);
        QCOMPARE(outcome.response->body, QByteArray("went wrong"));
    }

    void refusedConnectionIsATransportFailure()
    {
        // Listening on port 0 lets the system pick a free port. Once the probe is closed nothing
        // listens there, so connecting to it is refused at once instead of running into a
        // time-out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        HTTPSession session;
        const Outcome outcome = run(session, get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        QCOMPARE(outcome.failure, HTTPError::Kind::transport);
        QVERIFY(!outcome.description.isEmpty());
    }

    void unsupportedSchemeIsRefused()
    {
        HTTPSession session;
        // Qt's network access manager can open file URLs by itself, so the refusal has to come
        // from the session. It is reported as a transport failure, not as a response with the
        // file's text.
        const Outcome outcome = run(session, get(QUrl(QStringLiteral("file:///etc/passwd"))));
        QCOMPARE(outcome.failure, HTTPError::Kind::transport);
    }

    void silenceTimesOut()
    {
        ScriptedHTTPServer server;
        ScriptedReply silent;
        silent.silent = true;
        server.route("/slow", silent);
        HTTPSession session(withTimeout(300ms));
        const Outcome outcome = run(session, get(server.url("/slow")));
        QCOMPARE(outcome.failure, HTTPError::Kind::transport);
        // Being cancelled and being too slow are easily confused, since both break off a running
        // transfer. The kind and the exact text pin down that this one counts as a time-out.
        QCOMPARE(outcome.description, QStringLiteral("The request timed out."));
        // A request's own time-out wins over the session's.
        HTTPRequest own = get(server.url("/slow"));
        own.timeout = 200ms;
        HTTPSession patient(withTimeout(60s));
        QCOMPARE(run(patient, own).failure, HTTPError::Kind::transport);
    }

    void cancellationIsNotATransportFailure()
    {
        ScriptedHTTPServer server;
        ScriptedReply silent;
        silent.silent = true;
        server.route("/slow", silent);
        HTTPSession session;
        std::stop_source stop;
        Running running;
        running.task = collect(session, get(server.url("/slow")), stop.get_token(), running);
        // The stop must hit a transfer that is under way, so the test first waits until the server
        // has the request. A token stopped earlier takes another path, which
        // stoppedTokenSendsNothing covers.
        QTRY_COMPARE(server.requests().size(), 1);
        stop.request_stop();
        QTRY_VERIFY(running.outcome.has_value());
        QCOMPARE(running.outcome->failure, HTTPError::Kind::cancelled);
    }

    void cancellationFromAnotherThread()
    {
        ScriptedHTTPServer server;
        ScriptedReply silent;
        silent.silent = true;
        server.route("/slow", silent);
        HTTPSession session;
        std::stop_source stop;
        Running running;
        running.task = collect(session, get(server.url("/slow")), stop.get_token(), running);
        QTRY_COMPARE(server.requests().size(), 1);
        // Stop callbacks run in the thread that calls request_stop(), here one that does not own
        // the session's network objects. The session has to carry the cancellation over to its own
        // thread.
        std::unique_ptr<QThread> thread(QThread::create([&] { stop.request_stop(); }));
        thread->start();
        // This blocks the test's thread without running its event loop. A session that made the
        // stopping thread wait for this one would hang here; the transfer may end only later,
        // inside QTRY_VERIFY.
        thread->wait();
        QTRY_VERIFY(running.outcome.has_value());
        QCOMPARE(running.outcome->failure, HTTPError::Kind::cancelled);
    }

    void stoppedTokenSendsNothing()
    {
        ScriptedHTTPServer server;
        HTTPSession session;
        std::stop_source stop;
        // Stopped before the request is sent, so no callback will announce it later: the session
        // has to look at the token first. The count of 0 shows that nothing reached the server.
        stop.request_stop();
        QCOMPARE(run(session, get(server.url("/")), stop.get_token()).failure, HTTPError::Kind::cancelled);
        QCOMPARE(server.requests().size(), 0);
    }

    void invalidationCancelsAndRefuses()
    {
        ScriptedHTTPServer server;
        ScriptedReply silent;
        silent.silent = true;
        server.route("/slow", silent);
        HTTPSession session;
        Running running;
        // A default token can never be stopped, so the cancellation seen below can only come from
        // invalidate().
        running.task = collect(session, get(server.url("/slow")), {}, running);
        QTRY_COMPARE(server.requests().size(), 1);
        session.invalidate();
        QVERIFY(!session.isValid());
        QTRY_VERIFY(running.outcome.has_value());
        QCOMPARE(running.outcome->failure, HTTPError::Kind::cancelled);
        // An invalidated session stays that way. A new transfer fails with the same kind as the
        // interrupted one, and the count of requests, still 1, shows that it never left.
        QCOMPARE(run(session, get(server.url("/"))).failure, HTTPError::Kind::cancelled);
        QCOMPARE(server.requests().size(), 1);
    }

    void releasedSessionLetsTransfersFinish()
    {
        ScriptedHTTPServer server;
        server.setHandler(streaming()); // headers now, body later
        auto session = std::make_unique<HTTPSession>();
        Running running;
        running.task = collect(*session, get(server.url("/late")), {}, running);
        QTRY_COMPARE(server.requests().size(), 1);
        // Destroying the session is gentler than invalidate(): a transfer under way goes on to its
        // end. The body is pushed only after this line, so all of it arrives when the session
        // object is already gone.
        session.reset();
        server.pushChunk("done");
        // The body has no end until the streams are ended; without this call the transfer would
        // keep waiting and no outcome would arrive.
        server.endStreams();
        QTRY_VERIFY(running.outcome.has_value());
        QVERIFY(running.outcome->response);
        QCOMPARE(running.outcome->response->body, QByteArray("done"));
    }

    void redirectsGoThroughTheRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("expectedMethod");
        // Whether the second request repeats the body. It goes with the method: where POST turns
        // into GET the body is dropped, and 307 and 308 keep both.
        QTest::addColumn<bool>("keepsBody");
        QTest::newRow("301 GET") << 301 << QByteArray("GET") << QByteArray("GET") << false;
        QTest::newRow("302 POST becomes GET") << 302 << QByteArray("POST") << QByteArray("GET") << false;
        QTest::newRow("303 POST becomes GET") << 303 << QByteArray("POST") << QByteArray("GET") << false;
        QTest::newRow("307 POST stays") << 307 << QByteArray("POST") << QByteArray("POST") << true;
        QTest::newRow("308 POST stays") << 308 << QByteArray("POST") << QByteArray("POST") << true;
    }
    void redirectsGoThroughTheRule()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, expectedMethod);
        QFETCH(bool, keepsBody);
        ScriptedHTTPServer server;
        server.route("/old", ScriptedReply::redirect(status, "/new?x=1"));
        server.route("/new?x=1", ScriptedReply::json("{\"here\":true}"));
        QList<std::pair<HTTPRequest, HTTPRequest>> seen;
        HTTPSession::Configuration configuration;
        // The handler gets the request that was redirected and the one the session proposes to
        // send next. What it returns is what goes out, which the added X-Rule header proves at the
        // server. Both arguments are recorded before the change, so the checks below see the bare
        // proposal.
        configuration.redirectHandler = [&](const HTTPRequest &first, HTTPRequest proposed) {
            seen.append({ first, proposed });
            proposed.setHeader("X-Rule", "applied");
            return proposed;
        };
        HTTPSession session(configuration);
        HTTPRequest request = get(server.url("/old"));
        request.method = method;
        // The proposal must come without these credentials, even though the redirect here stays on
        // the same server. A rule that wants them sent again has to add them itself; this one does
        // not, so the followed request has none.
        request.setHeader("Authorization", "Basic secret");
        if (method == "POST") {
            request.setHeader("Content-Type", "application/json");
            request.body = "{}";
        }
        const Outcome outcome = run(session, request);
        QVERIFY2(outcome.response, qPrintable(outcome.description));
        QCOMPARE(outcome.response->status, 200);
        QCOMPARE(outcome.response->url, server.url("/new?x=1"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].first.url, server.url("/old"));
        QCOMPARE(seen[0].first.header("Authorization"), QByteArray("Basic secret"));
        QVERIFY(!seen[0].second.hasHeader("Authorization"));
        // Request 0 is the one to /old and request 1 the one that followed the redirect.
        const ScriptedRequest followed = server.requests().at(1);
        QCOMPARE(followed.method, expectedMethod);
        QCOMPARE(followed.body, keepsBody ? QByteArray("{}") : QByteArray());
        QCOMPARE(followed.header("X-Rule"), QByteArray("applied"));
        QVERIFY(!followed.header("Authorization"));
    }

    void redirectLoopEnds()
    {
        ScriptedHTTPServer server;
        server.route("/loop", ScriptedReply::redirect(302, "/loop"));
        HTTPSession::Configuration configuration;
        // Three redirects are followed, so the server sees the first request and three more, 4 in
        // all. The redirect in the fourth answer is one too many and ends the transfer as a
        // failure.
        configuration.maximumRedirects = 3;
        HTTPSession session(configuration);
        const Outcome outcome = run(session, get(server.url("/loop")));
        QCOMPARE(outcome.failure, HTTPError::Kind::transport);
        QCOMPARE(server.requests().size(), 4);
    }

    void streamedBody()
    {
        ScriptedHTTPServer server;
        server.setHandler([](const ScriptedRequest &) {
            ScriptedReply reply;
            reply.headers = { { "Content-Type", "text/event-stream" } };
            reply.stream = true;
            reply.body = "first\n";
            return reply;
        });
        HTTPSession session;
        // open() is done as soon as the headers are in, with the body still open; that is why
        // status and headers can be checked before anything is read.
        auto stream = await(session.open(get(server.url("/events"))));
        QCOMPARE(stream->response().status, 200);
        QCOMPARE(stream->response().header("Content-Type"), QByteArray("text/event-stream"));
        QCOMPARE(await(stream->read()), std::optional<QByteArray>("first\n"));
        // Pushed only after the first piece was read. Sent earlier, the two could arrive together
        // and be read as one piece.
        server.pushChunk("second\n");
        QCOMPARE(await(stream->read()), std::optional<QByteArray>("second\n"));
        server.endStreams();
        // An empty optional is the end of the body, which keeps it apart from a piece that happens
        // to be empty.
        QCOMPARE(await(stream->read()), std::nullopt);
    }

    void streamReadCancelled()
    {
        ScriptedHTTPServer server;
        server.setHandler(streaming());
        HTTPSession session;
        auto stream = await(session.open(get(server.url("/events"))));
        std::stop_source stop;
        // The read below has nothing to deliver, as the server sent headers only. The timer fires
        // inside the event loop that await() runs, so the stop comes while the read is waiting.
        QTimer::singleShot(20, [&] { stop.request_stop(); });
        try {
            await(stream->read(stop.get_token()));
            QFAIL("the read should have been cancelled");
        } catch (const HTTPError &error) {
            QCOMPARE(error.kind(), HTTPError::Kind::cancelled);
        }
    }

    void cutBodyIsATransportFailure()
    {
        ScriptedHTTPServer server;
        ScriptedReply cut = ScriptedReply::json(QByteArray(5000, 'x'));
        // The body is 5000 bytes and the connection ends after 100 of them. The caller must get a
        // failure and not a short body that looks complete.
        cut.cutAfter = 100;
        server.route("/cut", cut);
        HTTPSession session;
        const Outcome outcome = run(session, get(server.url("/cut")));
        QCOMPARE(outcome.failure, HTTPError::Kind::transport);
    }

    void droppedStreamEnds()
    {
        ScriptedHTTPServer server;
        server.setHandler(streaming("first"));
        HTTPSession session;
        auto stream = await(session.open(get(server.url("/events"))));
        // Reading the first piece before the drop makes sure that the stream is up and its buffer
        // empty, so the next read can only meet the lost connection.
        QCOMPARE(await(stream->read()), std::optional<QByteArray>("first"));
        server.dropConnections();
        // Qt cannot always tell a dropped chunked stream from a finished one; either way the reader
        // learns that nothing more comes, and never mistakes it for a cancellation.
        try {
            QCOMPARE(await(stream->read()), std::nullopt);
        } catch (const HTTPError &error) {
            QCOMPARE(error.kind(), HTTPError::Kind::transport);
        }
    }

    // A coroutine that owns its session often ends inside a signal of the session's reply, and takes the
    // session with it there, as the push stream does when it is stopped.
    void sessionEndsInsideItsOwnReply()
    {
        ScriptedHTTPServer server;
        server.setHandler(streaming("first"));
        std::stop_source stop;
        bool ended = false;
        auto task = readUntilStopped(server.url("/events"), stop.get_token(), ended);
        QTRY_COMPARE(server.requests().size(), 1);
        // The read is waiting at this point, so the stop ends it, and the coroutine releases
        // stream and session on the way out. Freed memory is overwritten, so a late access by Qt's
        // code would fail here.
        stop.request_stop();
        QTRY_VERIFY(ended);
        // Whatever the ended session left queued runs now.
        QTest::qWait(50);
        // The server's sockets are its children, one for each open connection. The count falls to
        // zero only if the ended session really closed its side and did not leave a connection
        // behind.
        QTRY_COMPARE(int(server.findChildren<QTcpSocket *>().size()), 0);
    }

    void tlsCertificatesAreVerified_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("trustTestAuthority");
        QTest::addColumn<bool>("accepted");
        // What the log line of a refusal names: the certificate's subject, issuer and validity.
        QTest::addColumn<QStringList>("logged");
        const QString ours = QStringLiteral("issuer \"CN=Ostrel Test CA\"");
        // The log ends its dates with the validity; for this certificate only the beginning "20"
        // of the year is compared, so its exact dates do not matter. The expired one has fixed
        // dates and is compared in full.
        QTest::newRow("valid, authority not trusted")
            << "localhost" << false << false << QStringList { "subject \"CN=localhost\"", ours, "; valid 20" };
        QTest::newRow("valid, authority trusted") << "localhost" << true << true << QStringList();
        // The issuer is the test authority, which this row trusts, so the name in the certificate
        // is left as the ground for refusal.
        QTest::newRow("other host name") << "otherhost" << true << false
                                         << QStringList { "subject \"CN=other.invalid\"", ours };
        QTest::newRow("expired") << "expired" << true << false
                                 << QStringList { "subject \"CN=localhost\"", ours,
                                        "valid 2020-01-01 00:00:00 UTC to 2020-12-31 00:00:00 UTC" };
        QTest::newRow("unknown authority")
            << "untrusted" << true << false << QStringList { "issuer \"CN=Stranger CA\"" };
    }
    void tlsCertificatesAreVerified()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, trustTestAuthority);
        QFETCH(bool, accepted);
        QFETCH(QStringList, logged);
        QStringList lines;
        CertificateTrust::setRefusalLog([&lines](const QString &line) { lines << line; });
        // The log outlives this slot, but its function writes to the local list. The guard is
        // declared after the list and before server and session, so it is destroyed between them:
        // a refusal logged during their teardown still finds the list alive.
        auto quiet = qScopeGuard([] { CertificateTrust::setRefusalLog({}); });
        ScriptedHTTPServer server(testservers::serverConfiguration(certificate));
        server.setHandler([](const ScriptedRequest &) { return ScriptedReply::json("{}"); });
        HTTPSession::Configuration configuration;
        if (trustTestAuthority) {
            configuration.additionalCertificates = QSslCertificate::fromPath(testservers::caFile("ca.pem"));
            // An unreadable path gives an empty list, not an error. Without this check a missing
            // file would show up later as a puzzling refusal.
            QVERIFY(!configuration.additionalCertificates.isEmpty());
        }
        HTTPSession session(configuration);
        const Outcome outcome = run(session, get(server.url("/")));
        if (accepted) {
            QVERIFY2(outcome.response, qPrintable(outcome.description));
            QCOMPARE(outcome.response->status, 200);
        } else {
            QCOMPARE(outcome.failure, HTTPError::Kind::transport);
            QVERIFY(!outcome.description.isEmpty());
            // A refused certificate breaks off the handshake, so no HTTP request, with whatever
            // headers it carries, has gone to the server.
            QCOMPARE(server.requests().size(), 0);
        }
        // One refusal makes exactly one line, and an accepted certificate makes none.
        QCOMPARE(lines.size(), logged.isEmpty() ? 0 : 1);
        for (const QString &part : logged)
            QVERIFY2(lines.first().contains(part), qPrintable(lines.first()));
        if (!lines.isEmpty())
            QVERIFY(lines.first().startsWith(QStringLiteral("certificate of 127.0.0.1 refused: ")));
    }

    // SSL_CERT_FILE and SSL_CERT_DIR, as OpenSSL-based programs read them, add authorities every new
    // link trusts; the checks stay on.
    void authoritiesNamedInTheEnvironmentAreTrusted_data()
    {
        QTest::addColumn<QString>("file");
        // The temporary folders do not exist yet when the rows are made, so {empty} and {ca} stand
        // in for their paths until the test replaces them. Several folders are separated by
        // colons.
        QTest::addColumn<QString>("folders");
        QTest::addColumn<bool>("accepted");
        const QString ca = testservers::caFile(QStringLiteral("ca.pem"));
        QTest::newRow("neither") << QString() << QString() << false;
        QTest::newRow("file") << ca << QString() << true;
        QTest::newRow("file missing") << QStringLiteral("/nonexistent/ca.pem") << QString() << false;
        QTest::newRow("file not a certificate") << testservers::caFile(QStringLiteral("serial")) << QString() << false;
        // The first folder holds nothing, so this row passes only if the search goes on to the
        // next one.
        QTest::newRow("second of two folders") << QString() << QStringLiteral("{empty}:{ca}") << true;
        QTest::newRow("folder without it") << QString() << QStringLiteral("{empty}") << false;
        // Often set to the system's own store, which every link trusts already: nothing to read again.
        QTest::newRow("the system's store")
            << QStringLiteral("/etc/ssl/certs/ca-certificates.crt") << QStringLiteral("/etc/ssl/certs") << false;
    }
    void authoritiesNamedInTheEnvironmentAreTrusted()
    {
        QFETCH(QString, file);
        QFETCH(QString, folders);
        QFETCH(bool, accepted);
        QTemporaryDir empty, withCA;
        // The copy keeps its plain name, not the hashed one by which OpenSSL itself looks up
        // certificates in a folder. The authority is therefore found only if the folder's files
        // are read.
        QVERIFY(QFile::copy(testservers::caFile(QStringLiteral("ca.pem")), withCA.filePath(QStringLiteral("ca.pem"))));
        folders.replace(QStringLiteral("{empty}"), empty.path()).replace(QStringLiteral("{ca}"), withCA.path());
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        // The added authorities land in the default configuration of the whole process. Without
        // this guard the rows that expect a refusal would still trust the authority of an earlier
        // row.
        auto restore = qScopeGuard([before] {
            QSslConfiguration::setDefaultConfiguration(before);
            qunsetenv("SSL_CERT_FILE");
            qunsetenv("SSL_CERT_DIR");
        });
        // Both are cleared first, so values from the environment the tests were started in cannot
        // decide a row.
        qunsetenv("SSL_CERT_FILE");
        qunsetenv("SSL_CERT_DIR");
        if (!file.isEmpty())
            qputenv("SSL_CERT_FILE", QFile::encodeName(file));
        if (!folders.isEmpty())
            qputenv("SSL_CERT_DIR", QFile::encodeName(folders));
        // The result counts what was added: above zero exactly in the rows that are accepted. The
        // row with the system's store adds nothing and gives 0.
        QCOMPARE(CertificateTrust::trustEnvironment() > 0, accepted);

        ScriptedHTTPServer server(testservers::serverConfiguration(QStringLiteral("localhost")));
        server.setHandler([](const ScriptedRequest &) { return ScriptedReply::json("{}"); });
        // Created after trustEnvironment() and without additional certificates of its own, so
        // whether it accepts the server depends on the environment alone.
        HTTPSession session;
        const Outcome outcome = run(session, get(server.url("/")));
        QCOMPARE(outcome.response.has_value(), accepted);
        if (accepted)
            QCOMPARE(outcome.response->status, 200);
    }

    // A refusal stays one line of the log whatever the certificate's names hold.
    void refusalIsOneLine()
    {
        QSslCertificate certificate
            = QSslCertificate::fromPath(testservers::caFile(QStringLiteral("localhost.pem"))).value(0);
        // value(0) gives a null certificate when the file could not be read, which would make the
        // checks below say little.
        QVERIFY(!certificate.isNull());
        const QString line = CertificateTrust::refusal(
            QStringLiteral("evil\nhost"), { QSslError(QSslError::CertificateUntrusted, certificate) }, { certificate });
        QVERIFY(!line.contains(u'\n'));
        // The line break in the host name became a space: "evil\nhost" is logged as "evil host".
        QVERIFY(line.startsWith(QStringLiteral("certificate of evil host refused: ")));
        // With neither errors nor certificates there is no subject or issuer to name, and the line
        // says so instead.
        QVERIFY(CertificateTrust::refusal(QStringLiteral("h"), {}, {}).endsWith(QStringLiteral("sent no certificate")));
    }
};

OSTREL_TEST_GUILESS_MAIN(HTTPSessionTest)
#include "tst_httpsession.moc"
