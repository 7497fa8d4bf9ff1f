// The JMAP back end against a scripted server: session choice, the request each operation makes, the
// refusals it reports, blobs, and the rules script.
#include "OperationFailure.h"
#include "ScriptedJMAPServer.h"
#include "TestAwait.h"
#include "TestMain.h"
#include "jmap/JMAPBackend.h"
#include "jmap/JMAPError.h"

#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The back end comes back unopened. Most tests await openSession() first, since the account id
// used in later requests is taken from the session.
std::unique_ptr<JMAPBackend> backendFor(const ScriptedJMAPServer &server)
{
    return std::make_unique<JMAPBackend>(
        JMAPConfiguration { server.serverURL(), QStringLiteral("alice"), QStringLiteral("alicepw") });
}

// Builds the map JMAP uses for refused records, for example {"x":{"type":"invalidProperties"}}.
// The caller chooses the member it goes under, such as notCreated or notUpdated.
JSONObject refusal(const QString &id, const QString &type)
{
    return JSONObject { { id, JSONObject { { QStringLiteral("type"), type } } } };
}

// The id doubles as the name, so tests tell scripts apart by id; the blob id points to the text,
// which is downloaded separately.
JSONObject script(const QString &id, const QString &blobId, bool active)
{
    return JSONObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), id },
        { QStringLiteral("blobId"), blobId }, { QStringLiteral("isActive"), active } };
}

} // namespace

class JMAPBackendTest : public QObject {
    Q_OBJECT
private slots:
    void openSessionChoosesTheMailAccount()
    {
        ScriptedJMAPServer server;
        // The session must be edited before openSession() fetches it. Without an event source URL
        // the identity has to report that push is not supported.
        server.session.remove(u"eventSourceUrl");
        auto backend = backendFor(server);
        const BackendIdentity identity = await(backend->openSession());
        QCOMPARE(identity.accountId, QStringLiteral("A1"));
        QCOMPARE(identity.username, QStringLiteral("alice"));
        // Compared as sets, so the order in which the session lists its capabilities does not
        // matter.
        QCOMPARE(identity.capabilities,
            QSet<QString>({ JMAPCapability::core, JMAPCapability::mail, JMAPCapability::submission }));
        QVERIFY(!identity.supportsPush);
        QCOMPARE(backend->accountId(), QStringLiteral("A1"));
        // The client reached through jmap() is the one that opened the session.
        QVERIFY(backend->jmap());
        QVERIFY(backend->jmap()->session());
        QCOMPARE(backend->jmap()->accountId(), std::optional(QStringLiteral("A1")));
    }

    void loginWithoutMailAccountIsRefused()
    {
        ScriptedJMAPServer server;
        // With both maps empty there is neither a primary account nor another one to pick, so
        // opening has to fail even though the login itself worked.
        server.session.insert(QStringLiteral("accounts"), JSONObject {});
        server.session.insert(QStringLiteral("primaryAccounts"), JSONObject {});
        server.session.insert(QStringLiteral("username"), QStringLiteral("admin"));
        auto backend = backendFor(server);
        // Just the start is compared, because the text goes on with the capabilities of the
        // server.
        QVERIFY(failure(backend->openSession())
                    .startsWith(QStringLiteral(
                        "No mail account is available for this login. Signed in as admin. Server capabilities: ")));
        QVERIFY(backend->jmap()->session()); // the client keeps the session all the same
        QVERIFY(backend->accountId().isEmpty());
    }

    // The page is built from two kinds of answer: Email/query gives the ids, and the other call
    // gives the messages themselves.
    void queryIsNewestFirstWithTotal()
    {
        ScriptedJMAPServer server;
        server.respond = [](const ReceivedCall &call) {
            if (call.name == QLatin1String("Email/query"))
                return ScriptedJMAPServer::reply(call, { { QStringLiteral("ids"), JSONArray { "m1" } } });
            return ScriptedJMAPServer::reply(
                call, { { QStringLiteral("list"), JSONArray { JSONObject { { QStringLiteral("id"), "m1" } } } } });
        };
        auto backend = backendFor(server);
        await(backend->openSession());
        const MailBackend::QueryPage page = await(backend->query(std::nullopt, 0, 60, false));
        // The scripted answer has no "total", and that has to stay an empty optional rather than
        // become 0.
        QVERIFY(!page.total);
        QCOMPARE(page.emails.size(), 1);
        // openSession() adds nothing to server.calls, so index 0 is already the Email/query.
        const JSONObject query = server.calls.at(0).arguments;
        QCOMPARE(*query.find(u"sort"),
            JSON(JSONArray { JSONObject {
                { QStringLiteral("property"), "receivedAt" }, { QStringLiteral("isAscending"), false } } }));
        QCOMPARE(*query.find(u"accountId"), JSON("A1"));
        QCOMPARE(*query.find(u"limit"), JSON(60));
    }

