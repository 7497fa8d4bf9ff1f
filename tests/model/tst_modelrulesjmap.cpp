// The rules of a JMAP account through the model over a scripted server that speaks the Sieve
// extension: the script read from its blob, a save the server's validation refuses (nothing stored),
// then one it accepts.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "jmap/ScriptedJMAPServer.h"

using namespace ostrel;
using namespace ostrel::modeltest;
using ostrel::test::ReceivedCall;
using ostrel::test::ScriptedJMAPServer;
using ostrel::test::ScriptedReply;
using ostrel::test::ScriptedRequest;

// Drives one rule through a load and two saves, with a lambda playing the server. The test first
// builds the server's answers, then a hand-made account, and then calls the model. The local
// `problem` decides how validation ends, so the same edited document can be refused first and
// accepted afterwards. The recorded calls and HTTP requests show how far each save went.
class ModelRulesJMAPTest : public QObject {
    Q_OBJECT
private slots:
    void validationRefusalStoresNothing()
    {
        ScriptedJMAPServer server;
        // The session object must be extended and put back before the account opens its session
        // below, since that is when the capabilities are read.
        JSONObject capabilities = server.session.find(u"capabilities")->toObject();
        capabilities.insert(QStringLiteral("urn:ietf:params:jmap:sieve"), JSONObject {});
        server.session.insert(QStringLiteral("capabilities"), capabilities);
        // The script the server hands out is rendered from this document, so the load below has to
        // parse what `render()` writes and arrive at the same rule.
        RuleDocument document;
        MailRule rule;
        rule.name = QStringLiteral("lists");
        rule.conditions << MailRule::Condition(
            QStringLiteral("from"), QStringLiteral("contains"), QStringLiteral("list@x"));
        rule.actions << MailRule::Action(QStringLiteral("move"), QStringLiteral("Lists/Work"));
        document.replace(rule);
        // The path carries account A1 and blob B1, the blob id that the SieveScript/get answer
        // names; if the two differ, the script is not found.
        server.http.route(
            "/download/A1/B1/script.sieve?accept=application%2Fsieve", ScriptedReply::json(document.render().toUtf8()));
        server.http.route("/upload/A1/", ScriptedReply::json("{\"blobId\":\"B7\"}"));
        // Declared before the lambda, which captures it by reference: resetting it later changes
        // the server's verdict without replacing `respond`.
        std::optional<JSON> problem = JSONObject { { QStringLiteral("type"), QStringLiteral("invalidSieve") },
            { QStringLiteral("description"), QStringLiteral("line 3: unknown command") } };
        server.respond = [&](const ReceivedCall &call) {
            if (call.name == QLatin1String("SieveScript/get"))
                return ScriptedJMAPServer::reply(call,
                    JSONObject { { QStringLiteral("list"),
                        JSONArray { JSONObject { { QStringLiteral("id"), QStringLiteral("S1") },
                            { QStringLiteral("name"), QStringLiteral("filters") },
                            { QStringLiteral("blobId"), QStringLiteral("B1") },
                            { QStringLiteral("isActive"), true } } } } });
            // An empty `problem` becomes a JSON null here, which is how the server says that the
            // script is valid.
            if (call.name == QLatin1String("SieveScript/validate"))
                return ScriptedJMAPServer::reply(
                    call, JSONObject { { QStringLiteral("error"), problem.value_or(JSON()) } });
            if (call.name == QLatin1String("SieveScript/set"))
                return ScriptedJMAPServer::reply(call,
                    JSONObject { { QStringLiteral("updated"), JSONObject { { QStringLiteral("S1"), nullptr } } } });
            return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
        };

        ModelFixture fixture;
        MailModel &model = fixture.make();
        AccountCredentials credentials
            = jmapCredentials(QStringLiteral("alice"), QStringLiteral("pw"), server.serverURL());
        credentials.displayName = QStringLiteral("Alice");
        const auto account = std::make_shared<MailAccount>(credentials);
        // The account is built by hand and not by `start()`, so its JMAP account id has to be
        // filled in from the session before the rules are loaded.
        account->setJmapAccountId(run(account->backend()->openSession()).accountId);
        model.setAccounts({ account });
        run(model.loadRules());
        QVERIFY(model.supportsRules());
        QCOMPARE(model.rules().size(), 1);
        QCOMPARE(model.rules().first().actions.first().value, std::optional<QString>(QStringLiteral("Lists/Work")));

        // A copy is edited, so the model's own document stays as loaded and can be compared after
        // the refusal.
        RuleDocument copy = *model.ruleDocument();
        MailRule changed = copy.rules.first();
        changed.enabled = false;
        copy.replace(changed);
        QVERIFY(!run(model.saveRules(copy)));
        QCOMPARE(*model.errorMessage(),
            QStringLiteral("Could not save your rules: Unexpected response from the server: the server rejected the "
                           "rules — invalidSieve: line 3: unknown command"));
        // Counts over all calls since the server was created, so the 0 after the refusal and the 1
        // after the accepted save are running totals.
        const auto named = [&](const QString &name) {
            return std::count_if(
                server.calls.cbegin(), server.calls.cend(), [&](const ReceivedCall &c) { return c.name == name; });
        };
        QCOMPARE(named(QStringLiteral("SieveScript/set")), 0);
        QVERIFY(model.rules().first().enabled); // the shown rules are as before
        QVERIFY(fixture.logLines().last().startsWith(QStringLiteral("[rules] save failed: ")));

        problem.reset(); // "error": null accepts the script
        QVERIFY(run(model.saveRules(copy)));
        QCOMPARE(named(QStringLiteral("SieveScript/set")), 1);
        // The last match wins, so a script uploaded for the refused save does not hide the one
        // from the accepted save.
        QByteArray uploaded;
        for (const ScriptedRequest &request : server.http.requests())
            if (request.target == "/upload/A1/")
                uploaded = request.body;
        QCOMPARE(uploaded, copy.render().toUtf8());
        QVERIFY(fixture.logLines().contains(QStringLiteral("[rules] saved 1 rule(s) to Alice")));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the .moc below has to be included for
// its meta-object code to be built.
OSTREL_TEST_GUILESS_MAIN(ModelRulesJMAPTest)
#include "tst_modelrulesjmap.moc"
