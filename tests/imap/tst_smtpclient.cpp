// The SMTP client against an in-process scripted server, for what a real server will not do on
// demand: refusals at each step, no STARTTLS, plain text injected before the TLS handshake, bare codes,
// hostile and truncated replies. Dot-stuffing as a table.

#include "../fixtures/TestServers.h"
#include "IMAPTestSupport.h"
#include "RunTask.h"
#include "ScriptedServer.h"
#include "TestMain.h"
#include "imap/SMTPClient.h"

#include <QCoroTask>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A submission server in a few lines: default answers for every step, which a test overrides by
// returning its own reply for a line (or an empty array to stay silent).
struct SMTPScript {
    QByteArray greeting = "220 scripted ESMTP ready\r\n";
    QByteArray ehlo = "250-scripted greets you\r\n250-SIZE 1000000\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n";
    std::function<std::optional<QByteArray>(ScriptedPeer &, const QByteArray &)> override;
    QList<QByteArray> data; // lines of the last message, as sent (still stuffed)
    bool inData = false;

    void attach(ScriptedServer &server)
    {
        server.onConnect = [this](ScriptedPeer &p) { p.send(greeting); };
        server.onLine = [this](ScriptedPeer &p, const QByteArray &line) {
            if (inData) {
                if (line == ".") {
                    inData = false;
                    p.send(reply(p, "<end of data>").value_or("250 2.0.0 queued\r\n"));
                } else {
                    data.append(line);
                }
                return;
            }
            if (auto own = reply(p, line)) {
                p.send(*own);
                return;
            }
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "EHLO")
                p.send(ehlo);
            else if (line == "STARTTLS") {
                p.send("220 2.0.0 go ahead\r\n");
                p.startTLS(testservers::serverConfiguration(QStringLiteral("localhost")));
            } else if (verb == "DATA") {
                inData = true;
                data.clear();
                p.send("354 go on\r\n");
            } else if (verb == "QUIT")
                p.send("221 bye\r\n");
            else if (verb == "AUTH")
                p.send(line.startsWith("AUTH LOGIN") ? "334 VXNlcm5hbWU6\r\n" : "235 2.7.0 welcome\r\n");
            else if (!line.contains(' ') && !line.contains(':')) // a LOGIN answer (Base64)
                p.send(p.received.size() >= 2 && p.received[p.received.size() - 2].startsWith("AUTH LOGIN")
                        ? "334 UGFzc3dvcmQ6\r\n"
                        : "235 2.7.0 welcome\r\n");
            else
                p.send("250 2.0.0 OK\r\n");
        };
    }
    std::optional<QByteArray> reply(ScriptedPeer &p, const QByteArray &line)
    {
        return override ? override(p, line) : std::nullopt;
    }
};

SMTPClient::Configuration plainLocal(quint16 port, const QString &user = QString())
{
    return { QStringLiteral("127.0.0.1"), port, TLSSecurity::plaintext, user, QStringLiteral("secret") };
}

// Lines the client sent after the greeting, each as the server received it.
QList<QByteArray> commands(ScriptedServer &server)
{
    return server.transcript();
}

} // namespace

class SMTPClientTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run"); }

    void dotStuffing_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("stuffed");
        QTest::newRow("empty") << QByteArray() << QByteArray("\r\n.\r\n");
        QTest::newRow("begins with a dot") << QByteArray(".hidden\r\n") << QByteArray("..hidden\r\n.\r\n");
        QTest::newRow("lone dot line, no final line end")
            << QByteArray("a\r\n.\r\nb") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        QTest::newRow("dots inside lines stay") << QByteArray("a.b\r\n x.\r\n") << QByteArray("a.b\r\n x.\r\n.\r\n");
        QTest::newRow("ends in a lone CR") << QByteArray("a\r") << QByteArray("a\r\n.\r\n");
        QTest::newRow("bare LF cannot end the data early")
            << QByteArray("a\n.\nMAIL FROM:<x@y>\n") << QByteArray("a\r\n..\r\nMAIL FROM:<x@y>\r\n.\r\n");
        QTest::newRow("bare CR is a line end too") << QByteArray("a\r.\rb") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        QTest::newRow("8-bit bytes kept as they are")
            << QByteArray("caf\xc3\xa9 \xe9\xff\r\n") << QByteArray("caf\xc3\xa9 \xe9\xff\r\n.\r\n");
        QTest::newRow("only dots") << QByteArray("..\r\n.") << QByteArray("...\r\n..\r\n.\r\n");
    }
    void dotStuffing()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, stuffed);
        QCOMPARE(SMTPClient::dotStuffed(message), stuffed);
    }

    void securityForPort()
    {
        QCOMPARE(SMTPClient::security(465), TLSSecurity::tls);
        QCOMPARE(SMTPClient::security(587), TLSSecurity::startTLS);
        QCOMPARE(SMTPClient::security(25), TLSSecurity::startTLS);
    }

    // A greeting arriving in pieces, the EHLO extensions, AUTH PLAIN, one message with its envelope.
    void wholeConversation()
    {
        ScriptedServer server;
        SMTPScript script;
        script.greeting = QByteArray();
        script.attach(server);
        server.onConnect = [](ScriptedPeer &p) {
            p.send("220-first line\r\n220-sec");
            p.socket->flush();
            QTimer::singleShot(20, p.socket, [&p] { p.send("ond line\r\n220 last line\r\n"); });
        };
        auto client = SMTPClient::create(plainLocal(server.port(), QStringLiteral("alice")));
        run(client->connect());
        QCOMPARE(client->extensions(), QSet<QString>({ "SIZE", "STARTTLS", "AUTH", "AUTH=PLAIN", "AUTH=LOGIN" }));
        run(client->send(QByteArray("Subject: hi\r\n\r\n.dot\r\n"), QStringLiteral("alice@example.org"),
            { QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org") }));
        QCOMPARE(script.data, QList<QByteArray>({ "Subject: hi", "", "..dot" }));
        run(client->disconnect());
        QByteArray plain("\0alice\0secret", 13);
        QCOMPARE(commands(server),
            QList<QByteArray>({ "EHLO " + SMTPClient::localHostName().toUtf8(), "AUTH PLAIN " + plain.toBase64(),
                "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>", "RCPT TO:<carol@example.org>", "DATA",
                "Subject: hi", "", "..dot", ".", "QUIT" }));
        QTRY_COMPARE(server.closedByClient(), 1);
        QVERIFY(!client->isConnected());
    }

    // The older "AUTH=LOGIN PLAIN" form, LOGIN when PLAIN is not announced, no AUTH without a user.
    void authentication_data()
    {
        QTest::addColumn<QByteArray>("ehlo");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QList<QByteArray>>("sent");
        const QByteArray host = SMTPClient::localHostName().toUtf8();
        QByteArray plain("\0alice\0secret", 13);
        QTest::newRow("older AUTH= form") << QByteArray("250-x\r\n250 AUTH=LOGIN PLAIN\r\n") << "alice"
                                          << QList<QByteArray>({ "EHLO " + host, "AUTH PLAIN " + plain.toBase64() });
        QTest::newRow("LOGIN only") << QByteArray("250-x\r\n250 AUTH LOGIN\r\n") << "alice"
                                    << QList<QByteArray>({ "EHLO " + host, "AUTH LOGIN", "YWxpY2U=", "c2VjcmV0" });
        QTest::newRow("no AUTH announced") << QByteArray(
            "250 x\r\n") << "alice" << QList<QByteArray>({ "EHLO " + host, "AUTH LOGIN", "YWxpY2U=", "c2VjcmV0" });
        QTest::newRow("no user name") << QByteArray("250-x\r\n250 AUTH PLAIN\r\n") << ""
                                      << QList<QByteArray>({ "EHLO " + host });
    }
    void authentication()
    {
        QFETCH(QByteArray, ehlo);
        QFETCH(QString, user);
        QFETCH(QList<QByteArray>, sent);
        ScriptedServer server;
        SMTPScript script;
        script.ehlo = ehlo;
        script.attach(server);
        auto client = SMTPClient::create(plainLocal(server.port(), user));
        run(client->connect());
        QCOMPARE(commands(server), sent);
    }

    // Each step's refusal ends in its own sentence with the server's words.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("refusedLine");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("greeting") << QByteArray("<greeting>") << QByteArray("554-no service\r\n554 go away\r\n")
                                  << "The mail server refused the connection: no service go away";
        QTest::newRow("EHLO and HELO") << QByteArray("HELO") << QByteArray("501 who are you\r\n")
                                       << "The server would not accept a greeting: who are you";
        QTest::newRow("password") << QByteArray("AUTH") << QByteArray("535 5.7.8 bad credentials\r\n")
                                  << "The mail server rejected your username or password: 5.7.8 bad credentials";
        QTest::newRow("sender") << QByteArray("MAIL") << QByteArray("553 5.7.1 not yours\r\n")
                                << "The server would not accept the sender: 5.7.1 not yours";
        QTest::newRow("DATA") << QByteArray("DATA") << QByteArray("554 no valid recipients\r\n")
                              << "The server would not take the message: no valid recipients";
        QTest::newRow("message") << QByteArray("<end of data>") << QByteArray("552 5.3.4 too big\r\n")
                                 << "The message was not accepted: 5.3.4 too big";
    }
    void refusals()
    {
        QFETCH(QByteArray, refusedLine);
        QFETCH(QByteArray, answer);
        QFETCH(QString, sentence);
        ScriptedServer server;
        SMTPScript script;
        if (refusedLine == "<greeting>")
            script.greeting = answer;
        script.override = [&](ScriptedPeer &, const QByteArray &line) -> std::optional<QByteArray> {
            if (refusedLine == "HELO" && line.startsWith("EHLO"))
                return QByteArray("502 5.5.1 unknown\r\n");
            if (line.startsWith(refusedLine))
                return answer;
            return std::nullopt;
        };
        script.attach(server);
        auto client = SMTPClient::create(plainLocal(server.port(), QStringLiteral("alice")));
        auto error = errorOf(client->connect());
        if (!error)
            error = errorOf(client->send("x", QStringLiteral("a@example.org"), { QStringLiteral("b@example.org") }));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(), sentence);
        run(client->disconnect());
    }

    void refusedSecondRecipientStopsBeforeTheThird()
    {
        ScriptedServer server;
        SMTPScript script;
        script.override = [](ScriptedPeer &, const QByteArray &line) -> std::optional<QByteArray> {
            if (line == "RCPT TO:<one@example.org>")
                return QByteArray("251 2.1.5 will forward\r\n");
            if (line == "RCPT TO:<two@example.org>")
                return QByteArray("550-5.1.1 no such user\r\n550 5.1.1 try again never\r\n");
            return std::nullopt;
        };
        script.attach(server);
        auto client = SMTPClient::create(plainLocal(server.port()));
        run(client->connect());
        const auto error = errorOf(client->send("Subject: x\r\n\r\nbody\r\n", QStringLiteral("me@example.org"),
            { QStringLiteral("one@example.org"), QStringLiteral("two@example.org"),
                QStringLiteral("three@example.org") }));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(
            error->message(), QStringLiteral("two@example.org was refused: 5.1.1 no such user 5.1.1 try again never"));
        const auto sent = commands(server);
        QCOMPARE(sent.last(), QByteArray("RCPT TO:<two@example.org>"));
        QVERIFY(!sent.contains("RCPT TO:<three@example.org>"));
        QVERIFY(!sent.contains("DATA"));
    }

    // A final line that is only a code ends the reply; here every step after the greeting answers so.
    void bareCodesAreFinal()
    {
        ScriptedServer server;
        SMTPScript script;
        script.ehlo = "250\r\n";
        script.override = [](ScriptedPeer &, const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("DATA"))
                return std::nullopt;
            if (line.startsWith("MAIL") || line.startsWith("RCPT") || line == "<end of data>")
                return QByteArray("250\r\n");
            return std::nullopt;
        };
        script.attach(server);
        auto client = SMTPClient::create(plainLocal(server.port()));
        run(client->connect());
        QVERIFY(client->extensions().isEmpty());
        run(client->send("x\r\n", QStringLiteral("a@example.org"), { QStringLiteral("b@example.org") }));
        QCOMPARE(script.data, QList<QByteArray>({ "x" }));
    }

    // Short lines that are not a bare code are part of the reply and do not end it.
    void shortLinesContinueTheReply()
    {
        ScriptedServer server;
        SMTPScript script;
        script.greeting = "220-x\r\n\r\nok\r\n220 ready\r\n";
        script.attach(server);
        auto client = SMTPClient::create(plainLocal(server.port()));
        run(client->connect());
        QCOMPARE(commands(server).size(), 1); // EHLO, sent only after the whole greeting
    }

    void refusedEHLOFallsBackToHELO()
    {
        ScriptedServer server;
        SMTPScript script;
        script.override = [](ScriptedPeer &, const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("EHLO"))
                return QByteArray("502 5.5.2 say HELO\r\n");
            return std::nullopt;
        };
        script.attach(server);
        auto client = SMTPClient::create(plainLocal(server.port(), QStringLiteral("alice")));
        run(client->connect());
        QVERIFY(client->extensions().isEmpty());
        const QByteArray host = SMTPClient::localHostName().toUtf8();
        QCOMPARE(commands(server),
            QList<QByteArray>({ "EHLO " + host, "HELO " + host, "AUTH LOGIN", "YWxpY2U=", "c2VjcmV0" }));
    }

    // STARTTLS asked for and not offered: never a fall-back to plain text, nothing more is sent.
    void noSTARTTLSOffered_data()
    {
        QTest::addColumn<QByteArray>("ehloAnswer");
        QTest::newRow("EHLO without STARTTLS") << QByteArray("250-x\r\n250 AUTH PLAIN\r\n");
        QTest::newRow("only HELO") << QByteArray("500 unknown\r\n");
    }
    void noSTARTTLSOffered()
    {
        QFETCH(QByteArray, ehloAnswer);
        ScriptedServer server;
        SMTPScript script;
        script.ehlo = ehloAnswer;
        script.attach(server);
        auto client = SMTPClient::create(
            { QStringLiteral("localhost"), server.port(), TLSSecurity::startTLS, QStringLiteral("alice"), "pw" });
        const auto error = errorOf(client->connect());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::unsupported);
        QCOMPARE(error->message(),
            QStringLiteral("localhost does not offer STARTTLS on port %1. Try SSL/TLS on port 465.")
                .arg(server.port()));
        for (const QByteArray &line : commands(server))
            QVERIFY2(line.startsWith("EHLO") || line.startsWith("HELO"), line.constData());
    }

    // The extensions from before the upgrade are forgotten; AUTH announced only afterwards is used.
    void startTLSUpgrade()
    {
        ScriptedServer server;
        SMTPScript script;
        script.override = [](ScriptedPeer &p, const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("EHLO"))
                return p.socket->isEncrypted() ? QByteArray("250-x\r\n250 AUTH PLAIN\r\n")
                                               : QByteArray("250-x\r\n250-X-PLAIN-ONLY\r\n250 STARTTLS\r\n");
            return std::nullopt;
        };
        script.attach(server);
        auto client = SMTPClient::create(
            { QStringLiteral("localhost"), server.port(), TLSSecurity::startTLS, QStringLiteral("alice"), "pw" });
        run(client->connect());
        QVERIFY(client->isEncrypted());
        QCOMPARE(client->extensions(), QSet<QString>({ "AUTH", "AUTH=PLAIN" }));
        QCOMPARE(commands(server).size(), 4); // EHLO, STARTTLS, EHLO, AUTH PLAIN
        QVERIFY(commands(server)[3].startsWith("AUTH PLAIN "));
    }

    // Replies slipped in as plain text after the go-ahead are never believed: the link ends before
    // anything else is sent, and the forged "welcome" does not make the connect succeed.
    void plainTextInjectedBeforeTheHandshake()
    {
        ScriptedServer server;
        SMTPScript script;
        script.override = [](ScriptedPeer &p, const QByteArray &line) -> std::optional<QByteArray> {
            if (line == "STARTTLS") {
                p.send("220 2.0.0 go ahead\r\n250-forged\r\n250 AUTH PLAIN\r\n235 2.7.0 welcome\r\n");
                p.startTLS(testservers::serverConfiguration(QStringLiteral("localhost")));
                return QByteArray();
            }
            return std::nullopt;
        };
        script.attach(server);
        auto client = SMTPClient::create(
            { QStringLiteral("localhost"), server.port(), TLSSecurity::startTLS, QStringLiteral("alice"), "pw" });
        const auto error = errorOf(client->connect());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::transport);
        QCOMPARE(error->message(), QStringLiteral("localhost sent unencrypted data while starting TLS."));
        QCOMPARE(commands(server).last(), QByteArray("STARTTLS"));
        QVERIFY(!client->isEncrypted());
    }

    // Addresses that could end the command line or add a command go nowhere.
    void unsafeAddressesAreRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QString>("sentence");
        const QString tail = QStringLiteral(" contains a line break or an angle bracket and cannot be used.");
        QTest::newRow("CR LF in the sender") << "a@x.org>\r\nRCPT TO:<evil@x.org" << QStringList { "b@x.org" }
                                             << "The address a@x.org>  RCPT TO:<evil@x.org" + tail;
        QTest::newRow("LF in a recipient")
            << "a@x.org" << QStringList { "b@x.org", "c@x.org\nDATA" } << "The address c@x.org DATA" + tail;
        QTest::newRow("NUL") << "a@x.org" << QStringList { QString("b@x.org") + QChar(0) + "z" }
                             << "The address b@x.org z" + tail;
        QTest::newRow("angle bracket") << "a@x.org" << QStringList { "<b@x.org>" } << "The address <b@x.org>" + tail;
        QTest::newRow("nobody") << "a@x.org" << QStringList() << "There is nobody to send this message to.";
    }
    void unsafeAddressesAreRefusedBeforeSending()
    {
        QFETCH(QString, from);
        QFETCH(QStringList, to);
        QFETCH(QString, sentence);
        ScriptedServer server;
        SMTPScript script;
        script.attach(server);
        auto client = SMTPClient::create(plainLocal(server.port()));
        run(client->connect());
        const auto before = commands(server);
        const auto error = errorOf(client->send("x", from, to));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(), sentence);
        run(client->disconnect());
        QCOMPARE(commands(server), before + QList<QByteArray>({ "QUIT" }));
    }

    // Hostile and broken servers end in a clear error, never in a hang or unbounded memory.
    void hostileReplies_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("errorCase");
        QTest::addColumn<QString>("sentence");
        const int transport = int(IMAPError::Case::transport);
        QTest::newRow("endless line") << QByteArray(70000, 'x') << false << transport
                                      << "127.0.0.1 sent a line longer than 65536 bytes.";
        QByteArray many;
        for (int i = 0; i < 50000; ++i)
            many += "220-continued without end\r\n";
        QTest::newRow("endless reply") << many << false << transport
                                       << "127.0.0.1 sent a reply longer than 1048576 bytes.";
        QTest::newRow("closed inside a reply")
            << QByteArray("220-first\r\n220-sec") << true << transport << "The mail server closed the connection.";
        QTest::newRow("closed before any reply")
            << QByteArray() << true << transport << "The mail server closed the connection.";
        QTest::newRow("silent") << QByteArray("220-and then nothing\r\n") << false << int(IMAPError::Case::timedOut)
                                << "The server did not answer the greeting in time.";
    }
    void hostileReplies()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(bool, close);
        QFETCH(int, errorCase);
        QFETCH(QString, sentence);
        ScriptedServer server;
        server.onConnect = [&](ScriptedPeer &p) {
            p.send(greeting);
            if (close) {
                p.socket->flush();
                p.socket->disconnectFromHost();
            }
        };
        auto client = SMTPClient::create(plainLocal(server.port()));
        client->setLimits({ .timeout = 0.3 });
        const auto error = errorOf(client->connect());
        QVERIFY(error);
        QCOMPARE(int(error->errorCase()), errorCase);
        QCOMPARE(error->message(), sentence);
        run(client->disconnect()); // never fails, whatever state the link is in
    }

    void disconnectWithoutConnection()
    {
        auto never = SMTPClient::create(plainLocal(1));
        run(never->disconnect());
        auto failed = SMTPClient::create({ QStringLiteral("mail.example.org"), 25, TLSSecurity::plaintext, "a", "b" });
        const auto error = errorOf(failed->connect());
        QVERIFY(error);
        QCOMPARE(error->message(),
            QStringLiteral("Refusing to send your password unencrypted to mail.example.org. Use SSL/TLS or STARTTLS."));
        run(failed->disconnect());
        const auto notConnected = errorOf(never->send("x", "a@x.org", { "b@x.org" }));
        QVERIFY(notConnected);
        QCOMPARE(notConnected->errorCase(), IMAPError::Case::notConnected);
    }

    // Two callers at once take turns: the second send starts only after the first one's reply.
    void operationsTakeTurns()
    {
        ScriptedServer server;
        SMTPScript script;
        script.attach(server);
        auto client = SMTPClient::create(plainLocal(server.port()));
        run(client->connect());
        auto first = client->send("one\r\n", "a@x.org", { "b@x.org" });
        auto second = client->send("two\r\n", "a@x.org", { "c@x.org" });
        run(std::move(first));
        run(std::move(second));
        const auto sent = commands(server);
        QCOMPARE(sent.mid(1),
            QList<QByteArray>({ "MAIL FROM:<a@x.org>", "RCPT TO:<b@x.org>", "DATA", "one", ".", "MAIL FROM:<a@x.org>",
                "RCPT TO:<c@x.org>", "DATA", "two", "." }));
    }
};

OSTREL_TEST_GUILESS_MAIN(SMTPClientTest)
#include "tst_smtpclient.moc"
