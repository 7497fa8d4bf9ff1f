// The IMAP connection against a scripted line server: greeting and capabilities, tags, refusals,
// time-outs that take the link down (late replies never reach the next command), BYE, the end of the
// stream (also in the middle of a literal), hostile input, LOGIN forms, the wire trace, STARTTLS
// refusals and IDLE. The happy paths against a real server are in the Dovecot test.

#include "../fixtures/TestServers.h"
#include "IMAPTestSupport.h"
#include "RunTask.h"
#include "ScriptedServer.h"
#include "TestMain.h"
#include "core/MailLog.h"
#include "imap/IMAPConnection.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The tag ends at the first space. Without a space indexOf() gives -1 and QByteArray::left(-1) is
// empty, so a bare "DONE" or an empty line has an empty tag; loginForms() relies on that to
// recognise the line after a literal.
QByteArray tagOf(const QByteArray &line)
{
    return line.left(line.indexOf(' '));
}

// A server that greets with IMAP4rev1 IDLE and answers every command OK unless `respond` handles it.
void script(ScriptedServer &server, std::function<bool(ScriptedPeer &, const QByteArray &, const QByteArray &)> respond,
    QByteArray greeting = "* OK [CAPABILITY IMAP4rev1 IDLE] ready")
{
    // Both handlers run long after script() has returned, so they hold copies of the greeting and
    // of the callback.
    server.onConnect = [greeting](ScriptedPeer &p) { p.sendLine(greeting); };
    server.onLine = [respond](ScriptedPeer &p, const QByteArray &line) {
        const QByteArray tag = tagOf(line);
        // The extra 1 skips the space: "m0001 UID FETCH 1 (FLAGS)" splits into "m0001" and "UID
        // FETCH 1 (FLAGS)".
        const QByteArray command = line.mid(tag.size() + 1);
        // A null callback means OK to everything. Returning true only means that the default OK is
        // held back: a callback that returns true without sending anything plays a server that
        // stays silent.
        if (respond && respond(p, tag, command))
            return;
        p.sendLine(tag + " OK done");
    };
}

// Plaintext passes here because the host is the loopback address; refusedBeforeAnyNetwork() shows
// the same setting being turned down for a remote name.
std::shared_ptr<IMAPConnection> connection(const ScriptedServer &server)
{
    return IMAPConnection::create({ QStringLiteral("127.0.0.1"), server.port(), TLSSecurity::plaintext });
}

} // namespace

// Each test builds its own server and connection. Tags count per connection from m0001, so the
// tests can spell out exact wire lines, but an added or dropped command shifts the tags expected
// after it. The log directory is shared by all tests and lives as long as this object.
class IMAPConnectionTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_logs;

