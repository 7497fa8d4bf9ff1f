// The ManageSieve client against an in-process scripted server, for what a real server will not do
// on demand: unusual listings and greetings, STARTTLS missing or abused, literals in odd places, and
// hostile or truncated replies. The line helpers as tables.

#include "../fixtures/TestServers.h"
#include "IMAPTestSupport.h"
#include "RunTask.h"
#include "ScriptedServer.h"
#include "TestMain.h"
#include "imap/ManageSieveClient.h"

#include <QCoroTask>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Five capability lines closed by an OK line. greetingAndAuthentication counts on exactly five and
// on this SIEVE list, so a capability added here changes that test too. STARTTLS stands alone on
// its line to cover a capability without a value.
const QByteArray dovecotGreeting = "\"IMPLEMENTATION\" \"Scripted Pigeon\"\r\n"
                                   "\"SIEVE\" \"fileinto reject imap4flags\"\r\n"
                                   "\"SASL\" \"PLAIN\"\r\n"
                                   "\"STARTTLS\"\r\n"
                                   "\"VERSION\" \"1.0\"\r\n"
                                   "OK \"ready.\"\r\n";

// A rules server in a few lines: a test answers the lines it cares about (an empty array for
// silence), the rest get OK. A PUTSCRIPT literal is taken in and answered after it.
struct SieveScript {
    // Read when a client connects, not when attach() runs, so a test may replace it at any time
    // before connecting.
    QByteArray greeting = dovecotGreeting;
    // Three outcomes: std::nullopt hands the line to the default answers, a filled array is sent
    // as the reply, and an empty array means the line is dealt with and no default follows. An
    // override that has already written to the peer itself returns the empty array.
    std::function<std::optional<QByteArray>(ScriptedPeer &, const QByteArray &)> override;
    // True from a PUTSCRIPT line until the next call of onLine, which is then taken as the end of
    // the literal and not as a command.
    bool awaitingLiteralEnd = false;

    // Call this before the client connects, or the greeting has no handler. Both handlers keep a
    // pointer to this object, so it must not be moved, copied elsewhere or destroyed while the
    // server can still call them.
    void attach(ScriptedServer &server)
    {
        server.onConnect = [this](ScriptedPeer &p) { p.send(greeting); };
        server.onLine = [this](ScriptedPeer &p, const QByteArray &line) {
            // Tested before anything else, because the rest of the line after a literal is not a
            // command and would otherwise earn a reply of its own. One PUTSCRIPT must get one
            // answer, or each later reply would be matched to the wrong command.
            if (awaitingLiteralEnd) {
                awaitingLiteralEnd = false;
                // The override sees this made-up line in place of the real one, so a test can
                // refuse the upload at the moment a server would, after the data has arrived.
                p.send(answer(p, "<after literal>").value_or("OK \"stored.\"\r\n"));
                return;
            }
            // Comes before the override is asked, so an override never sees the PUTSCRIPT line.
            // Tests that want to answer it must match "<after literal>".
            if (line.startsWith("PUTSCRIPT ")) {
                // Uses the client's own parser, so "{22+}" and "{22}" both give 22. A line with no
                // literal at its end counts as zero bytes.
                const auto size = ManageSieveClient::literalSize(QString::fromUtf8(line));
                p.expectLiteral(size.value_or(0));
                awaitingLiteralEnd = true;
                return;
            }
            // The override goes ahead of the STARTTLS default below, which lets a test refuse the
            // upgrade or stage it differently.
            if (auto own = answer(p, line)) {
                p.send(*own);
                return;
            }
            // The go-ahead has to leave in plain text before the server side turns to TLS, since
            // the client begins its handshake only after reading it.
            if (line == "STARTTLS") {
                p.send("OK \"Begin TLS negotiation now.\"\r\n");
                p.startTLS(testservers::serverConfiguration(QStringLiteral("localhost")));
                return;
            }
            p.send("OK \"done.\"\r\n");
        };
    }
    // The check for an empty override matters: calling an empty std::function throws
    // std::bad_function_call, and several tests set none.
    std::optional<QByteArray> answer(ScriptedPeer &p, const QByteArray &line)
    {
        return override ? override(p, line) : std::nullopt;
    }
};

ManageSieveClient::Configuration plainLocalSieve(quint16 port)
{
    return { QStringLiteral("127.0.0.1"), port, TLSSecurity::plaintext, QStringLiteral("alice"), "alicepw" };
}

