// Push through the model against a scripted JMAP server with an event stream: the push status and its
// back-off, what each pushed state change starts (and in which order), and servers that publish no
// usable event source.
#include "ModelTestSupport.h"
#include "ScriptedMailServer.h"
#include "TcpRelay.h"
#include "TestMain.h"

#include "model/ChangeCatchUp.h"
#include "model/MailboxSync.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

test::ScriptedReply eventStream()
{
    test::ScriptedReply reply;
    reply.headers = { { "Content-Type", "text/event-stream" } };
    reply.stream = true;
    return reply;
}

// A started model with one JMAP account on the scripted server; polling is off so that the only
// pauses on the clock are the stream's.
struct PushRig {
    ScriptedJMAPServer server;
    MailServer mail;
    QString mailboxState = QStringLiteral("m1");
    QStringList calls; // method names in the order they arrived, the probe as "probe"
    ModelFixture fixture;
    MailModel *model = nullptr;
    std::shared_ptr<MailAccount> account;

    // In front of the server when asked for, so that a test can take the whole server away.
    std::unique_ptr<testing::TcpRelay> relay;

    explicit PushRig(const std::optional<QString> &eventSourceUrl
        = QStringLiteral("/events?types={types}&closeafter={closeafter}&ping={ping}"),
        bool behindRelay = false)
    {
        if (eventSourceUrl)
            server.session.insert(QStringLiteral("eventSourceUrl"), *eventSourceUrl);
        else
            server.session.remove(u"eventSourceUrl");
        server.respond = [this](const ReceivedCall &call) { return answer(call); };
        server.other = [](const test::ScriptedRequest &) { return eventStream(); };
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        QString url = server.serverURL();
        if (behindRelay) {
            relay = std::make_unique<testing::TcpRelay>(QStringLiteral("127.0.0.1"), server.http.port());
            if (relay->open())
                url = QStringLiteral("http://127.0.0.1:") + QString::number(relay->port());
        }
        fixture.saveAccounts({ jmapCredentials(QStringLiteral("alice"), QStringLiteral("pw"), url) });
        model = &fixture.make();
        run(model->start());
        account = model->accounts().first();
    }

    JSONArray answer(const ReceivedCall &call)
    {
        const JSON *ids = call.arguments.find(u"ids");
        // The reads chained to Mailbox/changes belong to it; the calendar reads of start-up's reminder
        // schedule and the list's page loads and preview bodies run beside push and are not its work.
        const bool listWork = call.name == u"Email/query" || call.arguments.contains(u"fetchTextBodyValues");
        if (!call.arguments.contains(u"#ids") && !call.name.startsWith(u"Calendar") && !listWork)
            calls << (call.name == u"Email/get" && ids && ids->toArray().isEmpty() ? QStringLiteral("probe")
                                                                                   : call.name);
        if (call.name.startsWith(u"Email/"))
            return mail.answer(call);
        if (call.name == u"Mailbox/get" || call.name == u"Mailbox/changes") {
            JSONObject arguments { { QStringLiteral("accountId"), QStringLiteral("A1") },
                { QStringLiteral("state"), mailboxState }, { QStringLiteral("oldState"), mailboxState },
                { QStringLiteral("newState"), mailboxState }, { QStringLiteral("created"), JSONArray {} },
                { QStringLiteral("updated"), JSONArray {} }, { QStringLiteral("destroyed"), JSONArray {} },
                { QStringLiteral("notFound"), JSONArray {} } };
            QList<Mailbox> list;
            if (!call.arguments.contains(u"#ids") && call.name == u"Mailbox/get")
                list = { mailbox("inbox", "Inbox", QStringLiteral("inbox"), 1) };
            arguments.insert(QStringLiteral("list"), toJSON(list));
            return ScriptedJMAPServer::reply(call, arguments);
        }
        return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
    }

    void push(const QByteArray &changed)
    {
        server.http.pushChunk("event: state\ndata: {\"changed\":" + changed + "}\n\n");
    }
    QStringList pushLines()
    {
        QStringList lines = fixture.logLines();
        lines.removeIf([](const QString &line) { return !line.startsWith(QStringLiteral("[push] ")); });
        return lines;
    }
    std::optional<QString> saved(const QString &key) { return run(model->store()->state(key)); }
};

} // namespace

