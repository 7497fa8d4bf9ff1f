// The JMAP client against a scripted server: discovery, statuses, redirects and credentials, method
// calls and their errors, the request shapes of the mail and Sieve builders, blobs and cancellation.
#include "OperationFailure.h"
#include "ScriptedJMAPServer.h"
#include "TestAwait.h"
#include "TestMain.h"
#include "core/DecodingError.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The name and password here must stay in step with basicAlice below, which encodes the same pair;
// changing one without the other fails the Authorization comparisons.
JMAPConfiguration configuration(const QString &server)
{
    return JMAPConfiguration { server, QStringLiteral("alice"), QStringLiteral("alicepw") };
}

// Builds a plain reply with the given code. Fields other than status and body keep the defaults of
// ScriptedReply, and a missing body means an empty one.
ScriptedReply status(int code, const QByteArray &body = {})
{
    ScriptedReply reply;
    reply.status = code;
    reply.body = body;
    return reply;
}

// Runs connect() and writes how it ended into `outcome`.
QCoro::Task<> connectInto(JMAPClient &client, std::optional<QString> &outcome)
{
    try {
        co_await client.connect();
        outcome = QStringLiteral("(no error)");
    } catch (const CancellationError &) {
        outcome = QStringLiteral("(cancelled)");
    }
}

// The header value HTTP Basic authentication expects: the scheme, a space, then name and password
// joined by a colon and encoded as Base64.
const QByteArray basicAlice = "Basic " + QByteArray("alice:alicepw").toBase64();