// Connects a client to a scripted server whose one override answers the command under test.
std::shared_ptr<ManageSieveClient> connected(
    ScriptedServer &server, SieveScript &script, const ManageSieveClient::Limits &limits = {})
{
    // The order counts: handlers first, so that the greeting is sent, then the limits, so that
    // they are in place before the first byte is read. On return the login is over, which is why
    // the transcript already holds one AUTHENTICATE line.
    script.attach(server);
    auto client = ManageSieveClient::create(plainLocalSieve(server.port()));
    client->setLimits(limits);
    run(client->connect());
    return client;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name without it. Tests that
// talk to a server build their own ScriptedServer and SieveScript for each row, so no connection,
// transcript or flag carries over.
class ManageSieveTest : public QObject {
    Q_OBJECT
private slots:
    // The STARTTLS tests need the certificate for localhost to be accepted by the client. Qt Test
    // skips the test functions when initTestCase fails, so a missing fixture shows up once here
    // and not as a string of handshake errors.
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run"); }

    void quotedValues_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("two") << "\"SIEVE\" \"fileinto reject\"" << QStringList { "SIEVE", "fileinto reject" };
        // The input reads "a\"b\\c" x on the wire. Inside the quotes a backslash makes the next
        // character literal, giving a"b\c, and the unquoted x is dropped.
        QTest::newRow("escapes") << "\"a\\\"b\\\\c\" x" << QStringList { "a\"b\\c" };
        // Outside quotes a backslash has no power to escape, so the quote after it still opens a
        // value.
        QTest::newRow("backslash outside") << "\\\"x\"" << QStringList { "x" };
        // A value whose closing quote never comes is left out, while the complete ones before it
        // are kept.
        QTest::newRow("open at the end") << "\"done\" \"open" << QStringList { "done" };
        // The line ends right after a backslash, so the parser must cope with having no next
        // character to take.
        QTest::newRow("escape at the end") << "\"open\\" << QStringList();
        QTest::newRow("inside a response code") << "NO (QUOTA \"too big\")" << QStringList { "too big" };
        QTest::newRow("none") << "OK fine" << QStringList();
    }
    void quotedValues()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, values);
        QCOMPARE(ManageSieveClient::quotedValues(line), values);
    }

    void literalSize_data()
    {
        QTest::addColumn<QString>("line");
        // A signed 64-bit column, so the rows can use -1 for a std::nullopt result.
        QTest::addColumn<qint64>("size"); // -1: no literal
        QTest::newRow("plain") << "{12}" << qint64(12);
        QTest::newRow("non-synchronising") << "{7+}" << qint64(7);
        QTest::newRow("text before") << "NO {133}" << qint64(133);
        QTest::newRow("empty braces") << "{}" << qint64(-1);
        QTest::newRow("only plus") << "{+}" << qint64(-1);
        // A literal counts only when its closing brace is the last character of the line. The same
        // rule makes "{3} {4}" yield 4.
        QTest::newRow("not at the end") << "{12} x" << qint64(-1);
        QTest::newRow("sign") << "{-1}" << qint64(-1);
        // Twenty-three nines do not fit in 64 bits. The overflow must end as no literal at all,
        // not as a wrapped number that the client would then wait for.
        QTest::newRow("too large") << "{99999999999999999999999}" << qint64(-1);
        QTest::newRow("last brace counts") << "{3} {4}" << qint64(4);
    }
    void literalSize()
    {
        QFETCH(QString, line);
        QFETCH(qint64, size);
        const auto found = ManageSieveClient::literalSize(line);
        QCOMPARE(found.value_or(-1), size);
    }

    void quoting()
    {
        QCOMPARE(ManageSieveClient::quoted(QStringLiteral("a\"b\\c")), QStringLiteral("\"a\\\"b\\\\c\""));
        // A round trip: what quoted() escapes, quotedValues() must undo, here for both characters
        // that need a backslash.
        QCOMPARE(ManageSieveClient::quotedValues(ManageSieveClient::quoted(QStringLiteral("a\"b\\c"))),
            QStringList { "a\"b\\c" });
    }

    // Five capability lines and OK; then SASL PLAIN with the initial response in the command.
    void greetingAndAuthentication()
    {
        ScriptedServer server;
        SieveScript script;
        auto client = connected(server, script);
        QCOMPARE(client->capabilities().size(), 5);
        // The fallback "absent" tells two cases apart: a bare capability is stored under its name
        // with an empty value, while a missing one would return the fallback.
        QCOMPARE(client->capabilities().value("STARTTLS", "absent"), QString());
        // The greeting spells it in capitals, so this lookup also shows that has() ignores case.
        QVERIFY(client->has(QStringLiteral("starttls")));
        QVERIFY(!client->has(QStringLiteral("NOTIFY")));
        QCOMPARE(client->sieveExtensions(), QStringLiteral("fileinto reject imap4flags"));
        // The explicit length is needed because the data starts with a NUL byte, where a
        // length-less construction would stop at once. It is made up of 1 + 5 + 1 + 7 = 14 bytes:
        // NUL, alice, NUL, alicepw.
        QCOMPARE(server.transcript(),
            QList<QByteArray>({ "AUTHENTICATE \"PLAIN\" \"" + QByteArray("\0alice\0alicepw", 14).toBase64() + '"' }));
        run(client->disconnect());
        QCOMPARE(server.transcript().last(), QByteArray("LOGOUT"));
        // The server learns of the closed socket through the event loop, possibly after
        // disconnect() has returned, so the count is polled.
        QTRY_COMPARE(server.closedByClient(), 1);
    }

    void connectRefusals_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        // Serves two purposes: a filled value is the reply to AUTHENTICATE, and an empty one marks
        // a row in which the client must fail before it sends any credentials.
        QTest::addColumn<QByteArray>("authAnswer");
        QTest::addColumn<TLSSecurity>("security");
        QTest::addColumn<int>("errorCase");
        QTest::addColumn<QString>("sentence");
        const int refused = int(IMAPError::Case::refused);
        QTest::newRow("greeting NO") << QByteArray("NO \"Too many connections\"\r\n") << QByteArray()
                                     << TLSSecurity::plaintext << refused
                                     << "The rules server refused the connection: Too many connections";
        QTest::newRow("authentication")
            << dovecotGreeting << QByteArray("NO \"Authentication failed.\"\r\n") << TLSSecurity::plaintext << refused
            << "The rules server rejected your username or password: Authentication failed.";
        // The greeting lacks STARTTLS while the configuration demands it. The client has to stop
        // there, with the case unsupported and not refused, since the server was never asked.
        QTest::newRow("no STARTTLS offered")
            << QByteArray("\"SASL\" \"PLAIN\"\r\nOK \"ready\"\r\n") << QByteArray() << TLSSecurity::startTLS
            << int(IMAPError::Case::unsupported)
            << "localhost will not encrypt its rules connection. Refusing to send your password in the clear.";
        QTest::newRow("STARTTLS refused")
            << dovecotGreeting << QByteArray() << TLSSecurity::startTLS << refused << "STARTTLS was refused: not today";
    }
    void connectRefusals()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, authAnswer);
        QFETCH(TLSSecurity, security);
        QFETCH(int, errorCase);
        QFETCH(QString, sentence);
        ScriptedServer server;
        SieveScript script;
        script.greeting = greeting;
        // Captures by reference, which works because the fetched values outlive every use of the
        // connection within this function.
        script.override = [&](ScriptedPeer &, const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("AUTHENTICATE") && !authAnswer.isEmpty())
                return authAnswer;
            if (line == "STARTTLS")
                return QByteArray("NO \"not today\"\r\n");
            return std::nullopt;
        };
        script.attach(server);
        // Connects by the name localhost and not by the address, matching the name the test
        // certificate is made for. The sentence of the STARTTLS row begins with this name.
        auto client = ManageSieveClient::create(
            { QStringLiteral("localhost"), server.port(), security, QStringLiteral("alice"), "pw" });
        const auto error = errorOf(client->connect());
        QVERIFY(error);
        QCOMPARE(int(error->errorCase()), errorCase);
        QCOMPARE(error->message(), sentence);
        // Looks at what reached the server, not just at the error, because a client could report
        // the right failure after having leaked the password.
        for (const QByteArray &line : server.transcript())
            QVERIFY2(!line.startsWith("AUTHENTICATE") || !authAnswer.isEmpty(), "credentials went out");
        // A disconnect after a failed connect must still complete without throwing.
        run(client->disconnect());
    }

    // The capabilities are read twice; those from before the upgrade are gone.
    void startTLSUpgrade()
    {
        ScriptedServer server;
        SieveScript script;
        // X-BEFORE exists only in the plaintext greeting, so finding it later would prove that old
        // capabilities had survived the upgrade.
        script.greeting = "\"X-BEFORE\" \"1\"\r\n\"STARTTLS\"\r\nOK \"ready\"\r\n";
        script.override = [](ScriptedPeer &p, const QByteArray &line) -> std::optional<QByteArray> {
            if (line == "STARTTLS") {
                p.send("OK \"go\"\r\n");
                p.startTLS(testservers::serverConfiguration(QStringLiteral("localhost")));
                // The second capability list waits for the encrypted signal because it has to
                // travel inside TLS. Sent any earlier it would be plain text after the go-ahead,
                // which the client treats as an error, as the next test shows.
                QObject::connect(p.socket, &QSslSocket::encrypted, p.socket,
                    [&p] { p.send("\"SIEVE\" \"fileinto\"\r\n\"SASL\" \"PLAIN\"\r\nOK \"TLS done\"\r\n"); });
                // Both the reply and the TLS start are done by now. Returning std::nullopt would
                // let the defaults send another OK and start TLS a second time.
                return QByteArray();
            }
            return std::nullopt;
        };
        script.attach(server);
        auto client = ManageSieveClient::create(
            { QStringLiteral("localhost"), server.port(), TLSSecurity::startTLS, QStringLiteral("alice"), "pw" });
        run(client->connect());
        QVERIFY(client->isEncrypted());
        // Comparing the whole table proves both halves: the new values are there, and X-BEFORE and
        // the bare STARTTLS are gone.
        QCOMPARE(client->capabilities(), (QHash<QString, QString> { { "SIEVE", "fileinto" }, { "SASL", "PLAIN" } }));
        QCOMPARE(server.transcript().size(), 2); // STARTTLS, then AUTHENTICATE over TLS
    }

    // Plain text slipped in after the go-ahead is never taken for the capabilities or a login.
    void plainTextInjectedBeforeTheHandshake()
    {
        ScriptedServer server;
        SieveScript script;
        script.override = [](ScriptedPeer &p, const QByteArray &line) -> std::optional<QByteArray> {
            if (line == "STARTTLS") {
                // One write carries the genuine go-ahead and then forged replies to the next two
                // steps, so the surplus is likely to be in the client's buffer already when it
                // turns to TLS.
                p.send("OK \"go\"\r\n\"SASL\" \"PLAIN\"\r\nOK \"forged capabilities\"\r\nOK \"forged login\"\r\n");
                p.startTLS(testservers::serverConfiguration(QStringLiteral("localhost")));
                return QByteArray();
            }
            return std::nullopt;
        };
        script.attach(server);
        auto client = ManageSieveClient::create(
            { QStringLiteral("localhost"), server.port(), TLSSecurity::startTLS, QStringLiteral("alice"), "pw" });
        const auto error = errorOf(client->connect());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::transport);
        QCOMPARE(error->message(), QStringLiteral("localhost sent unencrypted data while starting TLS."));
        // No AUTHENTICATE may follow, so the client must give up before the login and not merely
        // report the problem afterwards.
        QCOMPARE(server.transcript(), QList<QByteArray>({ "STARTTLS" }));
    }

    void listing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<ManageSieveClient::Script>>("scripts");
        using S = ManageSieveClient::Script;
        QTest::newRow("active and not") << QByteArray("\"rules\" ACTIVE\r\n\"vacation\"\r\nOK\r\n")
                                        << QList<S>({ { "rules", true }, { "vacation", false } });
        // The letters "active" inside a name must not mark the script as active; only the word
        // after the closing quote does.
        QTest::newRow("active inside the name")
            << QByteArray("\"inactive-things\"\r\nOK \"done\"\r\n") << QList<S>({ { "inactive-things", false } });
        QTest::newRow("lower case") << QByteArray("\"r\" active\r\nOK\r\n") << QList<S>({ { "r", true } });
        QTest::newRow("escaped name") << QByteArray("\"a\\\"b\\\\c\" ACTIVE\r\nOK\r\n")
                                      << QList<S>({ { "a\"b\\c", true } });
        // The five bytes are lit"x, with a stray quote on purpose. They must be consumed as data,
        // so that neither the quote nor the ACTIVE after them upsets the parsing of the next
        // entry.
        QTest::newRow("name as a literal is skipped")
            << QByteArray("{5}\r\nlit\"x ACTIVE\r\n\"after\"\r\nOK\r\n") << QList<S>({ { "after", false } });
        QTest::newRow("non-ASCII") << QByteArray("\"R\xc3\xa8gles\" ACTIVE\r\nOK\r\n")
                                   << QList<S>({ { QString::fromUtf8("R\xc3\xa8gles"), true } });
        // The status line has a quoted text of its own, which must not be listed as a script name.
        QTest::newRow("empty") << QByteArray("OK \"Listscripts completed.\"\r\n") << QList<S>();
    }
    void listing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QList<ManageSieveClient::Script>, scripts);
        ScriptedServer server;
        SieveScript script;
        script.override = [&](ScriptedPeer &, const QByteArray &line) -> std::optional<QByteArray> {
            if (line == "LISTSCRIPTS")
                return reply;
            return std::nullopt;
        };
        auto client = connected(server, script);
        QCOMPARE(run(client->listScripts()), scripts);
        // Nothing of the reply is left over for the next command.
        QCOMPARE(run(client->listScripts()), scripts);
    }

    void fetching_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        // The accented letter takes two bytes, so a client that counted characters would read past
        // the end of the literal.
        const QByteArray body = "require \"fileinto\";\r\n# caf\xc3\xa9\nkeep;\r\n";
        QTest::newRow("literal") << "{" + QByteArray::number(body.size()) + "}\r\n" + body + "\r\nOK\r\n"
                                 << QString::fromUtf8(body);
        // Only a literal supplies script text. A quoted string is read past and gives an empty
        // result without an error.
        QTest::newRow("quoted string instead") << QByteArray("\"keep;\"\r\nOK\r\n") << QString();
        // A zero-length literal is still followed by its own line end, which has to be consumed
        // before the status line is looked for.
        QTest::newRow("empty literal") << QByteArray("{0}\r\n\r\nOK\r\n") << QString();
        // The string is split because "\xffb" would be read as one longer hex escape. The lone
        // 0xff byte comes out as U+FFFD, so a damaged script is still returned.
        QTest::newRow("invalid UTF-8") << QByteArray("{3}\r\na\xff"
                                                     "b\r\nOK\r\n")
                                       << QString::fromUtf8("a\xef\xbf\xbd"
                                                            "b");
    }
    void fetching()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        ScriptedServer server;
        SieveScript script;
        script.override = [&](ScriptedPeer &, const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("GETSCRIPT"))
                return reply;
            return std::nullopt;
        };
        auto client = connected(server, script);
        QCOMPARE(run(client->getScript(QStringLiteral("rules"))), text);
        QCOMPARE(server.transcript().last(), QByteArray("GETSCRIPT \"rules\""));
        // The second fetch would fail or differ if the first had left bytes of its reply unread.
        QCOMPARE(run(client->getScript(QStringLiteral("rules"))), text);
    }

    // The byte count is of UTF-8 bytes; the literal follows in the same write, no continuation awaited.
    void storing()
    {
        ScriptedServer server;
        SieveScript script;
        auto client = connected(server, script);
        // Eighteen UTF-16 units become 22 bytes: ö and ß add one each and the check mark adds two.
        // The command must therefore announce {22+}, not {18+}.
        const QString text = QStringLiteral("# Größe ✓\r\nkeep;\r\n");
        const QByteArray bytes = text.toUtf8();
        run(client->putScript(QStringLiteral("my \"rules\" \\ 1"), text));
        run(client->setActive(QStringLiteral("my \"rules\" \\ 1")));
        const auto sent = server.transcript();
        // Skips the login at index 0. The empty entry is the line end that follows the literal; it
        // completes the command and sets off the server's answer.
        QCOMPARE(sent.mid(1),
            QList<QByteArray>({ "PUTSCRIPT \"my \\\"rules\\\" \\\\ 1\" {" + QByteArray::number(bytes.size()) + "+}",
                bytes, "", "SETACTIVE \"my \\\"rules\\\" \\\\ 1\"" }));
        // Guards the test itself: with pure ASCII text both counts would agree and a wrong one
        // would pass unnoticed.
        QVERIFY(bytes.size() > text.size());
    }

    // Refusals quote the server; one whose text comes as a literal ("NO {n}") is read whole, and the
    // link is still in step for the next command.
    void commandRefusals_data()
    {
        // Used twice: as the prefix of the line to refuse, and to choose which client method is
        // called.
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sentence");
        // Ends in a line break that the expected sentence lacks, while the break between its two
        // lines stays: the message is trimmed only at the end.
        const QByteArray error
            = "bad: line 2: error: unknown command 'fileinot'.\r\nbad: error: validation failed.\r\n";
        QTest::newRow("PUTSCRIPT, text as a literal")
            << QByteArray("<after literal>") << "NO {" + QByteArray::number(error.size()) + "}\r\n" + error + "\r\n"
            << "The server would not accept the rules: bad: line 2: error: unknown command 'fileinot'.\r\n"
               "bad: error: validation failed.";
        // When a quoted text is present it alone becomes the message and the response code is
        // dropped. With bare text, as in the GETSCRIPT row, everything after NO is kept, code
        // included.
        QTest::newRow("PUTSCRIPT, response code")
            << QByteArray("<after literal>") << QByteArray("NO (QUOTA/MAXSIZE \"Script too large\")\r\n")
            << "The server would not accept the rules: Script too large";
        QTest::newRow("SETACTIVE") << QByteArray("SETACTIVE")
                                   << QByteArray("NO \"There is no script by that name.\"\r\n")
                                   << "There is no script by that name.";
        QTest::newRow("GETSCRIPT, bare text")
            << QByteArray("GETSCRIPT") << QByteArray("NO (NONEXISTENT) gone\r\n") << "(NONEXISTENT) gone";
        // A refusal without any text is still an error, with an empty message.
        QTest::newRow("LISTSCRIPTS, no text") << QByteArray("LISTSCRIPTS") << QByteArray("NO\r\n") << "";
        QTest::newRow("DELETESCRIPT") << QByteArray("DELETESCRIPT") << QByteArray("NO (ACTIVE) \"It is active.\"\r\n")
                                      << "It is active.";
        QTest::newRow("BYE") << QByteArray("LISTSCRIPTS") << QByteArray("BYE \"Shutting down\"\r\n") << "Shutting down";
    }
    void commandRefusals()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QFETCH(QString, sentence);
        ScriptedServer server;
        SieveScript script;
        // Limits the refusal to the first match. The closing listScripts() would otherwise be
        // refused as well in the rows whose command is LISTSCRIPTS.
        bool refusedOnce = false;
        script.override = [&](ScriptedPeer &, const QByteArray &line) -> std::optional<QByteArray> {
            if (!refusedOnce && line.startsWith(command)) {
                refusedOnce = true;
                return reply;
            }
            return std::nullopt;
        };
        auto client = connected(server, script);
        std::optional<IMAPError> error;
        if (command == "<after literal>")
            error = errorOf(client->putScript(QStringLiteral("bad"), QStringLiteral("fileinot;")));
        else if (command == "SETACTIVE")
            error = errorOf(client->setActive(QStringLiteral("x")));
        else if (command == "GETSCRIPT")
            error = errorOf(client->getScript(QStringLiteral("x")));
        else if (command == "DELETESCRIPT")
            error = errorOf(client->deleteScript(QStringLiteral("x")));
        else
            error = errorOf(client->listScripts());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(), sentence);
        // The default OK gives an empty list, which is only possible if the refusal, literal
        // included, was read to its last byte.
        QCOMPARE(run(client->listScripts()), QList<ManageSieveClient::Script>());
    }

    // A name that could end the command line is never sent.
    void namesWithLineBreaksAreRefused()
    {
        ScriptedServer server;
        SieveScript script;
        auto client = connected(server, script);
        // Put into a command unchecked, this name would close its own quoted string, end the line
        // and add a DELETESCRIPT command for another script.
        const QString name = QStringLiteral("x\"\r\nDELETESCRIPT \"rules");
        // All four calls have finished before the loop looks at the first error, so the transcript
        // check below covers each method that takes a name.
        for (auto error : { errorOf(client->putScript(name, QStringLiteral("keep;"))), errorOf(client->setActive(name)),
                 errorOf(client->getScript(name)), errorOf(client->deleteScript(name)) }) {
            QVERIFY(error);
            QCOMPARE(error->errorCase(), IMAPError::Case::refused);
            QCOMPARE(error->message(), QStringLiteral("A rules script name cannot contain a line break."));
        }
        QCOMPARE(server.transcript().size(), 1); // the login only
    }

    // Hostile and broken servers end in a clear error, never in a hang or unbounded memory.
    void hostileReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("errorCase");
        QTest::addColumn<QString>("sentence");
        const int transport = int(IMAPError::Case::transport);
        // 70000 bytes with no line end at all, so the client must stop on length alone and cannot
        // wait for the line to finish.
        QTest::newRow("endless line") << QByteArray(70000, 'x') << false << transport
                                      << "127.0.0.1 sent a line longer than 65536 bytes.";
        // Only three bytes follow the announcement, so the error must come from the announced
        // number and not from data received.
        QTest::newRow("oversized literal") << QByteArray("{999999999999}\r\nabc") << false << transport
                                           << "127.0.0.1 announced 999999999999 bytes of data, more than the rules "
                                              "client takes (8388608).";
        QTest::newRow("oversized literal in a status line")
            << QByteArray("NO {9000000}\r\n") << false << transport
            << "127.0.0.1 announced 9000000 bytes of data, more than the rules client takes (8388608).";
        // Each line is short and valid, but 20000 of them at 36 bytes or more come to over 700000
        // bytes. Only a limit on the whole reply catches this.
        QByteArray many;
        for (int i = 0; i < 20000; ++i)
            many += "\"script-with-a-long-name-number-" + QByteArray::number(i) + "\"\r\n";
        QTest::newRow("endless reply") << many << false << transport
                                       << "127.0.0.1 sent a reply longer than 65536 bytes.";
        // Each literal of 40000 bytes is within both limits, but together they pass 65536. Literal
        // bytes must therefore count towards the total of the reply.
        QTest::newRow("literals beyond the reply limit")
            << QByteArray("{40000}\r\n" + QByteArray(40000, 'a') + "\r\n{40000}\r\n" + QByteArray(40000, 'b')) << false
            << transport << "127.0.0.1 sent a reply longer than 65536 bytes.";
        QTest::newRow("closed inside a literal")
            << QByteArray("{100}\r\nonly part") << true << transport << "The rules server closed the connection.";
        QTest::newRow("closed before the status") << QByteArray("\"rules\" ACTIVE\r\n\"vac") << true << transport
                                                  << "The rules server closed the connection.";
        // A valid entry arrives but no status line ever does, so only the timeout can end the
        // wait.
        QTest::newRow("silent") << QByteArray("\"rules\"\r\n") << false << int(IMAPError::Case::timedOut)
                                << "The server did not answer the LISTSCRIPTS command in time.";
    }
    void hostileReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, close);
        QFETCH(int, errorCase);
        QFETCH(QString, sentence);
        ScriptedServer server;
        SieveScript script;
        script.override = [&](ScriptedPeer &p, const QByteArray &line) -> std::optional<QByteArray> {
            // Other lines get the default answers, so the login succeeds and the trouble starts
            // with the command under test.
            if (line != "LISTSCRIPTS")
                return std::nullopt;
            p.send(reply);
            if (close) {
                // Pushes the partial reply out before the close begins, so that the client meets
                // the end of the connection in the middle of data.
                p.socket->flush();
                p.socket->disconnectFromHost();
            }
            return QByteArray();
        };
        // The reply limit of 64 * 1024 is the 65536 in the expected sentences. The short timeout
        // keeps the silent row quick.
        auto client = connected(server, script, { .timeout = 0.3, .replySize = 64 * 1024 });
        const auto error = errorOf(client->listScripts());
        QVERIFY(error);
        QCOMPARE(int(error->errorCase()), errorCase);
        QCOMPARE(error->message(), sentence);
        run(client->disconnect()); // never fails, whatever state the link is in
        QVERIFY(!client->isConnected());
    }

    void disconnectWithoutConnection()
    {
        // This client is never connected, so its port is never used. Disconnecting must do nothing
        // harmful, and a command must fail with notConnected.
        auto never = ManageSieveClient::create(plainLocalSieve(1));
        run(never->disconnect());
        const auto notConnected = errorOf(never->listScripts());
        QVERIFY(notConnected);
        QCOMPARE(notConnected->errorCase(), IMAPError::Case::notConnected);
        // A plaintext configuration for a host that is not local. The case unsupported, and not
        // transport, shows that it is rejected as a policy matter and not for a network failure.
        auto refused = ManageSieveClient::create(
            { QStringLiteral("sieve.example.org"), 4190, TLSSecurity::plaintext, "alice", "pw" });
        const auto error = errorOf(refused->connect());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::unsupported);
        run(refused->disconnect());
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included after
// it for the meta-object code to be built.
OSTREL_TEST_GUILESS_MAIN(ManageSieveTest)
#include "tst_managesieve.moc"
