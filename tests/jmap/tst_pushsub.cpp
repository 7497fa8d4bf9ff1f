// Push subscriptions against a scripted server: listing, creating, verifying and destroying.
#include "PimMethodSupport.h"
#include "TestMain.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::test;

// Runs the client's push subscription calls against a scripted server that returns canned JSON,
// then checks both what the caller gets back and the exact arguments that were sent. Each test
// sets the server's respond handler before making a request, and reads the recorded calls only
// after awaiting the result. Creating and verifying are table-driven: their _data slots supply the
// server's answer and the expected outcome, with successes and failures both written as plain
// text.
class PushSubscriptionTest : public QObject {
    Q_OBJECT
private slots:
    void listing();
    void creating_data();
    void creating();
    void verifying_data();
    void verifying();
    void destroying();
};

void PushSubscriptionTest::listing()
{
    ScriptedJMAPServer server;
    // Only P1 survives the parse: P2 has no deviceClientId and "P3" is a string, not an object, so
    // both are skipped without failing the whole listing.
    QString answer = R"({"list":[{"id":"P1","deviceClientId":"dev","url":"https://x","types":null},
        {"id":"P2","url":"https://y"},"P3"],"notFound":[]})";
    // The answer is captured by reference, so assigning a new text to it later changes the next
    // reply without replacing the handler.
    server.respond = [&](const ReceivedCall &call) {
        return ScriptedJMAPServer::reply(call, JSON::parse(answer.toUtf8()).toObject());
    };
    auto client = clientFor(server);
    QCOMPARE(await(client->pushSubscriptions()),
        (QList<JMAPClient::PushSubscriptionInfo> { { QStringLiteral("P1"), QStringLiteral("dev") } }));
    const ReceivedCall &call = server.calls.first();
    QCOMPARE(call.name, QStringLiteral("PushSubscription/get"));
    QCOMPARE(call.callId, QStringLiteral("0"));
    // A null ids asks for every subscription. Comparing the whole text also proves that no
    // accountId is sent.
    QCOMPARE(JSON(call.arguments).rawText(), QStringLiteral(R"({"ids":null})"));
    QCOMPARE(server.usings.first(), QStringList { "urn:ietf:params:jmap:core" });
    // A list of the wrong JSON type counts as empty rather than as an error.
    answer = R"({"list":{}})";
    QVERIFY(await(client->pushSubscriptions()).isEmpty());
    server.respond = [](const ReceivedCall &c) { return ScriptedJMAPServer::error(c, QStringLiteral("forbidden")); };
    QCOMPARE(failure(client->pushSubscriptions()), QStringLiteral("PushSubscription/get failed: forbidden"));
}

// An absent types list and an empty one are different requests: the first must go out as null, the
// second as []. The outcome column holds the new id on success, otherwise the full error message.
void PushSubscriptionTest::creating_data()
{
    QTest::addColumn<std::optional<QStringList>>("types");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("sentTypes");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("all types") << std::optional<QStringList>() << R"({"created":{"new":{"id":"P9"}}})"
                               << "null"
                               << "P9";
    QTest::newRow("no types") << std::optional<QStringList>(QStringList()) << R"({"created":{"new":{"id":"P9"}}})"
                              << "[]"
                              << "P9";
    QTest::newRow("some types") << std::optional<QStringList>(QStringList { "Email", "Mailbox" })
                                << R"({"created":{"new":{"id":"P9"}}})"
                                << R"(["Email","Mailbox"])"
                                << "P9";
    QTest::newRow("refused with a type") << std::optional<QStringList>()
                                         << R"({"notCreated":{"new":{"type":"forbidden"}}})"
                                         << "null"
                                         << "PushSubscription/set failed: forbidden";
    // With no type to report, the message falls back to "not created".
    QTest::newRow("refused without a type") << std::optional<QStringList>() << R"({"notCreated":{"new":{}}})"
                                            << "null"
                                            << "PushSubscription/set failed: not created";
    // A created entry is not enough: without a string id the caller could not name the
    // subscription later, so 7 is reported as a failure.
    QTest::newRow("id not a string") << std::optional<QStringList>() << R"({"created":{"new":{"id":7}}})"
                                     << "null"
                                     << "PushSubscription/set failed: not created";
}

