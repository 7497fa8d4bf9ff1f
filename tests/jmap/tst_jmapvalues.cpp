// The JMAP values: the session resource and its derived values, the method responses, the error
// sentences, and the redirect rule's notion of an origin.
#include "TestMain.h"
#include "core/DecodingError.h"
#include "core/JSONCoding.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "platform/HTTPSession.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Decodes a literal session document and lets whatever the decoder throws pass through, which
// sessionsThatDoNotDecode relies on.
JMAPSession session(const QByteArray &json)
{
    return decodeJSONText<JMAPSession>(json);
}

// Runs f and reduces the outcome to one string: the message of a thrown JMAPError, or a fixed
// marker when f returns normally. A single comparison thus covers both success and failure. An
// exception that is not a JMAPError is not caught here.
QString sentence(const std::function<void()> &f)
{
    try {
        f();
    } catch (const JMAPError &error) {
        return error.message();
    }
    // The 200 and 204 rows of statusSentences expect exactly this text, so changing it breaks
    // them.
    return QStringLiteral("(no error)");
}

} // namespace

class JMAPValuesTest : public QObject {
    Q_OBJECT
private slots:
    void sessionWithOnlyApiUrl()
    {
        // apiUrl alone is enough to decode; the checks below pin what each absent key turns into.
        const JMAPSession s = session(R"({"apiUrl":"/jmap/"})");
        QCOMPARE(s.apiUrl, QStringLiteral("/jmap/"));
        QVERIFY(s.capabilities.isEmpty() && s.accounts.isEmpty() && s.primaryAccounts.isEmpty());
        QVERIFY(s.username.isEmpty() && s.downloadUrl.isEmpty() && s.uploadUrl.isEmpty());
        // These two stay unset when absent, while username, downloadUrl and uploadUrl become empty
        // strings. A caller has to test the two groups differently.
        QVERIFY(!s.eventSourceUrl && !s.state);
        QVERIFY(!s.core());
        // With neither accounts nor a primaryAccounts entry there is nothing to fall back on, so
        // the result is empty rather than an empty id.
        QVERIFY(!s.primaryMailAccountId());
    }