    void patchesAndMoves()
    {
        ScriptedJMAPServer server;
        // An empty answer names no refused record, which is enough for these operations to count
        // as done.
        server.respond = [](const ReceivedCall &call) { return ScriptedJMAPServer::reply(call, {}); };
        auto backend = backendFor(server);
        await(backend->openSession());
        // These keys are JMAP patch paths: true adds the message to archive, null takes it out of
        // inbox, and other mailboxes stay as they are.
        const Patch patch { { QStringLiteral("mailboxIds/archive"), true },
            { QStringLiteral("mailboxIds/inbox"), nullptr } };
        await(backend->setKeywords({ QStringLiteral("a"), QStringLiteral("b") }, patch));
        // The one patch is repeated in full under each message id.
        QCOMPARE(*server.calls.at(0).arguments.find(u"update"),
            JSON(JSONObject { { QStringLiteral("a"), patch }, { QStringLiteral("b"), patch } }));
        // Unlike the patch above, a move replaces the entire mailboxIds map, so the message ends
        // up in trash and nowhere else.
        await(backend->move({ QStringLiteral("a") }, QStringLiteral("trash")));
        QCOMPARE(*server.calls.at(1).arguments.find(u"update"),
            JSON(JSONObject { { QStringLiteral("a"),
                JSONObject { { QStringLiteral("mailboxIds"), JSONObject { { QStringLiteral("trash"), true } } } } } }));
        await(backend->setKeywords({}, patch));
        // An empty id list still makes a request, with an empty "update"; finding it at index 2
        // shows that the call is not skipped.
        QCOMPARE(*server.calls.at(2).arguments.find(u"update"), JSON(JSONObject {}));
    }