class ModelPushTest : public QObject {
    Q_OBJECT
private slots:
    // The stream is started with the account's credentials; a failure shows its text and drops the
    // push flag; after the back-off the stream opens again and the flag comes back.
    void streamFailureShowsAndReconnects()
    {
        PushRig rig;
        QVERIFY(ModelFixture::waitFor([&] { return rig.account->pushStatus() == u"connected"; }));
        QVERIFY(rig.account->pushConnected());
        const auto &requests = rig.server.http.requests();
        const test::ScriptedRequest &request = *std::find_if(requests.cbegin(), requests.cend(),
            [](const test::ScriptedRequest &r) { return r.target.startsWith("/events"); });
        QCOMPARE(request.target, QByteArray("/events?types=*&closeafter=no&ping=10"));
        QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Basic YWxpY2U6cHc="));
        QVERIFY(rig.pushLines().contains(QStringLiteral("[push] alice: starting on ") + rig.server.serverURL()
            + "/events?types=*&closeafter=no&ping=10"));

        // A stream that ends before its first line is a server without push: a failure.
        rig.server.http.endStreams();
        QVERIFY(ModelFixture::waitFor([&] {
            return rig.account->pushStatus()
                == u"failed \u2014 This server does not offer push, so new mail is found by checking regularly.";
        }));
        QVERIFY(!rig.account->pushConnected());
        QVERIFY(ModelFixture::waitFor([&] { return rig.fixture.clock.pendingSleeps() == 1; }));
        QCOMPARE(rig.fixture.clock.requestedSleeps().last(), std::chrono::milliseconds(std::chrono::seconds(4)));

        // Mail that arrived while the stream was down is looked for once it is back.
        rig.mail.add(MailServer::Kind::created, "m1");
        rig.calls.clear();
        rig.fixture.clock.advance(std::chrono::seconds(4));
        QVERIFY(ModelFixture::waitFor([&] { return rig.account->pushStatus() == u"connected"; }));
        QVERIFY(rig.account->pushConnected());
        QVERIFY(ModelFixture::waitFor([&] { return !rig.fixture.presenter.banners.isEmpty(); }));
        QCOMPARE(rig.calls.mid(0, 3), (QStringList { "probe", "Email/changes", "Email/get" }));
        QVERIFY(rig.pushLines().contains(QStringLiteral("[push] alice: back, catching up")));
    }

    // Several Email states pushed together while no pass runs: one pass applies the changes, and the
    // states it already reached ask nothing more.
    void pushedStatesTogetherMakeOnePass()
    {
        PushRig rig;
        QVERIFY(ModelFixture::waitFor([&] { return rig.account->pushConnected(); }));
        QVERIFY(settleList(*rig.model));
        for (const char *id : { "m1", "m2", "m3" })
            rig.mail.add(MailServer::Kind::created, id);
        rig.calls.clear();
        rig.server.http.pushChunk(R"(event: state
data: {"changed":{"A1":{"Email":"e1"}}}

event: state
data: {"changed":{"A1":{"Email":"e2"}}}

event: state
data: {"changed":{"A1":{"Email":"e3"}}}

)");
        QVERIFY(
            ModelFixture::waitFor([&] { return rig.pushLines().filter(QStringLiteral("change for")).size() == 3; }));
        QVERIFY(ModelFixture::waitFor([&] { return rig.fixture.presenter.banners.size() == 3; }));
        QVERIFY(settleList(*rig.model));
        QCOMPARE(rig.calls.count(QStringLiteral("Email/changes")), 1);
        QCOMPARE(rig.saved(ChangeCatchUp::stateKey(rig.account->id())), std::optional<QString>("e3"));
    }

    // The stream is the first to find the server gone (polling is off here): its refused attempt is
    // said once in the account's status, with no alert; a stream that breaks is no news by itself, and
    // the stream that opens once the server is back shows the account connected again.
    void unreachableStreamIsTheAccountsStatus()
    {
        PushRig rig(QStringLiteral("/events?types={types}&closeafter={closeafter}&ping={ping}"), true);
        QVERIFY(rig.relay && rig.relay->port() != 0);
        QVERIFY(ModelFixture::waitFor([&] { return rig.account->pushConnected(); }));
        QVERIFY(settleList(*rig.model)); // the start's list loads are not what goes through the relay below
        QVERIFY(rig.account->isConnected());
        int alerts = 0;
        int offline = 0;
        QObject::connect(rig.model, &MailModel::changed, rig.model, [&](MailModel::Property p) {
            if (p == MailModel::Property::errorMessage && rig.model->errorMessage())
                ++alerts;
        });
        QObject::connect(rig.account.get(), &MailAccount::changed, rig.model, [&](MailAccount::Property p) {
            if (p == MailAccount::Property::status
                && rig.account->status().kind() == MailAccount::Status::Case::offline)
                ++offline;
        });
        // The back-off's pause is the only one left on the clock once an attempt has failed.
        const auto nextAttempt = [&] {
            if (!ModelFixture::waitFor([&] {
                    return !rig.account->pushConnected() && rig.fixture.clock.pendingSleeps() == 1;
                }))
                return false;
            rig.fixture.clock.advance(rig.fixture.clock.requestedSleeps().last());
            return true;
        };

        rig.relay->close();
        QVERIFY(ModelFixture::waitFor([&] { return rig.account->pushStatus().startsWith(u"failed"); }));
        QVERIFY(rig.account->isConnected());
        QVERIFY(nextAttempt());
        QVERIFY(ModelFixture::waitFor([&] { return !rig.account->isConnected(); }));
        QVERIFY2(rig.account->status().label().startsWith(QStringLiteral("Cannot reach the server \u2014 ")),
            qPrintable(rig.account->status().label()));
        QVERIFY(nextAttempt());
        QVERIFY(nextAttempt());
        QVERIFY(ModelFixture::waitFor([&] { return rig.fixture.clock.pendingSleeps() == 1; }));
        QVERIFY(!rig.account->isConnected());
        QCOMPARE(offline, 1);
        QCOMPARE(alerts, 0);

        QVERIFY(rig.relay->open());
        QVERIFY(nextAttempt());
        QVERIFY(ModelFixture::waitFor([&] { return rig.account->pushConnected(); }));
        QVERIFY(rig.account->isConnected());
        QCOMPARE(rig.account->status().label(), MailAccount::Status::online().label());
        QCOMPARE(alerts, 0);
    }