    void sessionsThatDoNotDecode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no apiUrl") << QByteArray(R"({"username":"a"})");
        // One incomplete account is enough to fail the whole session; it is not skipped.
        QTest::newRow("account without isReadOnly")
            << QByteArray(R"({"apiUrl":"/","accounts":{"a":{"name":"n","isPersonal":true,"accountCapabilities":{}}}})");
        QTest::newRow("apiUrl a number") << QByteArray(R"({"apiUrl":5})");
        // The text apiUrl does occur here, but as an array element, so the top-level type is what
        // fails.
        QTest::newRow("not an object") << QByteArray(R"(["apiUrl"])");
        // The text stops inside a string. Broken JSON is reported with the same exception type as
        // a well-formed document of the wrong shape.
        QTest::newRow("truncated") << QByteArray("{\"apiUrl\":\"/jm");
    }
    void sessionsThatDoNotDecode()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(DecodingError, session(json));
    }

    void sessionEncodesBackWithTheSameKeys()
    {
        // The core capability carries a single limit and eventSourceUrl and downloadUrl are left
        // out, so the checks below can tell an unset value from an empty one.
        const JMAPSession s = session(
            R"({"apiUrl":"/a","username":"u","capabilities":{"urn:ietf:params:jmap:core":{"maxObjectsInGet":7}},"state":"s1"})");
        const JSON json = toJSON(s);
        QCOMPARE(json.member(u"state")->toString(), QStringLiteral("s1"));
        // An unset optional is left out of the encoded object, whereas downloadUrl, equally absent
        // from the input, is written because it is held as a plain string.
        QVERIFY(!json.member(u"eventSourceUrl"));
        QVERIFY(json.member(u"downloadUrl"));
        QCOMPARE(s.core()->maxObjectsInGet, 7);
        // A limit the server did not state stays unset. Reading it as 0 would mean that no objects
        // may be set at all.
        QVERIFY(!s.core()->maxObjectsInSet);
    }

    // The rows follow the order of choice: the primaryAccounts entry for mail, then the smallest
    // id among accounts with the mail capability, then the smallest id of all.
    void primaryMailAccount_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        // The named id is returned although the session has no accounts, so callers cannot assume
        // that the result is a key of accounts.
        QTest::newRow("primary names an unknown account")
            << QByteArray(R"({"apiUrl":"/","primaryAccounts":{"urn:ietf:params:jmap:mail":"ghost"}})")
            << QStringLiteral("ghost");
        // Id 0 sorts first but lacks the mail capability, and b comes first in the document.
        // Getting a shows that the capability is checked before the order, and that the order is
        // by id.
        QTest::newRow("first mail account by id") << QByteArray(
            R"({"apiUrl":"/","accounts":{"b":{"name":"B","isPersonal":true,"isReadOnly":false,"accountCapabilities":{"urn:ietf:params:jmap:mail":{}}},"a":{"name":"A","isPersonal":true,"isReadOnly":false,"accountCapabilities":{"urn:ietf:params:jmap:mail":{}}},"0":{"name":"Z","isPersonal":true,"isReadOnly":false,"accountCapabilities":{}}}})")
                                                  << QStringLiteral("a");
        // Neither account has mail, yet an id is still returned; y is listed first, so x can only
        // come from ordering by id.
        QTest::newRow("no mail account: smallest id") << QByteArray(
            R"({"apiUrl":"/","accounts":{"y":{"name":"Y","isPersonal":true,"isReadOnly":false,"accountCapabilities":{}},"x":{"name":"X","isPersonal":true,"isReadOnly":false,"accountCapabilities":{}}}})")
                                                      << QStringLiteral("x");
    }
    void primaryMailAccount()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(session(json).primaryMailAccountId(), expected);
    }

    void diagnosticSummaryOfAnEmptyLogin()
    {
        // Each gap gets its own wording: no username, no capabilities, no accounts and an empty
        // primaryAccounts.
        QCOMPARE(session(R"({"apiUrl":"/"})").diagnosticSummary(),
            QStringLiteral("Signed in as (no username returned). The server advertised no capabilities. The server "
                           "returned no accounts for this login. That usually means the login has no mailbox of "
                           "its own — administrator accounts often behave this way. Sign in as the account that "
                           "owns the mail. primaryAccounts was empty."));
    }

    void diagnosticSummaryListsCapabilitiesAndAccounts()
    {
        // The capabilities are given out of order and come back as com.example.x, core, mail:
        // sorted, with the urn:ietf:params:jmap: prefix cut off and the vendor name left whole.
        // primaryAccounts has an entry here, though not for mail, so the closing sentence about it
        // being empty must not appear.
        const JMAPSession s = session(
            R"({"apiUrl":"/","username":"admin","capabilities":{"urn:ietf:params:jmap:mail":{},"com.example.x":{},"urn:ietf:params:jmap:core":{}},"accounts":{"u1":{"name":"Shared","isPersonal":false,"isReadOnly":true,"accountCapabilities":{}}},"primaryAccounts":{"urn:ietf:params:jmap:core":"u1"}})");
        QCOMPARE(s.diagnosticSummary(),
            QStringLiteral("Signed in as admin. Server capabilities: com.example.x, core, mail. Accounts: "
                           "Shared [u1] — no mail capability. None of them carries urn:ietf:params:jmap:mail, so "
                           "JMAP Mail is not enabled for this principal."));
    }

    void responsesDecode()
    {
        // Together with the next line this shows that list is the one required key: state alone
        // fails, while an empty list alone decodes.
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeJSONText<GetResponse<Mailbox>>(R"({"state":"1"})"));
        QVERIFY(!decodeJSONText<GetResponse<Mailbox>>(R"({"list":[]})").notFound);
        // The same pairing for queries: total without ids fails, ids without total decodes and
        // leaves total unset.
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeJSONText<QueryResponse>(R"({"total":3})"));
        QVERIFY(!decodeJSONText<QueryResponse>(R"({"ids":["a"]})").total);
        // Here newState is absent; in the following check it is present but destroyed is absent.
        // Both are refused instead of being read as no changes.
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, decodeJSONText<ChangesResponse>(R"({"created":[],"updated":[],"destroyed":[]})"));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, decodeJSONText<ChangesResponse>(R"({"newState":"2","created":[],"updated":[]})"));
        // A set response may leave out all of its result maps, and then there is no error to
        // report.
        QVERIFY(!decodeJSONText<SetResponse<JSON>>(R"({"accountId":"a"})").firstError());
    }

    void setResponseFirstError()
    {
        // notCreated is present but empty, so the search for an error has to move on to
        // notDestroyed instead of stopping at the first map it finds.
        const auto response = decodeJSONText<SetResponse<JSON>>(
            R"({"notCreated":{},"notDestroyed":{"m1":{"type":"mailboxHasEmail"}},"updated":{"x":null,"y":{"a":1}}})");
        QCOMPARE(response.firstError()->type, QStringLiteral("mailboxHasEmail"));
        // An id counts as updated whatever its value is: x maps to null and y to an object, and
        // both are listed.
        QCOMPARE(response.updatedIds(), QStringList({ "x", "y" }));
        // With errors in both maps, the one from notUpdated is reported ahead of the one from
        // notDestroyed.
        const auto updateFirst = decodeJSONText<SetResponse<JSON>>(
            R"({"notUpdated":{"a":{"type":"notFound"}},"notDestroyed":{"b":{"type":"forbidden"}}})");
        QCOMPARE(updateFirst.firstError()->type, QStringLiteral("notFound"));
    }

    void refusedSetSentence_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QString>("expected");
        // All three parts are present: the type, the description after a dash, and the property
        // names in parentheses.
        QTest::newRow("full") << QByteArray(
            R"({"type":"invalidProperties","description":"Name taken","properties":["name","parentId"]})")
                              << QStringLiteral("Unexpected response from the server: the server would not create that "
                                                "mailbox: invalidProperties — Name taken (name, parentId)");
        // An empty description and an empty property list count as absent, so neither a dangling
        // dash nor empty parentheses remain.
        QTest::newRow("type only") << QByteArray(R"({"type":"forbidden","description":"","properties":[]})")
                                   << QStringLiteral(
                                          "Unexpected response from the server: the server would not create that "
                                          "mailbox: forbidden");
    }
    void refusedSetSentence()
    {
        QFETCH(QByteArray, error);
        QFETCH(QString, expected);
        // The second argument is a verb phrase that is placed after "the server would not", so it
        // must start with a bare verb.
        QCOMPARE(JMAPError::malformedResponse(decodeJSONText<SetError>(error), QStringLiteral("create that mailbox"))
                     .message(),
            expected);
    }

    void statusSentences_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // The body is ignored for 401; 403 gives the same sentence.
        QTest::newRow("401") << 401 << QByteArray("no")
                             << QStringLiteral("The server rejected your username or password.");
        QTest::newRow("403") << 403 << QByteArray() << QStringLiteral("The server rejected your username or password.");
        QTest::newRow("500 empty") << 500 << QByteArray() << QStringLiteral("The server returned HTTP 500");
        // White space is stripped at both ends, line breaks included, before the body joins the
        // sentence.
        QTest::newRow("503 trimmed") << 503 << QByteArray("  \n busy \r\n")
                                     << QStringLiteral("The server returned HTTP 503 — busy");
        // A body that is not valid UTF-8 is dropped entirely, not shown with replacement
        // characters.
        QTest::newRow("404 invalid UTF-8")
            << 404 << QByteArray("bad \xff byte") << QStringLiteral("The server returned HTTP 404");
        // Of the 1000 characters only the first 200 reach the message, so a long error page cannot
        // flood it.
        QTest::newRow("502 long") << 502 << QByteArray(1000, 'x')
                                  << QStringLiteral("The server returned HTTP 502 — ") + QString(200, 'x');
        // Byte 400 falls inside a two-byte character: the 400 bytes are not valid UTF-8.
        QTest::newRow("502 cut character") << 502 << (QByteArray(399, 'a') + "\xc3\xa9" + QByteArray(50, 'b'))
                                           << QStringLiteral("The server returned HTTP 502");
        QTest::newRow("200 passes") << 200 << QByteArray() << QStringLiteral("(no error)");
        QTest::newRow("204 passes") << 204 << QByteArray() << QStringLiteral("(no error)");
    }
    void statusSentences()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        HTTPResponse response;
        response.status = status;
        response.body = body;
        // checkStatus reports by throwing, so a status that passes shows up here as the marker
        // text from sentence().
        QCOMPARE(sentence([&] { JMAPError::checkStatus(response); }), expected);
    }

    void fixedSentences()
    {
        // The rejected text is quoted as it was given, blanks included.
        QCOMPARE(
            JMAPError::badURL(QStringLiteral("  ")).message(), QStringLiteral("“  ” is not a valid server address."));
        QCOMPARE(JMAPError::methodError(QStringLiteral("Email/query"), QStringLiteral("unknownMethod")).message(),
            QStringLiteral("Email/query failed: unknownMethod"));
        QCOMPARE(JMAPError::noMailAccount(QStringLiteral("Signed in as x.")).message(),
            QStringLiteral("No mail account is available for this login. Signed in as x."));
        QCOMPARE(JMAPError::notConnected().message(), QStringLiteral("Not connected to the server yet."));
        // Only the beginning is compared, so the rest of this sentence can change without failing
        // the test.
        QVERIFY(JMAPError::unauthenticatedSession().message().startsWith(
            QStringLiteral("The server answered without authenticating the request — it returned")));
    }

    void cancelledTransferIsNotAnError()
    {
        // A cancelled transfer gets its own exception type, so that callers can end quietly
        // instead of showing a message.
        QVERIFY_THROWS_EXCEPTION(
            CancellationError, JMAPError::throwTransfer(HTTPError(HTTPError::Kind::cancelled, QStringLiteral("x"))));
        // sentence() catches JMAPError alone, so this checks the exception type as well as the
        // unchanged transport text.
        QCOMPARE(sentence([] {
            JMAPError::throwTransfer(HTTPError(HTTPError::Kind::transport, QStringLiteral("Host not found")));
        }),
            QStringLiteral("Host not found"));
    }

    void sessionURLs_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        // Without a scheme https is assumed, and without a path the well-known one is added.
        QTest::newRow("bare host") << "mail.example.com"
                                   << "https://mail.example.com/.well-known/jmap";
        // A lone slash counts as no path.
        QTest::newRow("slash path") << "https://mail.example.com/"
                                    << "https://mail.example.com/.well-known/jmap";
        // A path of its own turns the well-known lookup off, and the query survives.
        QTest::newRow("own path") << "https://mail.example.com/jmap/session?x=1"
                                  << "https://mail.example.com/jmap/session?x=1";
        // The surrounding blank and line feed are trimmed; the explicit http and the port are
        // kept.
        QTest::newRow("http kept") << " http://127.0.0.1:8080\n"
                                   << "http://127.0.0.1:8080/.well-known/jmap";
        // The part after the slash is recognised as a path even though no scheme was typed.
        QTest::newRow("host and path") << "example.com/jmap"
                                       << "https://example.com/jmap";
    }
    void sessionURLs()
    {
        QFETCH(QString, server);
        QFETCH(QString, expected);
        QCOMPARE(JMAPClient::sessionURL(server).toString(), expected);
    }

    void badServerTexts_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("blank") << "   ";
        QTest::newRow("no host") << "https:///path";
        QTest::newRow("not a URL") << "http://exa mple.com/";
    }
    void badServerTexts()
    {
        QFETCH(QString, server);
        // The message must quote the untrimmed input: the blank row expects its three spaces back.
        QCOMPARE(sentence([&] { JMAPClient::sessionURL(server); }),
            QStringLiteral("“%1” is not a valid server address.").arg(server));
    }

    void credentialsOnlyOverSafeLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://mail.example.com/" << true;
        QTest::newRow("http localhost") << "http://localhost:8080/" << true;
        // Host names do not depend on case, so this spelling has to be accepted as well.
        QTest::newRow("http LOCALHOST") << "http://LOCALHOST/" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1/" << true;
        QTest::newRow("http ::1") << "http://[::1]:18080/" << true;
        QTest::newRow("http other host") << "http://mail.example.com/" << false;
        QTest::newRow("http 127.0.0.2") << "http://127.0.0.2/" << false;
        // A test for a leading localhost would let this foreign host through; the whole name has
        // to match.
        QTest::newRow("http localhost lookalike") << "http://localhost.example.com/" << false;
        // A local host is not enough by itself; the scheme has to be http or https.
        QTest::newRow("ftp") << "ftp://localhost/" << false;
    }
    void credentialsOnlyOverSafeLinks()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(JMAPClient::mayCarryCredentials(QUrl(url)), allowed);
    }

    void origins_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("same") << "https://h.example/a"
                              << "https://h.example/b?c" << true;
        QTest::newRow("host case") << "https://H.Example/a"
                                   << "https://h.example/b" << true;
        // 443 is what https implies, so writing it out must not make a different origin.
        QTest::newRow("explicit default port") << "https://h.example:443/"
                                               << "https://h.example/" << true;
        QTest::newRow("other port") << "https://h.example/"
                                    << "https://h.example:8443/" << false;
        // The host is the same, but following this redirect as the same origin would move from an
        // encrypted link to a plain one.
        QTest::newRow("https to http") << "https://h.example/"
                                       << "http://h.example/" << false;
        QTest::newRow("other host") << "https://h.example/"
                                    << "https://evil.example/" << false;
    }
    void origins()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(RedirectAuthenticator::sameOrigin(QUrl(a), QUrl(b)), same);
    }
};

OSTREL_TEST_GUILESS_MAIN(JMAPValuesTest)
#include "tst_jmapvalues.moc"