// Keeps the order of the array, so a comparison with an expected list also checks the order in
// which the client sent the values.
QStringList ids(const JSON &array)
{
    QStringList list;
    for (const JSON &id : array.toArray())
        list.append(id.toString());
    return list;
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests share no state: where a server is needed, each test scripts its
// own, drives a fresh client through await() or failure(), then inspects what the server recorded.
// failure() yields the error text, or the markers (no error) and (cancelled), so successes and
// failures can sit in one table. QCOMPARE and QVERIFY return from the slot when they fail, so
// later lines may rely on earlier checks.
class JMAPClientTest : public QObject {
    Q_OBJECT
private slots:
    void discoversTheSession()
    {
        ScriptedJMAPServer server;
        JMAPClient client(configuration(server.serverURL()));
        // A new client holds no session until connect() has run, and constructing one does not
        // fetch it.
        QVERIFY(!client.session());
        const JMAPSession session = await(client.connect());
        QCOMPARE(session.username, QStringLiteral("alice"));
        QCOMPARE(client.accountId(), QStringLiteral("A1"));
        // The raw text is the server's own JSON, kept beside the decoded session, so a member name
        // can be looked up in it literally.
        QVERIFY(client.rawSession()->contains(QStringLiteral("\"apiUrl\"")));
        const ScriptedRequest request = server.http.requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/.well-known/jmap"));
        QCOMPARE(request.header("Authorization"), basicAlice);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Ostrel/1.0 (Linux; JMAP)"));
        QCOMPARE(client.currentAuthorizationHeader(), QString::fromLatin1(basicAlice));
    }

    // The rows pin three rules: 401 and 403 share one message that ignores the body, an empty body
    // leaves out the dash, and other bodies are trimmed and appended as they are, markup included.
    void sessionStatuses_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401") << 401 << QByteArray("denied") << "The server rejected your username or password.";
        QTest::newRow("403") << 403 << QByteArray() << "The server rejected your username or password.";
        QTest::newRow("404") << 404 << QByteArray("<h1>Not Found</h1>\n")
                             << "The server returned HTTP 404 — <h1>Not Found</h1>";
        QTest::newRow("500 empty") << 500 << QByteArray() << "The server returned HTTP 500";
        // A long body is cut: of the 600 characters sent, 200 reach the message.
        QTest::newRow("502 long") << 502 << QByteArray(600, 'z')
                                  << "The server returned HTTP 502 — " + QString(200, 'z');
        QTest::newRow("503") << 503 << QByteArray("Service Unavailable")
                             << "The server returned HTTP 503 — Service Unavailable";
    }
    void sessionStatuses()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        ScriptedJMAPServer server;
        server.http.route("/.well-known/jmap", status(code, body));
        JMAPClient client(configuration(server.serverURL()));
        QCOMPARE(failure(client.connect()), expected);
        // The body of a refused request must not be kept as session text. Compare the undecodable
        // session below, which arrives with a good status and is kept.
        QVERIFY(!client.rawSession());
    }

    // Discovery succeeds here with the default session, since mailboxes() connects by itself; only
    // the API address answers 500. The message has the same form as one from discovery.
    void apiStatusesAreCheckedToo()
    {
        ScriptedJMAPServer server;
        server.http.route("/api/", status(500, "Internal Server Error"));
        JMAPClient client(configuration(server.serverURL()));
        QCOMPARE(failure(client.mailboxes(QStringLiteral("A1"))),
            QStringLiteral("The server returned HTTP 500 — Internal Server Error"));
    }

    // The reply has a good status but no apiUrl. Adding that member, as the next test does, is
    // enough for the object to decode, so its absence is what fails here. The check stops at the
    // opening parenthesis because the decoder's own wording follows it.
    void undecodableSessionKeepsItsText()
    {
        ScriptedJMAPServer server;
        server.http.route("/.well-known/jmap", ScriptedReply::json("{\"username\":\"alice\"}"));
        JMAPClient client(configuration(server.serverURL()));
        QVERIFY(failure(client.connect())
                    .startsWith(
                        QStringLiteral("Unexpected response from the server: session object could not be parsed (")));
        // The text survives the failed decoding while session() stays empty, so the two accessors
        // can disagree after an error.
        QCOMPARE(client.rawSession(), QStringLiteral("{\"username\":\"alice\"}"));
        QVERIFY(!client.session());
    }

    // The refused reply decodes properly but has an empty username and no accounts. Either a name
    // or an account is enough to pass: the last part sends an empty name with one account and
    // expects success.
    void anonymousSessionIsRefusedAndTheOldOneKept()
    {
        ScriptedJMAPServer server;
        JMAPClient client(configuration(server.serverURL()));
        await(client.connect());
        // A proxy that drops the Authorization header: the server answers anonymously.
        server.http.route("/.well-known/jmap", ScriptedReply::json("{\"apiUrl\":\"/api/\",\"username\":\"\"}"));
        QVERIFY(failure(client.connect())
                    .startsWith(QStringLiteral("The server answered without authenticating the request")));
        // The first connect() succeeded as alice, and the failed second one must not overwrite
        // that result.
        QCOMPARE(client.session()->username, QStringLiteral("alice"));
        // An empty username with an account is accepted.
        server.http.route("/.well-known/jmap",
            ScriptedReply::json(
                "{\"apiUrl\":\"/api/\",\"username\":\"\",\"accounts\":{\"x\":{\"name\":\"x\",\"isPersonal\":true,"
                "\"isReadOnly\":false,\"accountCapabilities\":{}}}}"));
        server.http.clearRequests();
        JMAPClient second(configuration(server.serverURL()));
        QCOMPARE(failure(second.connect()), QStringLiteral("(no error)"));
        QCOMPARE(second.session()->accounts.size(), 1);
    }

    // The redirect stays on the same scheme, host and port, so the Authorization header has to be
    // sent again with the second request; without it the session resource could not tell who is
    // asking.
    void sameOriginRedirectKeepsCredentials()
    {
        ScriptedJMAPServer server;
        // The well-known address redirects to the session resource, as real servers do.
        server.http.route("/.well-known/jmap", ScriptedReply::redirect(301, server.http.url("/jmap").toEncoded()));
        server.http.route("/jmap", ScriptedReply::json(*JSON(server.session).toJSONText()));
        JMAPClient client(configuration(server.serverURL()));
        QCOMPARE(await(client.connect()).username, QStringLiteral("alice"));
        // The count is checked first because a mismatch returns from the test, so at(1) below is
        // not reached unless a second request was recorded.
        QCOMPARE(server.http.requests().size(), 2);
        QCOMPARE(server.http.requests().at(1).target, QByteArray("/jmap"));
        QCOMPARE(server.http.requests().at(1).header("Authorization"), basicAlice);
    }

    // An origin is scheme, host and port together, so each row changes just one part of it: the
    // port, or the host name with the port unchanged.
    void crossOriginRedirectDropsCredentials_data()
    {
        QTest::addColumn<bool>("otherPort");
        QTest::newRow("same host, other port") << true;
        QTest::newRow("same port, other host name") << false;
    }
    void crossOriginRedirectDropsCredentials()
    {
        QFETCH(bool, otherPort);
        ScriptedJMAPServer server;
        ScriptedJMAPServer other;
        // Starts as an address on the first server and is then altered in one part. In the host
        // name row, localhost with the same port still reaches that first server, although it
        // counts as another origin.
        QUrl target = server.http.url("/elsewhere");
        if (otherPort)
            target.setPort(other.http.port());
        else
            target.setHost(QStringLiteral("localhost"));
        server.http.route("/.well-known/jmap", ScriptedReply::redirect(302, target.toEncoded()));
        // Both servers answer /elsewhere with 401, so whichever one the row leads to ends the
        // exchange there and leaves the redirected request as its last.
        server.http.route("/elsewhere", status(401));
        other.http.route("/elsewhere", status(401));
        JMAPClient client(configuration(server.serverURL()));
        QCOMPARE(failure(client.connect()), QStringLiteral("The server rejected your username or password."));
        const ScriptedHTTPServer &landed = otherPort ? other.http : server.http;
        const ScriptedRequest last = landed.requests().last();
        QCOMPARE(last.target, QByteArray("/elsewhere"));
        // Only the credentials are dropped. The User-Agent checked next is still sent, which shows
        // the request was rebuilt without the password rather than stripped of all its headers.
        QVERIFY(!last.header("Authorization"));
        QCOMPARE(last.header("User-Agent"), QByteArray("Ostrel/1.0 (Linux; JMAP)"));
    }

    // No scripted server stands behind this address. The other tests run over plain HTTP to the
    // local machine, which is the exception the message describes.
    void plainHTTPToAnotherMachineIsRefused()
    {
        JMAPClient client(configuration(QStringLiteral("http://mail.example.com")));
        QCOMPARE(failure(client.connect()),
            QStringLiteral("“http://mail.example.com” is not an encrypted (https) address, so your password would "
                           "cross the network readable by anyone on the way. Use an https address; plain http is "
                           "accepted only for this computer (localhost)."));
    }

    // The configured address is acceptable here, but the session it returns names plain HTTP
    // addresses on other hosts. Connecting therefore succeeds, and the refusal comes when such an
    // address is about to be used.
    void sessionURLsMayNotLeadToPlainHTTPElsewhere()
    {
        ScriptedJMAPServer server;
        server.session.insert(QStringLiteral("apiUrl"), QStringLiteral("http://api.example.com/api/"));
        server.session.insert(QStringLiteral("eventSourceUrl"), QStringLiteral("http://push.example.com/{types}"));
        JMAPClient client(configuration(server.serverURL()));
        await(client.connect());
        QVERIFY(failure(client.mailboxes(QStringLiteral("A1")))
                    .startsWith(QStringLiteral("“http://api.example.com/api/” is not an encrypted (https) address")));
        // The template is expanded before it is checked, so {types} already reads as an asterisk
        // in the message. The quoted address takes 27 characters, so a prefix of 50 covers it and
        // runs on into the reason.
        QCOMPARE(failure(client.eventSourceURL()).left(50),
            QStringLiteral("“http://push.example.com/*” is not an encrypted (https) address").left(50));
        // The single request is the session fetch; neither refused address led to another one.
        QCOMPARE(server.http.requests().size(), 1);
    }

    void callCheckedNamesTheFailingMethod_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with type") << "forbidden"
                                   << "Mailbox/get failed: forbidden";
        QTest::newRow("without type") << ""
                                      << "Mailbox/get failed: unknownError";
    }
    // Three calls go out together and the middle one fails. An error response carries the name
    // "error" instead of the method's, so the message has to take Mailbox/get from the request
    // that was sent.
    void callCheckedNamesTheFailingMethod()
    {
        QFETCH(QString, type);
        QFETCH(QString, expected);
        ScriptedJMAPServer server;
        server.respond = [&](const ReceivedCall &call) {
            if (call.callId != QLatin1String("b"))
                return ScriptedJMAPServer::reply(call, {});
            // An empty type stands for an error object with no type member at all. It is built by
            // hand as the usual triple of name, arguments and call id, and the client is expected
            // to fall back to unknownError.
            return type.isEmpty() ? JSONArray { QStringLiteral("error"), JSONObject {}, call.callId }
                                  : ScriptedJMAPServer::error(call, type);
        };
        JMAPClient client(configuration(server.serverURL()));
        const QList<MethodCall> calls { MethodCall(QStringLiteral("Email/get"), {}, QStringLiteral("a")),
            MethodCall(QStringLiteral("Mailbox/get"), {}, QStringLiteral("b")),
            MethodCall(QStringLiteral("Thread/get"), {}, QStringLiteral("c")) };
        QCOMPARE(failure(client.callChecked({ JMAPCapability::core }, calls)), expected);
        // The unchecked call hands the error back like any other response.
        const QList<Invocation> responses = await(client.call({ JMAPCapability::core }, calls));
        QCOMPARE(responses.size(), 3);
        QVERIFY(responses.at(1).isError());
        // Decoding an error response throws instead of giving an empty result. An invocation on
        // its own knows only its call id, hence "b failed" here where callChecked() could name the
        // method.
        try {
            (void)responses.at(1).result<JSONObject>();
            QFAIL("an error response does not decode");
        } catch (const JMAPError &error) {
            QCOMPARE(error.message(),
                type.isEmpty() ? QStringLiteral("b failed: unknownError") : QStringLiteral("b failed: ") + type);
        }
    }

    // Two messages divide the cases. Text that does not parse, a missing member and a member that
    // is not an array all count as missing methodResponses; an array whose entry is not a triple
    // with a string id counts as a malformed invocation.
    void malformedResponses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not JSON") << QByteArray("<html>")
                                  << "Unexpected response from the server: missing methodResponses";
        QTest::newRow("truncated") << QByteArray("{\"methodResponses\":[[\"Core/echo\",{},\"c")
                                   << "Unexpected response from the server: missing methodResponses";
        QTest::newRow("no member") << QByteArray("{\"sessionState\":\"1\"}")
                                   << "Unexpected response from the server: missing methodResponses";
        QTest::newRow("not an array") << QByteArray("{\"methodResponses\":{}}")
                                      << "Unexpected response from the server: missing methodResponses";
        QTest::newRow("two members") << QByteArray("{\"methodResponses\":[[\"Core/echo\",{}]]}")
                                     << "Unexpected response from the server: malformed invocation";
        QTest::newRow("id not a string") << QByteArray("{\"methodResponses\":[[\"Core/echo\",{},7]]}")
                                         << "Unexpected response from the server: malformed invocation";
        // An empty array is well formed, so call() accepts it even though one call was sent.
        // Noticing the missing answer is left to methods that need one, as the next test shows.
        QTest::newRow("empty") << QByteArray("{\"methodResponses\":[]}") << "(no error)";
    }
    void malformedResponses()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        ScriptedJMAPServer server;
        server.http.route("/api/", ScriptedReply::json(body));
        JMAPClient client(configuration(server.serverURL()));
        QCOMPARE(failure(client.call({ JMAPCapability::core }, { MethodCall(QStringLiteral("Core/echo"), {}, "c") })),
            expected);
    }

    // The list of responses is empty, so mailboxes() has no first element to read. It must report
    // which method went unanswered instead of indexing past the end.
    void shortReplyIsReportedNotOverread()
    {
        ScriptedJMAPServer server;
        server.http.route("/api/", ScriptedReply::json("{\"methodResponses\":[]}"));
        JMAPClient client(configuration(server.serverURL()));
        QCOMPARE(failure(client.mailboxes(QStringLiteral("A1"))),
            QStringLiteral("Unexpected response from the server: no response to Mailbox/get"));
    }

    void allEmailIdsPagesUpToTheCap_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("mailboxSize");
        QTest::addColumn<bool>("reportTotal");
        QTest::addColumn<QList<qint64>>("positions");
        QTest::addColumn<int>("expected");
        // The cap is tested between pages and does not trim the result. After the first page 500
        // ids are below 600, so position 500 is fetched too; now 1000 ids reach the cap and all of
        // them are returned.
        QTest::newRow("cap 600 of 1200") << qint64(600) << 1200 << true << QList<qint64> { 0, 500 } << 1000;
        // A cap of zero is already met before the first page, so no query is sent and the list is
        // empty.
        QTest::newRow("cap 0") << qint64(0) << 1200 << true << QList<qint64> {} << 0;
        // Pages of 500, 500 and 200 add up to the reported total of 1200, which ends the loop
        // without a further query for an empty page.
        QTest::newRow("total reached") << qint64(10000) << 1200 << true << QList<qint64> { 0, 500, 1000 } << 1200;
        // Without a total, a short page is not taken as the end: position 500 yields 200 ids, and
        // only the empty page at position 700 stops the loop.
        QTest::newRow("empty page ends") << qint64(10000) << 700 << false << QList<qint64> { 0, 500, 700 } << 700;
    }
    void allEmailIdsPagesUpToTheCap()
    {
        QFETCH(qint64, cap);
        QFETCH(int, mailboxSize);
        QFETCH(bool, reportTotal);
        QFETCH(QList<qint64>, positions);
        QFETCH(int, expected);
        ScriptedJMAPServer server;
        // Plays a mailbox holding M0, M1 and so on, and returns the slice the query asks for. With
        // 1200 messages, position 1000 and limit 500 give M1000 to M1199; a position at or past
        // the end gives an empty page.
        server.respond = [&](const ReceivedCall &call) {
            const qint64 position = call.arguments.find(u"position")->toInt();
            const qint64 limit = call.arguments.find(u"limit")->toInt();
            JSONArray page;
            for (qint64 i = position; i < std::min<qint64>(mailboxSize, position + limit); ++i)
                page.append(QStringLiteral("M%1").arg(i));
            JSONObject arguments { { QStringLiteral("ids"), page }, { QStringLiteral("position"), position } };
            if (reportTotal)
                arguments.insert(QStringLiteral("total"), mailboxSize);
            return ScriptedJMAPServer::reply(call, arguments);
        };
        JMAPClient client(configuration(server.serverURL()));
        const QStringList result = await(client.allEmailIds(QStringLiteral("A1"), QStringLiteral("inbox"), cap));
        QCOMPARE(result.size(), expected);
        if (expected > 0)
            QCOMPARE(result.first(), QStringLiteral("M0"));
        // Collects the positions in the order of arrival, so the final comparison checks both how
        // many queries were made and where each started.
        QList<qint64> seen;
        for (const ReceivedCall &call : server.calls) {
            seen.append(call.arguments.find(u"position")->toInt());
            QCOMPARE(call.name, QStringLiteral("Email/query"));
            QCOMPARE(call.callId, QStringLiteral("aq0"));
            // The page size stays at 500 whatever the cap is, even when fewer ids would be enough
            // to reach it.
            QCOMPARE(call.arguments.find(u"limit")->toInt(), 500);
            QCOMPARE(*call.arguments.find(u"filter"),
                JSON(JSONObject { { QStringLiteral("inMailbox"), QStringLiteral("inbox") } }));
            QVERIFY(!call.arguments.contains(u"sort") && !call.arguments.contains(u"calculateTotal"));
        }
        QCOMPARE(seen, positions);
    }

    void queryEmailsShapeAndOrder()
    {
        const QList<MailSort> newestFirst { MailSort(QStringLiteral("receivedAt"), false) };
        ScriptedJMAPServer server;
        // The two answers disagree on purpose: the query lists m3, m1, m2, while the get returns
        // m1, m3 and a second m1. The client has to reconcile them.
        server.respond = [](const ReceivedCall &call) {
            if (call.name == QLatin1String("Email/query"))
                return ScriptedJMAPServer::reply(call,
                    { { QStringLiteral("ids"), JSONArray { "m3", "m1", "m2" } }, { QStringLiteral("total"), 3 } });
            // m2 is gone by now; m1 is listed twice.
            return ScriptedJMAPServer::reply(call,
                { { QStringLiteral("list"),
                    JSONArray { JSONObject { { QStringLiteral("id"), "m1" }, { QStringLiteral("subject"), "one" } },
                        JSONObject { { QStringLiteral("id"), "m3" },
                            { QStringLiteral("header:List-Unsubscribe"),
                                " <mailto:off@example.com>,\r\n <https://example.com/off>" } },
                        JSONObject { { QStringLiteral("id"), "m1" }, { QStringLiteral("subject"), "dup" } } } } });
        };
        JMAPClient client(configuration(server.serverURL()));
        const JMAPClient::EmailQuery result
            = await(client.queryEmails(QStringLiteral("A1"), std::nullopt, newestFirst, 0, 60, false));
        QCOMPARE(result.query.total, 3);
        // The query's order wins over the order of the list. m3 comes first, then m1 with the
        // subject of its first entry, and m2 is left out because no message came back for it.
        QCOMPARE(result.emails.size(), 2);
        QCOMPARE(result.emails.at(0).id, QStringLiteral("m3"));
        QCOMPARE(result.emails.at(1).subject, QStringLiteral("one"));
        const JSONObject query = server.calls.at(0).arguments;
        // A filter that is not set and threads that are not collapsed are omitted from the
        // arguments rather than sent as null or false.
        QVERIFY(!query.contains(u"filter"));
        QVERIFY(!query.contains(u"collapseThreads"));
        QCOMPARE(*query.find(u"calculateTotal"), JSON(true));
        QCOMPARE(*query.find(u"sort"), JSON(JSONArray { newestFirst.first().json() }));
        const JSONObject get = server.calls.at(1).arguments;
        QCOMPARE(server.calls.at(1).callId, QStringLiteral("q1"));
        // The get names the result of call q0 instead of listing ids. JMAP resolves such a
        // reference only within one request, so the two calls have to travel together with the
        // query first.
        QCOMPARE(*get.find(u"#ids"),
            resultReference(QStringLiteral("q0"), QStringLiteral("Email/query"), QStringLiteral("/ids")));
        // The list header is asked for raw (strict servers refuse its Text form) and read back as text.
        QStringList expectedProperties = Email::envelopeProperties();
        expectedProperties.replace(expectedProperties.indexOf(QStringLiteral("header:List-Unsubscribe:asText")),
            QStringLiteral("header:List-Unsubscribe"));
        QCOMPARE(ids(*get.find(u"properties")), expectedProperties);
        // Reading the raw value back removes the leading space and the line folding: the CRLF goes
        // and the space after it remains, which leaves one space behind the comma.
        QCOMPARE(
            result.emails.at(0).listUnsubscribe, QStringLiteral("<mailto:off@example.com>, <https://example.com/off>"));
        QVERIFY(!result.emails.at(1).listUnsubscribe);
        QCOMPARE(server.usings.at(0), QStringList({ JMAPCapability::core, JMAPCapability::mail }));

        // The first queryEmails() recorded calls 0 and 1, so the query of this second one is call
        // 2. It covers the opposite choices: a filter is present, threads are collapsed and the
        // sort list is empty.
        await(client.queryEmails(
            QStringLiteral("A1"), MailFilter::hasKeyword(QStringLiteral("$flagged")), {}, 60, 60, true));
        QCOMPARE(
            *server.calls.at(2).arguments.find(u"filter"), MailFilter::hasKeyword(QStringLiteral("$flagged")).json());
        QCOMPARE(*server.calls.at(2).arguments.find(u"collapseThreads"), JSON(true));
    }

    // Fetching nothing returns an empty result at once, without any API request. Destroying
    // nothing is different: the call is still sent, with an empty array.
    void emptyIdListsCostNoRequest()
    {
        ScriptedJMAPServer server;
        server.respond = [](const ReceivedCall &call) {
            return ScriptedJMAPServer::reply(call, { { QStringLiteral("destroyed"), JSONArray {} } });
        };
        JMAPClient client(configuration(server.serverURL()));
        QVERIFY(await(client.fetchEmails(QStringLiteral("A1"), {})).isEmpty());
        QVERIFY(await(client.fetchEmailBodies(QStringLiteral("A1"), {}, 1000)).isEmpty());
        QVERIFY(await(client.threads(QStringLiteral("A1"), {})).isEmpty());
        QCOMPARE(server.apiRequests(), 0);
        await(client.destroyEmails(QStringLiteral("A1"), {}));
        QCOMPARE(server.calls.size(), 1);
        QCOMPARE(*server.calls.at(0).arguments.find(u"destroy"), JSON(JSONArray {}));
    }

    // The limits belong to the session, so they are set on the server before connect() fetches it.
    // From then on the client has to divide long lists itself and join the partial answers into
    // one result.
    void longIdListsAreSplitToTheServersLimits()
    {
        ScriptedJMAPServer server;
        server.setCoreLimit(QStringLiteral("maxObjectsInGet"), 2);
        server.setCoreLimit(QStringLiteral("maxObjectsInSet"), 3);
        server.respond = [](const ReceivedCall &call) {
            if (call.name == QLatin1String("Email/get")) {
                JSONArray list;
                for (const JSON &id : call.arguments.find(u"ids")->toArray())
                    list.append(JSONObject { { QStringLiteral("id"), id } });
                return ScriptedJMAPServer::reply(call, { { QStringLiteral("list"), list } });
            }
            // Echoes every requested id as destroyed and also lists e4 as refused when it is in
            // the batch. Only the second batch contains e4, so its error must survive the merging
            // of the answers.
            const JSON *destroy = call.arguments.find(u"destroy");
            JSONObject refused;
            if (destroy->toArray().contains(JSON("e4")))
                refused.insert(
                    QStringLiteral("e4"), JSONObject { { QStringLiteral("type"), QStringLiteral("notFound") } });
            return ScriptedJMAPServer::reply(call,
                { { QStringLiteral("destroyed"), *destroy }, { QStringLiteral("notDestroyed"), refused },
                    { QStringLiteral("newState"), call.callId } });
        };
        JMAPClient client(configuration(server.serverURL()));
        await(client.connect());
        const QStringList five { "e1", "e2", "e3", "e4", "e5" };
        const QList<Email> emails = await(client.fetchEmails(QStringLiteral("A1"), five));
        QCOMPARE(emails.size(), 5);
        QCOMPARE(emails.at(4).id, QStringLiteral("e5"));
        // Five ids at two per get make batches of 2, 2 and 1, and the emails come back joined in
        // the original order.
        QCOMPARE(server.calls.size(), 3);
        for (const ReceivedCall &call : server.calls)
            QVERIFY(call.arguments.find(u"ids")->toArray().size() <= 2);
        server.calls.clear();
        const SetResponse<Email> destroyed = await(client.destroyEmails(QStringLiteral("A1"), five));
        // With three per set the batches are e1 to e3 and e4 to e5. The destroyed lists add up to
        // five because the scripted server reports e4 there as well.
        QCOMPARE(server.calls.size(), 2);
        QCOMPARE(destroyed.destroyed->size(), 5);
        QCOMPARE(destroyed.firstError()->type, QStringLiteral("notFound"));
        // The query's page is held to what one Email/get may fetch.
        server.calls.clear();
        server.respond = [](const ReceivedCall &call) {
            return ScriptedJMAPServer::reply(
                call, { { QStringLiteral("ids"), JSONArray {} }, { QStringLiteral("list"), JSONArray {} } });
        };
        await(client.queryEmails(QStringLiteral("A1"), std::nullopt, {}, 0, 500, false));
        // The caller asked for 500, but the get takes its ids by reference from the query and so
        // cannot be split afterwards; the limit drops to 2 beforehand.
        QCOMPARE(server.calls.at(0).arguments.find(u"limit")->toInt(), 2);
    }

    void mailboxRequests()
    {
        ScriptedJMAPServer server;
        server.respond = [](const ReceivedCall &call) {
            if (call.name == QLatin1String("Mailbox/changes"))
                return ScriptedJMAPServer::reply(call,
                    { { QStringLiteral("newState"), "2" }, { QStringLiteral("created"), JSONArray { "n" } },
                        { QStringLiteral("updated"), JSONArray { "u" } },
                        { QStringLiteral("destroyed"), JSONArray {} } });
            // Two gets follow the changes call, one for the created and one for the updated
            // mailboxes. They are told apart by call id: c1 is answered with n, the other with u.
            if (call.name == QLatin1String("Mailbox/get")) {
                const QString which = call.callId == QLatin1String("c1") ? QStringLiteral("n") : QStringLiteral("u");
                return ScriptedJMAPServer::reply(call,
                    { { QStringLiteral("list"),
                        JSONArray {
                            JSONObject { { QStringLiteral("id"), which }, { QStringLiteral("name"), which } } } } });
            }
            return ScriptedJMAPServer::reply(call, {});
        };
        JMAPClient client(configuration(server.serverURL()));
        const JMAPClient::MailboxChanges changes
            = await(client.mailboxChanges(QStringLiteral("A1"), QStringLiteral("1")));
        QCOMPARE(changes.changes.newState, QStringLiteral("2"));
        // Both answers are joined into one list, with created mailboxes ahead of updated ones.
        QCOMPARE(changes.mailboxes.size(), 2);
        QCOMPARE(changes.mailboxes.at(0).id, QStringLiteral("n"));
        QCOMPARE(changes.mailboxes.at(1).id, QStringLiteral("u"));
        QCOMPARE(*server.calls.at(2).arguments.find(u"#ids"),
            resultReference(QStringLiteral("c0"), QStringLiteral("Mailbox/changes"), QStringLiteral("/updated")));

        server.calls.clear();
        // A parent that is not set is written as an explicit null, which in JMAP places the
        // mailbox at the top level. Moving a mailbox there relies on the same null.
        await(client.createMailbox(QStringLiteral("A1"), QStringLiteral("Top"), std::nullopt));
        await(client.moveMailbox(QStringLiteral("A1"), QStringLiteral("m9"), std::nullopt));
        await(client.destroyMailbox(QStringLiteral("A1"), QStringLiteral("m9"), true));
        QCOMPARE(*server.calls.at(0).arguments.find(u"create"),
            JSON(JSONObject { { QStringLiteral("new"),
                JSONObject {
                    { QStringLiteral("name"), QStringLiteral("Top") }, { QStringLiteral("parentId"), nullptr } } } }));
        QCOMPARE(server.calls.at(0).callId, QStringLiteral("mc0"));
        QCOMPARE(server.calls.at(1).arguments.find(u"update")->pointer(u"/m9/parentId"), JSON());
        QCOMPARE(*server.calls.at(2).arguments.find(u"onDestroyRemoveEmails"), JSON(true));
        QCOMPARE(*server.calls.at(2).arguments.find(u"destroy"), JSON(JSONArray { "m9" }));
    }

    // Ids, names and types are put into URL templates, so reserved characters in them must be
    // percent-encoded. Otherwise a slash or question mark inside a value would change the path or
    // the query.
    void blobTemplatesAreEncoded()
    {
        ScriptedJMAPServer server;
        // One handler serves all addresses: it recognises downloads and uploads by their prefix
        // and answers everything else with the session.
        server.http.setHandler([&](const ScriptedRequest &request) {
            if (request.target.startsWith("/download/"))
                return ScriptedReply::json("blob bytes");
            if (request.target.startsWith("/upload/"))
                return ScriptedReply::json(
                    "{\"accountId\":\"A/1\",\"blobId\":\"B9\",\"type\":\"text/plain\",\"size\":3}");
            return ScriptedReply::json(*JSON(server.session).toJSONText());
        });
        JMAPClient client(configuration(server.serverURL()));
        // Unlike upload(), download() does not discover the session by itself. Without one it
        // fails before anything is sent.
        QCOMPARE(failure(client.download(
                     QStringLiteral("A1"), QStringLiteral("b"), QStringLiteral("n"), QStringLiteral("t"))),
            QStringLiteral("Not connected to the server yet."));
        QCOMPARE(server.http.requests().size(), 0);
        // The upload discovers the session first.
        const JMAPClient::UploadResult uploaded
            = await(client.upload(QStringLiteral("A/1"), "abc", QStringLiteral("text/plain")));
        QCOMPARE(uploaded.blobId, QStringLiteral("B9"));
        // Request 0 was the discovery, so the upload is request 1. The slash in the account id A/1
        // becomes %2F and stays inside one path segment.
        QCOMPARE(server.http.requests().at(1).target, QByteArray("/upload/A%2F1/"));
        QCOMPARE(server.http.requests().at(1).header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(server.http.requests().at(1).body, QByteArray("abc"));

        // The arguments gather characters with a meaning in URLs: slashes and dots in the blob id,
        // space, question mark, equals sign, ampersand, hash and semicolon in the file name, and a
        // parameter in the type.
        QCOMPARE(await(client.download(QStringLiteral("A1"), QStringLiteral("b/../x"),
                     QStringLiteral("my file/a?b=c&d#e;f"), QStringLiteral("text/plain; q=1&x=y"))),
            QByteArray("blob bytes"));
        const ScriptedRequest download = server.http.requests().at(2);
        QCOMPARE(download.target,
            QByteArray("/download/A1/b%2F..%2Fx/my%20file%2Fa%3Fb%3Dc%26d%23e%3Bf"
                       "?accept=text%2Fplain%3B%20q%3D1%26x%3Dy"));
        QCOMPARE(download.header("Authorization"), basicAlice);
        // The wanted type travels in the accept parameter of the address, so no Accept header is
        // added to the download.
        QVERIFY(!download.header("Accept"));
    }

    void eventSourceURLIsExpanded()
    {
        ScriptedJMAPServer server;
        JMAPClient client(configuration(server.serverURL()));
        // Expansion fills the template with all types, a connection that is not closed after an
        // event, and a ping interval of 10.
        QCOMPARE(await(client.eventSourceURL()), server.http.url("/events?types=*&closeafter=no&ping=10"));
        // Changing the scripted session is not enough, because the client still holds the one it
        // fetched. update() discards it even when the configuration is equal, and the next call
        // discovers the session afresh.
        server.session.remove(u"eventSourceUrl");
        client.update(configuration(server.serverURL()));
        QVERIFY(!client.session());
        // A server without an event source address is a normal case: the result is empty and no
        // error is raised.
        QCOMPARE(await(client.eventSourceURL()), std::nullopt);
    }

    void validateSieve_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("expected");
        QTest::newRow("valid, null") << QByteArray("{\"error\":null}") << QString();
        QTest::newRow("valid, absent") << QByteArray("{}") << QString();
        // A failure of the method itself, such as a server that does not know it, is not reported
        // as a fault in the script.
        QTest::newRow("error response") << QByteArray("error") << QString();
        QTest::newRow("type and description")
            << QByteArray("{\"error\":{\"type\":\"invalidSieve\",\"description\":\"line 3: unknown command\"}}")
            << "invalidSieve: line 3: unknown command";
        QTest::newRow("type only") << QByteArray("{\"error\":{\"type\":\"invalidSieve\"}}") << "invalidSieve";
        // An error object without a type gets the word invalid in its place, followed by the
        // description if there is one. A value that is not an object gives the bare word.
        QTest::newRow("no type") << QByteArray("{\"error\":{\"description\":\"bad\"}}") << "invalid: bad";
        QTest::newRow("not an object") << QByteArray("{\"error\":\"bad\"}") << "invalid";
    }
    void validateSieve()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, expected);
        ScriptedJMAPServer server;
        server.respond = [&](const ReceivedCall &call) {
            // The row holding the bare word error is no JSON but a signal to this handler to
            // answer with a method error. The other rows are parsed and become the arguments of
            // the reply.
            if (response == "error")
                return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
            return ScriptedJMAPServer::reply(call, JSON::fromJSONText(response).toObject());
        };
        JMAPClient client(configuration(server.serverURL()));
        const std::optional<QString> result = await(client.validateSieve(QStringLiteral("A1"), QStringLiteral("B1")));
        // An empty optional means the script has no reported error. It is folded into an empty
        // string here so that the valid rows can share the expected column.
        QCOMPARE(result.value_or(QString()), expected);
        QCOMPARE(server.calls.at(0).name, QStringLiteral("SieveScript/validate"));
        QCOMPARE(server.calls.at(0).callId, QStringLiteral("sv1"));
        QCOMPARE(server.usings.at(0), QStringList({ JMAPCapability::core, JMAPCapability::sieve }));
    }

    // The expected column holds either the id that saveSieve() returns or the text of its error,
    // since the test catches both in one variable.
    void saveSieve_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("validation");
        QTest::addColumn<QString>("setError");
        QTest::addColumn<QString>("expected");
        QTest::newRow("create") << false << QString() << QString() << "S-new";
        QTest::newRow("replace") << true << QString() << QString() << "S1";
        QTest::newRow("rejected")
            << false << "invalidSieve" << QString()
            << "Unexpected response from the server: the server rejected the rules — invalidSieve";
        QTest::newRow("refused")
            << true << QString() << "forbidden"
            << "Unexpected response from the server: the server would not save the rules: forbidden";
    }
    // Saving takes three steps in a fixed order: upload the text as a blob, validate that blob,
    // then store it with a set call. Request 0 is the session and request 1 the upload, while
    // validation and set are API calls 0 and 1.
    void saveSieve()
    {
        QFETCH(bool, replace);
        QFETCH(QString, validation);
        QFETCH(QString, setError);
        QFETCH(QString, expected);
        ScriptedJMAPServer server;
        QByteArray uploaded;
        server.http.route("/upload/A1/", ScriptedReply::json("{\"blobId\":\"B7\"}"));
        server.respond = [&](const ReceivedCall &call) {
            if (call.name == QLatin1String("SieveScript/validate"))
                return ScriptedJMAPServer::reply(call,
                    validation.isEmpty() ? JSONObject { { QStringLiteral("error"), nullptr } }
                                         : JSONObject { { QStringLiteral("error"),
                                             JSONObject { { QStringLiteral("type"), validation } } } });
            // For a plain replacement the arguments stay empty, so the client must return the id
            // it already had, S1. A creation has to read the new id from the entry under the
            // creation id "new".
            JSONObject arguments;
            if (!setError.isEmpty())
                arguments.insert(QStringLiteral("notUpdated"),
                    JSONObject { { QStringLiteral("S1"), JSONObject { { QStringLiteral("type"), setError } } } });
            else if (!replace)
                arguments.insert(QStringLiteral("created"),
                    JSONObject { { QStringLiteral("new"), JSONObject { { QStringLiteral("id"), "S-new" } } } });
            return ScriptedJMAPServer::reply(call, arguments);
        };
        JMAPClient client(configuration(server.serverURL()));
        std::optional<SieveScript> existing;
        // The existing script is called "old" while the call below passes "filters". The update is
        // expected to send only the new blobId, so a replacement leaves the stored name alone.
        if (replace)
            existing = SieveScript { QStringLiteral("S1"), QStringLiteral("old"), QStringLiteral("B0"), false };
        QString outcome;
        try {
            outcome = await(
                client.saveSieve(QStringLiteral("A1"), QStringLiteral("keep;\n"), existing, QStringLiteral("filters")));
        } catch (const JMAPError &error) {
            outcome = error.message();
        }
        QCOMPARE(outcome, expected);
        QCOMPARE(server.http.requests().at(1).body, QByteArray("keep;\n"));
        QCOMPARE(server.http.requests().at(1).header("Content-Type"), QByteArray("application/sieve"));
        // The upload checked above has already happened when validation rejects the text, so only
        // the set call can be held back.
        if (!validation.isEmpty()) {
            QCOMPARE(server.calls.size(), 1); // nothing stored after a rejection
            return;
        }
        const ReceivedCall set = server.calls.at(1);
        QCOMPARE(set.callId, QStringLiteral("sv2"));
        if (replace) {
            QCOMPARE(*set.arguments.find(u"update"),
                JSON(JSONObject { { QStringLiteral("S1"), JSONObject { { QStringLiteral("blobId"), "B7" } } } }));
            QCOMPARE(*set.arguments.find(u"onSuccessActivateScript"), JSON("S1"));
            QVERIFY(!set.arguments.contains(u"create"));
        } else {
            QCOMPARE(*set.arguments.find(u"create"),
                JSON(JSONObject { { QStringLiteral("new"),
                    JSONObject { { QStringLiteral("name"), "filters" }, { QStringLiteral("blobId"), "B7" } } } }));
            // A script being created has no id yet. JMAP lets the same call refer to it by its
            // creation id with a leading hash, so storing and activating need no second request.
            QCOMPARE(*set.arguments.find(u"onSuccessActivateScript"), JSON("#new"));
        }
    }

    // The byte E9 is an accented e in Latin-1, but in UTF-8 it starts a longer sequence that never
    // follows. The text must still load, with the replacement character U+FFFD standing for that
    // byte.
    void sieveTextToleratesBadUTF8()
    {
        ScriptedJMAPServer server;
        server.http.setHandler([&](const ScriptedRequest &request) {
            if (request.target.startsWith("/download/"))
                return ScriptedReply::json("keep; # caf\xe9");
            return ScriptedReply::json(*JSON(server.session).toJSONText());
        });
        JMAPClient client(configuration(server.serverURL()));
        await(client.connect());
        QCOMPARE(await(client.sieveText(QStringLiteral("A1"), QStringLiteral("B1"))),
            QStringLiteral("keep; # caf") + QChar(0xFFFD));
        QCOMPARE(server.http.requests().last().target,
            QByteArray("/download/A1/B1/script.sieve?accept=application%2Fsieve"));
    }

    void cancellationEndsTheCall()
    {
        ScriptedJMAPServer server;
        // A silent reply leaves the API request open, so cancellation is the only thing that can
        // finish the call.
        ScriptedReply silent;
        silent.silent = true;
        server.http.route("/api/", silent);
        JMAPClient client(configuration(server.serverURL()));
        std::stop_source stop;
        // The session fetch also raises this signal, so the handler waits until an API request has
        // been counted. That way the stop arrives while the method call itself is pending, not
        // during discovery.
        QObject::connect(&server.http, &ScriptedHTTPServer::requestReceived, [&] {
            if (server.apiRequests() > 0)
                stop.request_stop();
        });
        QCOMPARE(failure(client.mailboxes(QStringLiteral("A1"), stop.get_token())), QStringLiteral("(cancelled)"));
        // A stop before the start sends nothing.
        server.http.clearRequests();
        // A stop request cannot be withdrawn, so the token from the same source is already stopped
        // when this second call begins.
        QCOMPARE(failure(client.mailboxes(QStringLiteral("A1"), stop.get_token())), QStringLiteral("(cancelled)"));
        QCOMPARE(server.http.requests().size(), 0);
    }

    // Destroys the client while its coroutine is suspended on a reply. When the rest of that reply
    // arrives, the coroutine must end as cancelled and must not store a session in an object that
    // no longer exists.
    void clientGoneWhileWaiting()
    {
        ScriptedJMAPServer server;
        ScriptedReply late;
        late.stream = true; // headers now, the body only when the test says so
        server.http.route("/.well-known/jmap", late);
        auto client = std::make_unique<JMAPClient>(configuration(server.serverURL()));
        std::optional<QString> outcome;
        // The task is kept in a variable and not awaited, so the test can go on and destroy the
        // client in the meantime. `outcome` is declared before it and therefore lives longer.
        QCoro::Task<> running = connectInto(*client, outcome);
        // Runs the event loop until the server has seen the request. Destroying the client earlier
        // could miss the state under test, in which a reply is outstanding.
        QTRY_COMPARE(server.http.requests().size(), 1);
        client.reset();
        server.http.pushChunk(*JSON(server.session).toJSONText());
        server.http.endStreams();
        // The body has been sent, but the coroutine resumes only through the event loop, so the
        // outcome is polled for rather than read at once.
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(*outcome, QStringLiteral("(cancelled)"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included here, after the full definition.
OSTREL_TEST_GUILESS_MAIN(JMAPClientTest)
#include "tst_jmapclient.moc"