    // One event with a new Mailbox and a new Email state: the mailboxes are synchronised before the mail
    // changes are asked for, and the new message is announced.
    void mailboxesBeforeMail()
    {
        PushRig rig;
        QVERIFY(ModelFixture::waitFor([&] { return rig.account->pushConnected(); }));
        QCOMPARE(rig.saved(ChangeCatchUp::stateKey(rig.account->id())), std::optional<QString>("e0"));
        rig.mail.add(MailServer::Kind::created, "m1");
        rig.mailboxState = QStringLiteral("m2");
        rig.calls.clear();
        rig.push(R"({"A1":{"Mailbox":"m2","Email":"e1","Thread":"t9"}})");
        QVERIFY(ModelFixture::waitFor([&] { return !rig.fixture.presenter.banners.isEmpty(); }));
        QCOMPARE(rig.calls.mid(0, 3), (QStringList { "Mailbox/changes", "Email/changes", "Email/get" }));
        QCOMPARE(rig.saved(MailboxSync::stateKey(rig.account->id())), std::optional<QString>("m2"));
        QCOMPARE(rig.saved(ChangeCatchUp::stateKey(rig.account->id())), std::optional<QString>("e1"));
        QVERIFY(rig.pushLines().contains(
            QStringLiteral("[push] change for alice: types [Email:e1, Mailbox:m2, Thread:t9], known email state e0")));
    }

    // What a pushed change starts, handled directly; the saved states are "m1" and "e0".
    void whatAChangeStarts_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("logged");
        QTest::newRow("other account only")
            << R"({"B7":{"Email":"e5"}})" << QStringList {} << "types [], known email state e0";
        QTest::newRow("Mailbox state already saved")
            << R"({"A1":{"Mailbox":"m1"}})" << QStringList {} << "types [Mailbox:m1], known email state e0";
        QTest::newRow("new Mailbox state") << R"({"A1":{"Mailbox":"m5"}})" << QStringList { "Mailbox/changes" }
                                           << "types [Mailbox:m5], known email state e0";
        QTest::newRow("Email equal, with a delivery")
            << R"({"A1":{"Email":"e0","EmailDelivery":"d2"}})" << QStringList {}
            << "types [Email:e0, EmailDelivery:d2], known email state e0";
        QTest::newRow("delivery alone") << R"({"A1":{"EmailDelivery":"d2"}})" << QStringList { "probe" }
                                        << "types [EmailDelivery:d2], known email state e0";
        QTest::newRow("rules never loaded")
            << R"({"A1":{"SieveScript":"s4"}})" << QStringList {} << "types [SieveScript:s4], known email state e0";
    }
    void whatAChangeStarts()
    {
        QFETCH(QString, changed);
        PushRig rig;
        rig.calls.clear();
        PushConnection::StateChange change;
        const JSON json = JSON::fromJSONText(changed.toUtf8());
        for (const JSONObject::Member &account : json.toObject().members())
            for (const JSONObject::Member &type : account.second.toObject().members())
                change.changed[account.first][type.first] = type.second.toString();
        run(rig.model->handlePush(change, rig.account->id()));
        QTEST(rig.calls, "calls");
        QFETCH(QString, logged);
        QVERIFY2(rig.pushLines().contains(QStringLiteral("[push] change for alice: ") + logged),
            qPrintable(rig.pushLines().join('\n')));
    }

    // Without an event source, or with one that would carry the password in the clear to another
    // computer, push does not start and the account polls.
    void noUsableEventSource_data()
    {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::newRow("none published") << std::optional<QString>();
        QTest::newRow("plain http elsewhere") << std::optional<QString>("http://push.example.org/events");
    }
    void noUsableEventSource()
    {
        QFETCH(std::optional<QString>, url);
        PushRig rig(url);
        QCOMPARE(rig.account->pushStatus(), QStringLiteral("this server publishes no event source"));
        QVERIFY(!rig.account->pushConnected());
        QVERIFY(rig.pushLines().contains(QStringLiteral("[push] alice: no usable event source URL")));
        QVERIFY(!rig.account->push()->isRunning());
    }
};

OSTREL_TEST_GUILESS_MAIN(ModelPushTest)
#include "tst_modelpush.moc"