void PushSubscriptionTest::creating()
{
    QFETCH(std::optional<QStringList>, types);
    QFETCH(QString, answer);
    QFETCH(QString, sentTypes);
    QFETCH(QString, outcome);
    ScriptedJMAPServer server;
    server.respond = [&](const ReceivedCall &call) {
        return ScriptedJMAPServer::reply(call, JSON::parse(answer.toUtf8()).toObject());
    };
    auto client = clientFor(server);
    // Holds either the returned id or the error's message, so one comparison covers the rows that
    // succeed and those that throw.
    QString result;
    try {
        result = await(
            client->createPushSubscription(QStringLiteral("dev"), QStringLiteral("https://push.example/x"), types));
    } catch (const JMAPError &error) {
        result = error.message();
    }
    QCOMPARE(result, outcome);
    // The arguments are checked in the refused rows too, since the request is recorded whatever
    // the answer. "new" is the creation id that the scripted answers must use as their key.
    const JSON sent = *server.calls.first().arguments.find(u"create")->member(u"new");
    QCOMPARE(sent.member(u"types")->rawText(), sentTypes);
    // Dereferencing the member requires keys to be present in the request, holding an empty JSON
    // value, instead of being left out.
    QCOMPARE(*sent.member(u"keys"), JSON());
    QCOMPARE(sent.member(u"deviceClientId")->toString(), QStringLiteral("dev"));
    QCOMPARE(sent.member(u"url")->toString(), QStringLiteral("https://push.example/x"));
    QVERIFY(!server.calls.first().arguments.contains(u"accountId"));
}

void PushSubscriptionTest::verifying_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("outcome");
    // Success is the presence of the id under "updated", not its value: the null here still means
    // verified.
    QTest::newRow("updated with null") << R"({"updated":{"P1":null}})"
                                       << "(no error)";
    QTest::newRow("refused") << R"({"notUpdated":{"P1":{"type":"invalidProperties"}}})"
                             << "PushSubscription/set failed: invalidProperties";
    QTest::newRow("nothing said") << "{}"
                                  << "PushSubscription/set failed: not verified";
    // The answer must name the subscription that was asked about. An update of P2 says nothing of
    // P1, so it ends like the empty answer.
    QTest::newRow("another id updated") << R"({"updated":{"P2":null}})"
                                        << "PushSubscription/set failed: not verified";
}

void PushSubscriptionTest::verifying()
{
    QFETCH(QString, answer);
    QFETCH(QString, outcome);
    ScriptedJMAPServer server;
    server.respond = [&](const ReceivedCall &call) {
        return ScriptedJMAPServer::reply(call, JSON::parse(answer.toUtf8()).toObject());
    };
    auto client = clientFor(server);
    // failure() gives "(no error)" when the task completes, which lets the successful row share
    // this comparison with the refusals.
    QCOMPARE(failure(client->verifyPushSubscription(QStringLiteral("P1"), QStringLiteral("code-42"))), outcome);
    QCOMPARE(JSON(server.calls.first().arguments).rawText(),
        QStringLiteral(R"({"update":{"P1":{"verificationCode":"code-42"}}})"));
}

void PushSubscriptionTest::destroying()
{
    ScriptedJMAPServer server;
    // Switches the handler, through its reference capture, from a per-id refusal to a failure of
    // the whole method.
    bool error = false;
    server.respond = [&](const ReceivedCall &call) {
        return error
            ? ScriptedJMAPServer::error(call, QStringLiteral("serverFail"))
            : ScriptedJMAPServer::reply(call, JSON::parse(R"({"notDestroyed":{"P1":{"type":"notFound"}}})").toObject());
    };
    auto client = clientFor(server);
    // Destroying a subscription the server no longer knows counts as done, because the wanted
    // state is already reached.
    QCOMPARE(failure(client->deletePushSubscription(QStringLiteral("P1"))), QStringLiteral("(no error)"));
    QCOMPARE(JSON(server.calls.first().arguments).rawText(), QStringLiteral(R"({"destroy":["P1"]})"));
    error = true;
    QCOMPARE(failure(client->deletePushSubscription(QStringLiteral("P1"))),
        QStringLiteral("PushSubscription/set failed: serverFail"));
}

OSTREL_TEST_GUILESS_MAIN(PushSubscriptionTest)
#include "tst_pushsub.moc"