    // Each operation is paired with the member its refusal comes back in, because JMAP reports
    // refused creates, updates and destroys separately.
    void refusalsAreReported_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("refusedIn");
        QTest::addColumn<QString>("expected");
        const QString prefix = QStringLiteral("Unexpected response from the server: the server would not ");
        QTest::newRow("create") << "create"
                                << "notCreated" << prefix + "create that mailbox: invalidProperties";
        QTest::newRow("rename") << "rename"
                                << "notUpdated" << prefix + "rename that mailbox: invalidProperties";
        QTest::newRow("delete") << "delete"
                                << "notDestroyed" << prefix + "delete that mailbox: invalidProperties";
        QTest::newRow("keywords") << "keywords"
                                  << "notUpdated" << prefix + "change those messages: invalidProperties";
        QTest::newRow("destroy") << "destroy"
                                 << "notDestroyed" << prefix + "delete those messages: invalidProperties";
        // A move gets the same notUpdated answer as the keywords row, but its expected outcome is
        // no error.
        QTest::newRow("move passes") << "move"
                                     << "notUpdated"
                                     << "(no error)";
    }
    void refusalsAreReported()
    {
        QFETCH(QString, operation);
        QFETCH(QString, refusedIn);
        QFETCH(QString, expected);
        ScriptedJMAPServer server;
        // Every call in a row gets the same refusal for id "x", so the rows differ just in the
        // operation and the member that holds it.
        server.respond = [&](const ReceivedCall &call) {
            return ScriptedJMAPServer::reply(
                call, { { refusedIn, refusal(QStringLiteral("x"), QStringLiteral("invalidProperties")) } });
        };
        auto backend = backendFor(server);
        await(backend->openSession());
        QString outcome;
        if (operation == QLatin1String("create"))
            outcome = failure(backend->createMailbox(QStringLiteral("New"), std::nullopt));
        else if (operation == QLatin1String("rename"))
            outcome = failure(backend->renameMailbox(QStringLiteral("x"), QStringLiteral("New")));
        else if (operation == QLatin1String("delete"))
            outcome = failure(backend->deleteMailbox(QStringLiteral("x"), true));
        else if (operation == QLatin1String("keywords"))
            outcome = failure(
                backend->setKeywords({ QStringLiteral("x") }, Patch { { QStringLiteral("keywords/$seen"), true } }));
        else if (operation == QLatin1String("destroy"))
            outcome = failure(backend->destroy({ QStringLiteral("x") }));
        else
            outcome = failure(backend->move({ QStringLiteral("x") }, QStringLiteral("y")));
        QCOMPARE(outcome, expected);
    }

    void partsAndRawMessages()
    {
        ScriptedJMAPServer server;
        // The handler takes over all requests, so it has to serve the session as well as the API
        // and the downloads; otherwise openSession() would not get through.
        server.http.setHandler([&](const ScriptedRequest &request) {
            if (request.target.startsWith("/download/"))
                return ScriptedReply::json("bytes");
            if (request.target == "/api/") {
                // The response is spelled out because this path bypasses respond. The call id "e0"
                // is therefore fixed here instead of being copied from the request.
                ScriptedReply reply = ScriptedReply::json(
                    "{\"methodResponses\":[[\"Email/get\",{\"list\":[{\"id\":\"m1\",\"blobId\":\"raw1\"}]},\"e0\"]]}");
                return reply;
            }
            return ScriptedReply::json(*JSON(server.session).toJSONText());
        });
        auto backend = backendFor(server);
        await(backend->openSession());
        // A part without a blob id gets this message even though the session is already open.
        QCOMPARE(failure(backend->download(EmailBodyPart {})), QStringLiteral("Not connected to the server yet."));
        EmailBodyPart part;
        part.blobId = QStringLiteral("p1");
        QCOMPARE(await(backend->download(part)), QByteArray("bytes"));
        // The path is account, blob and file name. This part has neither name nor type, so
        // "Attachment" and application/octet-stream stand in, with the slash encoded as %2F.
        QCOMPARE(server.http.requests().last().target,
            QByteArray("/download/A1/p1/Attachment?accept=application%2Foctet-stream"));
        // Takes two steps: Email/get turns m1 into the blob id raw1, then that blob is downloaded
        // as a message. The raw1 in the target shows that the looked-up id was used.
        QCOMPARE(await(backend->rawMessage(QStringLiteral("m1"))), QByteArray("bytes"));
        QCOMPARE(
            server.http.requests().last().target, QByteArray("/download/A1/raw1/message.eml?accept=message%2Frfc822"));
    }

    void sendIsRefusedAfterTheUpload()
    {
        ScriptedJMAPServer server;
        // The upload has to succeed for the test to reach the refusal that comes after it.
        server.http.route("/upload/A1/", ScriptedReply::json("{\"blobId\":\"u1\"}"));
        auto backend = backendFor(server);
        await(backend->openSession());
        QCOMPARE(failure(backend->send(
                     OutgoingMessage("raw", QStringLiteral("a@b"), { QStringLiteral("c@d") }, std::nullopt))),
            QStringLiteral("Unexpected response from the server: Sending raw messages over JMAP is not wired up; the "
                           "compose flow posts an Email."));
        // The last request is the upload itself, so nothing more is sent to the server once the
        // blob is stored.
        QCOMPARE(server.http.requests().last().header("Content-Type"), QByteArray("message/rfc822"));
    }

    // The active script wins wherever it stands in the list; with none active the first is taken,
    // and with no scripts there is no text.
    void rulesScriptChoice_data()
    {
        QTest::addColumn<JSONArray>("scripts");
        QTest::addColumn<QString>("expectedId");
        QTest::newRow("second active") << JSONArray { script("s1", "b1", false), script("s2", "b2", true) } << "s2";
        QTest::newRow("none active") << JSONArray { script("s1", "b1", false), script("s2", "b2", false) } << "s1";
        QTest::newRow("no scripts") << JSONArray {} << QString();
    }
    void rulesScriptChoice()
    {
        QFETCH(JSONArray, scripts);
        QFETCH(QString, expectedId);
        ScriptedJMAPServer server;
        server.respond = [&](const ReceivedCall &call) {
            return ScriptedJMAPServer::reply(call, { { QStringLiteral("list"), scripts } });
        };
        // Both blobs have the same content, so the text alone cannot show which script was picked.
        // The check of activeScriptId() does that.
        for (const QByteArray blob : { "b1", "b2" })
            server.http.route("/download/A1/" + blob + "/script.sieve?accept=application%2Fsieve",
                ScriptedReply::json("require \"fileinto\";"));
        auto backend = backendFor(server);
        await(backend->openSession());
        const std::optional<QString> text = await(backend->rulesScript());
        // With no scripts the result is an empty optional, not an empty text, and no download may
        // have been tried.
        if (expectedId.isEmpty()) {
            QVERIFY(!text);
            QVERIFY(!server.http.requests().last().target.startsWith("/download/"));
            return;
        }
        QCOMPARE(text, QStringLiteral("require \"fileinto\";"));
        // The id is kept even for a script the server does not mark as active: in the "none
        // active" row it is s1.
        QCOMPARE(backend->activeScriptId(), expectedId);
    }

    void saveRulesScript_data()
    {
        QTest::addColumn<JSONArray>("scripts");
        QTest::addColumn<bool>("creates");
        QTest::newRow("no scripts: creates filters") << JSONArray {} << true;
        QTest::newRow("inactive script: overwrites it") << JSONArray { script("old", "b0", false) } << false;
    }
    void saveRulesScript()
    {
        QFETCH(JSONArray, scripts);
        QFETCH(bool, creates);
        ScriptedJMAPServer server;
        server.http.route("/upload/A1/", ScriptedReply::json("{\"blobId\":\"nb\"}"));
        // Only the get needs content. The set is answered with an empty object, which names no
        // refusal and so passes as saved.
        server.respond = [&](const ReceivedCall &call) {
            if (call.name == QLatin1String("SieveScript/get"))
                return ScriptedJMAPServer::reply(call, { { QStringLiteral("list"), scripts } });
            return ScriptedJMAPServer::reply(call, {});
        };
        auto backend = backendFor(server);
        await(backend->openSession());
        // rulesScript() is not called first, so the save has to find out by itself which scripts
        // exist.
        await(backend->saveRulesScript(QStringLiteral("keep;")));
        const ReceivedCall set = server.calls.last();
        QCOMPARE(set.name, QStringLiteral("SieveScript/set"));
        if (creates) {
            QCOMPARE(set.arguments.find(u"create")->pointer(u"/new/name"), JSON("filters"));
            // The new script has no id yet. In JMAP "#new" refers to the record created under the
            // key "new" in the same call, so creating and activating fit into one request.
            QCOMPARE(*set.arguments.find(u"onSuccessActivateScript"), JSON("#new"));
        } else {
            // Overwriting keeps the script's id and points it to the uploaded blob "nb"; the
            // inactive script is then activated under its real id, without a "#".
            QCOMPARE(set.arguments.find(u"update")->pointer(u"/old/blobId"), JSON("nb"));
            QCOMPARE(*set.arguments.find(u"onSuccessActivateScript"), JSON("old"));
        }
    }

    void supportsRules()
    {
        ScriptedJMAPServer server;
        auto backend = backendFor(server);
        // Asked without openSession(), so the back end has to get the session by itself. The
        // default session does not list the sieve capability.
        QVERIFY(!await(backend->supportsRules()));
        JSONObject capabilities = server.session.find(u"capabilities")->toObject();
        capabilities.insert(JMAPCapability::sieve, JSONObject {});
        server.session.insert(QStringLiteral("capabilities"), capabilities);
        // A second back end is used because the first has already read the session as it was
        // before the change.
        auto sieveBackend = backendFor(server);
        QVERIFY(await(sieveBackend->supportsRules()));

        // Listening on port 0 makes the system pick a free port. After closing, nothing listens
        // there, so a connection is refused at once as long as no other process takes the port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        JMAPBackend unreachable(JMAPConfiguration {
            QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("a"), QStringLiteral("b") });
        // A server that cannot be reached gives a plain "no"; the connection error must not come
        // out of supportsRules().
        QVERIFY(!await(unreachable.supportsRules()));
    }
};

// As the slots are declared and defined in this .cpp, the moc file has to be included after the
// class.
OSTREL_TEST_GUILESS_MAIN(JMAPBackendTest)
#include "tst_jmapbackend.moc"
