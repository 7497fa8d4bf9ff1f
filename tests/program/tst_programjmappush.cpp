// The program as main() assembles it, offscreen, with a JMAP account on a scripted server reached
// through a relay that can take the server away. Mail is checked by hand only, so nothing but push
// talks to the server behind the test's back.
//
// The server answers the event stream with a short stream that ends, so that push tries again every
// two seconds; once it is away the account is shown away. When it is back and answers the event
// stream with 204 No Content (a server without push), that answer alone brings the account back.
#include "ProgramTestSupport.h"
#include "TcpRelay.h"
#include "TestMain.h"
#include "model/ModelTestSupport.h"
#include "model/ScriptedMailServer.h"

#include "core/AccountList.h"
#include "model/MailModel.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::modeltest;
using programtest::eventually;

class ProgramJMAPPushTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    ScriptedJMAPServer m_server;
    MailServer m_mail;
    testing::TcpRelay m_relay { QStringLiteral("127.0.0.1"), m_server.http.port() };
    bool m_pushOffered = true;
    std::unique_ptr<Program> m_program;

    MailModel &model() { return m_program->model(); }
    std::shared_ptr<MailAccount> account() { return model().accounts().first(); }
    bool away() { return account()->status().kind() == MailAccount::Status::Case::offline; }

    JSONArray answer(const ReceivedCall &call)
    {
        if (call.name.startsWith(u"Email/"))
            return m_mail.answer(call);
        if (call.name == u"Mailbox/get" || call.name == u"Mailbox/changes") {
            const QString state = QStringLiteral("m1");
            JSONObject arguments { { QStringLiteral("accountId"), QStringLiteral("A1") },
                { QStringLiteral("state"), state }, { QStringLiteral("oldState"), state },
                { QStringLiteral("newState"), state }, { QStringLiteral("created"), JSONArray {} },
                { QStringLiteral("updated"), JSONArray {} }, { QStringLiteral("destroyed"), JSONArray {} },
                { QStringLiteral("notFound"), JSONArray {} } };
            QList<Mailbox> list;
            if (call.name == u"Mailbox/get" && !call.arguments.contains(u"#ids"))
                list = { mailbox("inbox", "Inbox", QStringLiteral("inbox"), 1) };
            arguments.insert(QStringLiteral("list"), toJSON(list));
            return ScriptedJMAPServer::reply(call, arguments);
        }
        return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
    }
    // The event stream: one comment line and its end while push is offered (the next try comes two
    // seconds later), else 204 No Content.
    test::ScriptedReply eventStream()
    {
        test::ScriptedReply reply;
        if (!m_pushOffered) {
            reply.status = 204;
            return reply;
        }
        reply.headers = { { "Content-Type", "text/event-stream" } };
        reply.body = ": ping\n\n";
        return reply;
    }

private slots:
    void initTestCase()
    {
        programtest::keepFilesIn(m_home);
        m_mail.add(MailServer::Kind::created, QStringLiteral("m1"));
        m_server.respond = [this](const ReceivedCall &call) { return answer(call); };
        m_server.other = [this](const test::ScriptedRequest &) { return eventStream(); };
        QVERIFY(m_relay.open());
        AccountCredentials alice = jmapCredentials(QStringLiteral("alice"), QStringLiteral("pw"),
            QStringLiteral("http://127.0.0.1:") + QString::number(m_relay.port()));
        alice.displayName = QStringLiteral("Alice");
        AccountList::save({ alice }, UserDefaults::standard());
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);

        m_program = std::make_unique<Program>();
        QVERIFY(QTest::qWaitForWindowExposed(m_program->launch({})));
        QVERIFY(eventually([&] { return !model().accounts().isEmpty() && account()->isConnected(); }, 60000));
        QVERIFY(eventually([&] { return account()->pushStatus() == u"connected"; }, 30000));
    }

    // The server goes away: the event stream's next try finds it gone and the account is shown away.
    // Back, it answers the stream with 204: the account is back at that answer, before any other
    // request of the program reaches the server.
    void accountIsBackAtThePushAnswer()
    {
        m_relay.close();
        QVERIFY(eventually([&] { return away(); }, 30000));
        m_pushOffered = false;
        const qsizetype before = m_server.http.requests().size();
        QList<QByteArray> askedBeforeBack;
        bool back = false;
        QObject watch;
        connect(account().get(), &MailAccount::changed, &watch, [&](MailAccount::Property property) {
            if (property != MailAccount::Property::status || back || away())
                return;
            back = true;
            for (const test::ScriptedRequest &request : m_server.http.requests().mid(before))
                askedBeforeBack << request.target;
        });
        QVERIFY(m_relay.open());
        // The stream's pause after the failure is 4 seconds, 8 after a second one.
        QVERIFY(eventually([&] { return back; }, 30000));
        QVERIFY(!askedBeforeBack.isEmpty());
        for (const QByteArray &target : std::as_const(askedBeforeBack))
            QVERIFY2(target.startsWith("/events"), target.constData());
        QCOMPARE(account()->pushStatus(),
            QStringLiteral(
                "failed \u2014 This server does not offer push, so new mail is found by checking regularly."));
        QVERIFY(!account()->pushConnected());
    }

    void cleanupTestCase() { m_program.reset(); }
};

OSTREL_TEST_ENTRY(ProgramJMAPPushTest, programtest::runAsMain<ProgramJMAPPushTest>)

#include "tst_programjmappush.moc"