private slots:
    // Qt Test runs this before every other slot and runs none of them if it fails. The test CA has
    // to be trusted before startTLSAgainOnTheSameConnection(), which completes a real upgrade.
    void initTestCase()
    {
        // The trace switch is read once, at the first command of the process.
        qputenv("OSTREL_IMAP_TRACE", "");
        MailLog::setDirectoryOverride(m_logs.path());
        QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run");
    }

    void capabilitiesFromTheGreeting()
    {
        ScriptedServer server;
        script(server, nullptr);
        auto c = connection(server);
        run(c->connect(5));
        // The server announced "IDLE" in capitals, so the look-up must ignore case.
        QVERIFY(c->has(QStringLiteral("idle")));
        run(c->connect(5)); // an open connection: nothing happens
        QCOMPARE(server.connections(), 1);
        QVERIFY(server.transcript().isEmpty()); // no CAPABILITY was sent
    }

    // A greeting without a capability list makes connect() ask for one itself, before it returns.
    void bareGreetingAsksForCapabilities()
    {
        ScriptedServer server;
        script(
            server,
            [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
                // Anything else falls through to the default OK in script().
                if (command != "CAPABILITY")
                    return false;
                p.sendLine("* CAPABILITY IMAP4rev1 MOVE");
                p.sendLine(tag + " OK [CAPABILITY IMAP4rev1 UIDPLUS] CAPABILITY completed");
                return true;
            },
            "* OK ready");
        auto c = connection(server);
        run(c->connect(5));
        // Names from the untagged line and from the code in the tagged OK are merged, and they are
        // kept in upper case: "IMAP4rev1" becomes "IMAP4REV1".
        QCOMPARE(c->capabilities(), (QSet<QString> { "IMAP4REV1", "MOVE", "UIDPLUS" }));
        QCOMPARE(server.transcript(), QList<QByteArray> { "m0001 CAPABILITY" });
    }

    // A BYE in place of the greeting makes connect() fail with the server's own words, and the
    // connection does not count as open afterwards.
    void greetingBye()
    {
        ScriptedServer server;
        script(server, nullptr, "* BYE Too many connections");
        auto c = connection(server);
        const auto error = errorOf(c->connect(5));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(), QStringLiteral("Too many connections"));
        QVERIFY(!c->isConnected());
    }

    // No server is scripted: both connects must fail on their settings alone, the first for
    // plaintext to a host that is not local, the second for its port, although it asks for TLS.
    void refusedBeforeAnyNetwork()
    {
        auto remote = IMAPConnection::create({ QStringLiteral("mail.example.com"), 143, TLSSecurity::plaintext });
        auto error = errorOf(remote->connect(5));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::unsupported);
        QCOMPARE(error->message(),
            QStringLiteral("Refusing to send your password unencrypted to mail.example.com. Use TLS."));
        auto portZero = IMAPConnection::create({ QStringLiteral("localhost"), 0, TLSSecurity::tls });
        error = errorOf(portZero->connect(5));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("0 is not a usable port number."));
        // send() does not open a link on its own; without a successful connect() it fails at once.
        error = errorOf(portZero->send(QStringLiteral("NOOP"), 5));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::notConnected);
    }

    // TAG in a sentence stands for the tag the client really used; replies() puts it in before
    // comparing.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply"); // after the tag
        QTest::addColumn<QString>("sentence"); // empty: success
        QTest::newRow("NO with text") << QByteArray("NO [ALREADYEXISTS] Mailbox exists")
                                      << "[ALREADYEXISTS] Mailbox exists";
        // With no text to quote, the whole line becomes the message, here "m0001 NO".
        QTest::newRow("bare NO") << QByteArray("NO") << "TAG NO";
        QTest::newRow("BAD") << QByteArray("BAD Unknown command") << "Unknown command";
        // The status word is matched without regard to case.
        QTest::newRow("lower-case ok") << QByteArray("ok fine") << "";
        // A tagged status other than OK, NO or BAD is an error too, and the message quotes the
        // full line.
        QTest::newRow("unexpected status") << QByteArray("PREAUTH what") << "Unexpected reply: TAG PREAUTH what";
    }
    // Every row sends an untagged line first, then the tagged reply. The greeting carries the
    // capabilities, so connect() uses up no tag and CREATE gets m0001.
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, sentence);
        ScriptedServer server;
        script(server, [reply](ScriptedPeer &p, const QByteArray &tag, const QByteArray &) {
            p.sendLine("* 3 EXISTS");
            p.sendLine(tag + ' ' + reply);
            return true;
        });
        auto c = connection(server);
        run(c->connect(5));
        try {
            const auto responses = run(c->send(QStringLiteral("CREATE \"x\""), 5));
            // Getting here means that send() succeeded; a row that expects an error must fail now,
            // since the catch block will not run.
            QVERIFY(sentence.isEmpty());
            // The caller gets the untagged responses only; the tagged line that ends the command
            // is not among them.
            QCOMPARE(responses, QList<IMAPResponse> { IMAPResponse(QStringLiteral("* 3 EXISTS")) });
        } catch (const IMAPError &e) {
            // A row that expects success has an empty sentence, so an unexpected error fails here
            // as well.
            QCOMPARE(e.message(), QString(sentence).replace(QStringLiteral("TAG"), QStringLiteral("m0001")));
        }
    }

    // A command that times out takes the link down: its late replies never reach the next command.
    void lateRepliesNeverReachTheNextCommand()
    {
        ScriptedServer server;
        script(server, [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command != "UID FETCH 1 (FLAGS)")
                return false;
            // The reply is due after 300 ms, while the client gives up after 100 ms. The socket is
            // the timer's context, so nothing fires once it has been destroyed.
            QTimer::singleShot(300, p.socket, [&p, tag] {
                p.sendLine("* 1 FETCH (UID 1 FLAGS (\\Seen))");
                p.sendLine(tag + " OK late");
            });
            return true;
        });
        auto c = connection(server);
        run(c->connect(5));
        auto error = errorOf(c->send(QStringLiteral("UID FETCH 1 (FLAGS)"), 0.1));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::timedOut);
        QCOMPARE(error->message(), QStringLiteral("The server did not answer the UID FETCH 1 (FLAGS) in time."));
        QVERIFY(!c->isConnected());
        // The closed link is not reopened behind the caller's back: the command fails with an
        // error marked as transient, and the explicit connect() below is what brings the link
        // back.
        error = errorOf(c->send(QStringLiteral("NOOP"), 5));
        QVERIFY(error);
        QVERIFY(error->isTransient());

        run(c->connect(5));
        QTest::qWait(400); // the old link's late reply would have arrived by now
        QCOMPARE(run(c->send(QStringLiteral("NOOP"), 5)), QList<IMAPResponse> {});
        QCOMPARE(server.connections(), 2);
        // The timed-out fetch was m0001 and the NOOP on the closed link used no tag, so the new
        // link starts with m0002. A late "m0001 OK" could therefore not be taken for its answer
        // either.
        QCOMPARE(server.peer().received, QList<QByteArray> { "m0002 NOOP" }); // tags go on counting
    }

    // A tagged line that is not for the running command neither ends it nor shows up among its
    // responses.
    void foreignTaggedReplyIsDiscarded()
    {
        ScriptedServer server;
        script(server, [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &) {
            p.sendLine("m0099 OK stale");
            p.sendLine(tag + " OK done");
            return true;
        });
        auto c = connection(server);
        run(c->connect(5));
        QCOMPARE(run(c->send(QStringLiteral("NOOP"), 5)), QList<IMAPResponse> {});
    }

    // The time-out message quotes the command, as the UID FETCH above shows, so for LOGIN all
    // arguments, the user name included, have to be masked.
    void loginTimeOutHidesTheCredentials()
    {
        ScriptedServer server;
        script(server, [](ScriptedPeer &, const QByteArray &, const QByteArray &) { return true; });
        auto c = connection(server);
        run(c->connect(5));
        const auto error = errorOf(c->send(QStringLiteral("LOGIN \"alice\" \"secret\""), 0.1));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("The server did not answer the LOGIN **** in time."));
    }

    // No tagged reply follows the BYE, so the BYE itself must end the waiting command, and as a
    // refusal rather than a time-out.
    void byeDuringACommand()
    {
        ScriptedServer server;
        script(server, [](ScriptedPeer &p, const QByteArray &, const QByteArray &) {
            p.sendLine("* BYE Server shutting down");
            return true;
        });
        auto c = connection(server);
        run(c->connect(5));
        const auto error = errorOf(c->send(QStringLiteral("NOOP"), 5));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(), QStringLiteral("Server shutting down"));
    }

    // The server never answers, so the first NOOP stays in flight and the second waits behind it.
    // close() must fail both at once instead of leaving them to their time-outs.
    void closeWakesWaitingAndQueuedCommands()
    {
        ScriptedServer server;
        script(server, [](ScriptedPeer &, const QByteArray &, const QByteArray &) { return true; });
        auto c = connection(server);
        run(c->connect(5));
        QTimer::singleShot(50, [c] { c->close(); });
        std::optional<IMAPError> second;
        // The coroutine reaches its captures through this lambda object, so the lambda needs a
        // name and must outlive the task; a temporary would be gone at the first suspension.
        auto queued = [&]() -> QCoro::Task<> {
            try {
                co_await c->send(QStringLiteral("NOOP"), 5);
            } catch (const IMAPError &e) {
                second = e;
            }
        };
        // QCoro tasks start running when they are created, so this order decides which command is
        // in flight and which one queues.
        auto first = c->send(QStringLiteral("NOOP"), 5);
        auto task = queued();
        const auto error = errorOf(std::move(first));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::notConnected);
        // The second command may be resumed later than the first, so the event loop has to go on
        // turning until its error arrives.
        QTRY_VERIFY(second);
        QCOMPARE(second->errorCase(), IMAPError::Case::notConnected);
    }

    void endOfStream_data()
    {
        QTest::addColumn<QByteArray>("before"); // what the server sends before it hangs up
        QTest::newRow("between responses") << QByteArray("* 1 EXISTS\r\n");
        // The literal announces 100 bytes and only 10 arrive, so the client is still waiting for
        // 90 when the stream ends.
        QTest::newRow("in the middle of a literal") << QByteArray("* 1 FETCH (BODY[] {100}\r\nonly ten b");
    }
    void endOfStream()
    {
        QFETCH(QByteArray, before);
        ScriptedServer server;
        script(server, [before](ScriptedPeer &p, const QByteArray &, const QByteArray &) {
            p.send(before);
            // disconnectFromHost() writes out pending data before it closes, so the client does
            // get the bytes sent above.
            p.socket->disconnectFromHost();
            return true;
        });
        auto c = connection(server);
        run(c->connect(5));
        for (int i = 0; i < 2; ++i) { // every later read fails the same way until closed
            const auto error = errorOf(c->send(QStringLiteral("UID FETCH 1 BODY[]"), 5));
            QVERIFY(error);
            // The hang-up must be reported as such, not as a time-out, and the second round must
            // not turn into notConnected: the connection keeps this error until someone closes it.
            QCOMPARE(error->errorCase(), IMAPError::Case::transport);
            QCOMPARE(error->message(), QStringLiteral("The server closed the connection."));
        }
    }

    void hostileServerEndsTheLink_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sentence");
        // The announcement alone is enough to fail: none of the data is sent. The number does not
        // fit in 32 bits, so it also has to be parsed in a wider type to appear correctly in the
        // message.
        QTest::newRow("oversized literal") << QByteArray("* 1 FETCH (BODY[] {999999999999}\r\n")
                                           << "The server announced 999999999999 bytes of data, more than the 1000000 "
                                              "allowed.";
        // 70000 bytes without a line end pass the 65536 limit, so the client must stop collecting
        // before a line is complete.
        QTest::newRow("endless line") << QByteArray(70000, 'x')
                                      << "The server sent a response longer than 65536 bytes.";
    }
    void hostileServerEndsTheLink()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, sentence);
        ScriptedServer server;
        script(server, [reply](ScriptedPeer &p, const QByteArray &, const QByteArray &) {
            p.send(reply);
            return true;
        });
        auto c = connection(server);
        // Small limits, 65536 bytes for a line and 1000000 for a literal, keep the test data
        // short. The sentences in the rows quote these numbers, so change them together.
        c->setScannerLimits({ 65536, 1000000 });
        run(c->connect(5));
        const auto error = errorOf(c->send(QStringLiteral("NOOP"), 5));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::transport);
        QCOMPARE(error->message(), sentence);
        // The client must hang up itself, not just report the error. The server notices through
        // its event loop, hence the retrying compare.
        QTRY_COMPARE(server.closedByClient(), 1);
    }

    // The wire column lists what the server receives, in order and without empty lines. A password
    // goes out as a quoted string where possible and otherwise as a literal with its byte count.
    void loginForms_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QList<QByteArray>>("wire");
        // Inside quotes, the quote and the backslash each get a backslash in front: a"b\c is sent
        // as a\"b\\c.
        QTest::newRow("quoted with escapes")
            << "a\"b\\c" << QList<QByteArray> { "m0001 LOGIN \"alice\" \"a\\\"b\\\\c\"", "m0002 CAPABILITY" };
        // The count is in UTF-8 bytes, not characters: 8 letters, two of which take 2 bytes each,
        // give {10}.
        QTest::newRow("literal for non-ASCII") << QString::fromUtf8(
            "pässwörd") << QList<QByteArray> { "m0001 LOGIN \"alice\" {10}", "p\xc3\xa4sswörd", "m0002 CAPABILITY" };
        // A quoted string cannot hold a line break; as a literal the CR and LF simply count, which
        // makes 4 bytes.
        QTest::newRow("literal for a line break")
            << "a\r\nb" << QList<QByteArray> { "m0001 LOGIN \"alice\" {4}", "a\r\nb", "m0002 CAPABILITY" };
    }
    void loginForms()
    {
        QFETCH(QString, password);
        QFETCH(QList<QByteArray>, wire);
        ScriptedServer server;
        script(server, [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command.endsWith('}')) {
                // From LOGIN "alice" {10} this cuts "10}" and then "10". The peer must know the
                // length before the go-ahead is sent, or the password would be read as lines and
                // "a\r\nb" would be split in two.
                p.expectLiteral(command.mid(command.lastIndexOf('{') + 1).chopped(1).toLongLong());
                p.sendLine("+ go on");
                // The tagged OK is due only after the literal, on a line that carries no tag, so
                // the tag is kept on the socket until then.
                p.socket->setProperty("literalTag", tag);
                return true;
            }
            if (tag.isEmpty() && p.socket->property("literalTag").isValid()) { // the line after the literal
                p.sendLine(p.socket->property("literalTag").toByteArray() + " OK logged in");
                // Setting an invalid QVariant removes the dynamic property, so a later line
                // without a tag is not answered as a log-in.
                p.socket->setProperty("literalTag", QVariant());
                return true;
            }
            if (command == "CAPABILITY") { // a failing CAPABILITY still counts as signed in
                p.sendLine(tag + " NO not today");
                return true;
            }
            return false;
        });
        auto c = connection(server);
        run(c->connect(5));
        run(c->login(QStringLiteral("alice"), password));
        // The greeting had announced IMAP4rev1 and IDLE. Signing in drops those names, and since
        // the new CAPABILITY is refused nothing replaces them.
        QVERIFY(c->capabilities().isEmpty());
        QList<QByteArray> received = server.transcript();
        received.removeAll(QByteArray()); // the empty suffix line after a literal
        QCOMPARE(received, wire);
    }

    // login() takes m0001 for LOGIN and m0002 for the CAPABILITY after it, which is why SELECT is
    // expected as m0003.
    void traceNeverShowsThePassword()
    {
        ScriptedServer server;
        script(server, nullptr);
        auto c = connection(server);
        run(c->connect(5));
        run(c->login(QStringLiteral("alice"), QStringLiteral("topsecret")));
        run(c->send(QStringLiteral("SELECT \"INBOX\""), 5));
        // Entries may still be waiting to be written; the file is complete only after the flush.
        MailLog::shared().flush();
        QFile file(m_logs.path() + QStringLiteral("/ostrel.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        QVERIFY(log.contains("[imap-wire] > m0001 LOGIN ****\n"));
        QVERIFY(log.contains("[imap-wire] > m0003 SELECT \"INBOX\"\n"));
        QVERIFY(log.contains("[imap-wire] < m0003 OK done\n"));
        // This searches the whole log, so the password may not turn up in any other entry either.
        QVERIFY(!log.contains("topsecret"));
    }

    void startTLSRefusals_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sentence");
        // The greeting's list lacks STARTTLS, which settles the matter, so there is no reply to
        // script.
        QTest::newRow("not offered")
            << QByteArray("* OK [CAPABILITY IMAP4rev1] hi") << QByteArray()
            << "127.0.0.1 will not encrypt its mail connection. Refusing to send your password "
               "in the clear.";
        QTest::newRow("refused") << QByteArray("* OK [CAPABILITY IMAP4rev1 STARTTLS] hi") << QByteArray("NO not now")
                                 << "STARTTLS was refused: not now";
        // The forged line leaves together with the go-ahead, still in plain text. It must end the
        // connection, because whatever is read before the handshake could otherwise pass for a
        // reply from the encrypted session.
        QTest::newRow("plain text injected after the go-ahead")
            << QByteArray("* OK [CAPABILITY IMAP4rev1 STARTTLS] hi") << QByteArray("OK go\r\n* CAPABILITY FORGED")
            << "127.0.0.1 sent unencrypted data while starting TLS.";
    }
    void startTLSRefusals()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, reply);
        QFETCH(QString, sentence);
        ScriptedServer server;
        script(
            server,
            [reply](ScriptedPeer &p, const QByteArray &tag, const QByteArray &) {
                p.sendLine(tag + ' ' + reply);
                return true;
            },
            greeting);
        // The connection() helper asks for plaintext, so this test creates its own connection with
        // STARTTLS required.
        auto c = IMAPConnection::create({ QStringLiteral("127.0.0.1"), server.port(), TLSSecurity::startTLS });
        const auto error = errorOf(c->connect(5));
        QVERIFY(error);
        QCOMPARE(error->message(), sentence);
        QVERIFY(!c->isConnected());
        QVERIFY(!server.transcript().contains("m0002 LOGIN"));
    }

    // Each link is judged by what it announces itself: the names the last link learnt after its
    // upgrade (where STARTTLS is no longer offered) must not stop the next one from upgrading, nor
    // outlive the link that announced them.
    void startTLSAgainOnTheSameConnection()
    {
        ScriptedServer server;
        script(
            server,
            [&server](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
                const bool encrypted = p.socket->isEncrypted();
                if (command == "CAPABILITY") {
                    // Three different lists tell the stages apart: STARTTLS while in the clear,
                    // IDLE on the first encrypted link and MOVE on the second.
                    p.sendLine(!encrypted               ? "* CAPABILITY IMAP4rev1 STARTTLS"
                            : server.connections() == 1 ? "* CAPABILITY IMAP4rev1 IDLE"
                                                        : "* CAPABILITY IMAP4rev1 MOVE");
                    p.sendLine(tag + " OK done");
                    return true;
                }
                if (command == "STARTTLS") {
                    // The go-ahead has to leave in plain text, before the server side switches to
                    // TLS.
                    p.sendLine(tag + " OK begin");
                    p.startTLS(testservers::serverConfiguration(QStringLiteral("localhost")));
                    return true;
                }
                return false;
            },
            "* OK ready");
        auto c = IMAPConnection::create({ QStringLiteral("localhost"), server.port(), TLSSecurity::startTLS });
        run(c->connect(5));
        QVERIFY(c->isEncrypted());
        // STARTTLS is gone from the set: the list learnt in the clear is replaced after the
        // upgrade, not added to.
        QCOMPARE(c->capabilities(), (QSet<QString> { "IMAP4REV1", "IDLE" }));
        c->close();
        run(c->connect(5));
        QVERIFY(c->isEncrypted());
        QCOMPARE(c->capabilities(), (QSet<QString> { "IMAP4REV1", "MOVE" }));
        // Each connect sends CAPABILITY, STARTTLS and CAPABILITY again. The first link used m0001
        // to m0003, so the second one runs from m0004 to m0006.
        QCOMPARE(
            server.peer().received, (QList<QByteArray> { "m0004 CAPABILITY", "m0005 STARTTLS", "m0006 CAPABILITY" }));
    }

    // A reply that takes longer than the time-out in all, but never falls silent for that long, is
    // read to its end; silence in the middle of it still times out.
    void slowReplyThatKeepsComing_data()
    {
        QTest::addColumn<int>("pauseAfter"); // pieces sent before the server falls silent; -1: never
        QTest::newRow("steady trickle") << -1;
        // 10 pieces of 400 bytes make 4000 of the 10000 announced.
        QTest::newRow("silent half-way") << 10;
    }
    void slowReplyThatKeepsComing()
    {
        QFETCH(int, pauseAfter);
        constexpr int pieces = 25;
        constexpr int pieceBytes = 400;
        ScriptedServer server;
        script(server, [pauseAfter](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (!command.startsWith("UID FETCH"))
                return false;
            // The full size is announced in both rows, so the client cannot tell beforehand that
            // the data will stop.
            p.send("* 1 FETCH (UID 1 BODY[] {" + QByteArray::number(pieces * pieceBytes) + "}\r\n");
            // One piece every 40 ms: a second in all against a time-out of half of one.
            auto timer = new QTimer(p.socket);
            timer->setInterval(40);
            // The lambda is mutable because it keeps its own count between ticks. The count starts
            // at 0, so a pauseAfter of -1 never matches.
            QObject::connect(timer, &QTimer::timeout, p.socket, [&p, timer, tag, pauseAfter, sent = 0]() mutable {
                if (sent == pauseAfter) {
                    timer->stop();
                    return;
                }
                p.send(QByteArray(pieceBytes, char('a' + sent % 26)));
                if (++sent == pieces) {
                    // The closing bracket and the tagged OK follow the last piece at once; the row
                    // that falls silent never gets this far.
                    p.send(")\r\n" + tag + " OK done\r\n");
                    timer->stop();
                }
            });
            timer->start();
            return true;
        });
        auto c = connection(server);
        run(c->connect(5));
        try {
            // Half a second is far more than the 40 ms between pieces but less than the whole
            // second the reply takes, so a limit on the total time would fail the steady row.
            const auto responses = run(c->send(QStringLiteral("UID FETCH 1 BODY[]"), 0.5));
            QCOMPARE(pauseAfter, -1);
            QCOMPARE(responses.size(), 1);
            // value(0) gives an empty default if there is no literal, so the compare fails instead
            // of reading out of range.
            QCOMPARE(responses.first().literals.value(0).size(), pieces * pieceBytes);
        } catch (const IMAPError &e) {
            QVERIFY2(pauseAfter >= 0, qPrintable(e.message()));
            QCOMPARE(e.errorCase(), IMAPError::Case::timedOut);
        }
    }

    void idleSteps()
    {
        ScriptedServer server;
        script(server, [](ScriptedPeer &p, const QByteArray &tag, const QByteArray &command) {
            if (command == "IDLE") {
                // This line comes before the go-ahead, while beginIdle() is still waiting, and
                // must be kept for the first nextIdleUpdate().
                p.sendLine("* 2 EXISTS"); // news already on its way
                p.sendLine("+ idling");
                QTimer::singleShot(50, p.socket, [&p] { p.sendLine("* 3 EXISTS"); });
                // The tagged OK for IDLE is sent only after DONE, which has no tag of its own, so
                // the tag is remembered here.
                p.socket->setProperty("idle", tag);
                return true;
            }
            return false;
        });
        // DONE has to be caught before the scripted handler, which would see an empty tag and the
        // command "ONE" and answer " OK done". The capture copies the old handler before the
        // assignment replaces it.
        server.onLine = [inner = server.onLine](ScriptedPeer &p, const QByteArray &line) {
            if (line == "DONE") {
                p.sendLine("* 4 EXISTS");
                p.sendLine(p.socket->property("idle").toByteArray() + " OK Idle completed.");
                return;
            }
            inner(p, line);
        };
        auto c = connection(server);
        run(c->connect(5));
        QVERIFY(errorOf(c->nextIdleUpdate(1))); // not idling
        run(c->beginIdle(5));
        QVERIFY(c->isIdling());
        QCOMPARE(run(c->nextIdleUpdate(5))->text, QStringLiteral("* 2 EXISTS"));
        QCOMPARE(run(c->nextIdleUpdate(5))->text, QStringLiteral("* 3 EXISTS"));
        // Silence is normal while idling: the wait ends with no value, where send() would throw
        // and take the link down.
        QCOMPARE(run(c->nextIdleUpdate(0.1)), std::nullopt);
        run(c->endIdle(5));
        QVERIFY(!c->isIdling());
        // News that came with the end of IDLE is not lost.
        QCOMPARE(run(c->send(QStringLiteral("NOOP"), 5)),
            QList<IMAPResponse> { IMAPResponse(QStringLiteral("* 4 EXISTS")) });
    }
};

OSTREL_TEST_GUILESS_MAIN(IMAPConnectionTest)
#include "tst_imapconnection.moc"
