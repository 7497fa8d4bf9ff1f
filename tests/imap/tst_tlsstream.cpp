// The TLS stream against in-process servers with the test authority's certificates: verification,
// the three certificate sentences, STARTTLS, line reading under hostile input, time-outs.

#include "../fixtures/TestServers.h"
#include "IMAPTestSupport.h"
#include "RunTask.h"
#include "ScriptedServer.h"
#include "TestMain.h"
#include "imap/TLSStream.h"

#include <QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Lets the system pick a free loopback port by listening on port 0. The port is read before
// `probe` is destroyed, and its destruction closes the listener, so a later connection to that
// port is refused. Nothing reserves the number afterwards: use it at once, before another program
// can be given it.
quint16 unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Each test builds its own server and stream, so only the trust set up in initTestCase carries
// over from one to the next. The servers live in this process, so the event loop has to run while
// a client task is awaited, or neither side would move on.
class TLSStreamTest : public QObject {
    Q_OBJECT
private slots:
    // Must succeed first: the in-process servers present certificates of the test authority, and
    // without it even the good one would be turned down. A failure here makes Qt Test skip the
    // remaining tests instead of reporting each of them.
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run"); }

    void goodCertificateConnects()
    {
        ScriptedServer server(testservers::serverConfiguration(QStringLiteral("localhost")));
        server.onConnect = [](ScriptedPeer &p) { p.sendLine("220 hello"); };
        // `line` comes without its line ending, as the reader's result does on the client side:
        // "ping\r\n" goes out, and "echo ping" is what readLine returns.
        server.onLine = [](ScriptedPeer &p, const QByteArray &line) { p.sendLine("echo " + line); };
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        run(stream->connect(server.port(), TLSStream::Security::tls, 10));
        QVERIFY(stream->isEncrypted());
        QCOMPARE(run(stream->readLine(QStringLiteral("greeting"))), QByteArray("220 hello"));
        run(stream->write("ping\r\n"));
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray("echo ping"));
        stream->close();
        // Closing twice is allowed: the second call must do nothing and leave the stream
        // unencrypted.
        stream->close();
        QVERIFY(!stream->isEncrypted());
    }

    // Each row names the certificate the server presents and the sentence the user should see. The
    // client asks for "localhost" in all three, so only the certificate decides the outcome.
    void certificateFailures_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("wrong host") << "otherhost"
                                    << "The certificate for localhost is for a different host.";
        QTest::newRow("expired") << "expired"
                                 << "The certificate for localhost has expired.";
        QTest::newRow("unknown issuer") << "untrusted"
                                        << "The certificate for localhost could not be verified.";
    }
    void certificateFailures()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, sentence);
        ScriptedServer server(testservers::serverConfiguration(certificate));
        // The server speaks as soon as a client connects. Had the stream stayed usable after the
        // failed verification, the readLine at the end of the test could return this text instead
        // of an error.
        server.onConnect = [](ScriptedPeer &p) { p.sendLine("220 must never be read"); };
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        const auto error = errorOf(stream->connect(server.port(), TLSStream::Security::tls, 10));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::transport);
        QCOMPARE(error->message(), sentence);
        QVERIFY(!stream->isEncrypted());
        QVERIFY(errorOf(stream->readLine(QStringLiteral("greeting")))); // nothing readable afterwards
    }

    void plainTextOnlyToTheLocalHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("another loopback address") << "127.0.0.2";
        QTest::newRow("leading space") << " localhost";
        QTest::newRow("remote name") << "mail.example.com";
    }
    void plainTextOnlyToTheLocalHost()
    {
        QFETCH(QString, host);
        auto stream = TLSStream::create(host);
        // No server is started. The expected case is `unsupported`, not `transport`, so the
        // refusal has to come from the host check and not from a failed connection.
        const auto error = errorOf(stream->connect(143, TLSStream::Security::plaintext, 10));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::unsupported);
        QCOMPARE(error->message(),
            QStringLiteral("Refusing to send your password unencrypted to ") + host
                + QStringLiteral(". Use SSL/TLS or STARTTLS."));
        QVERIFY(!stream->isConnected());
    }

    // The counterpart of the refusals above: host names are compared without regard to case, so
    // LOCALHOST counts as the local host and plain text is allowed.
    void plainTextToLocalHostInCapitals()
    {
        ScriptedServer server;
        server.onConnect = [](ScriptedPeer &p) { p.sendLine("220 plain"); };
        auto stream = TLSStream::create(QStringLiteral("LOCALHOST"));
        run(stream->connect(server.port(), TLSStream::Security::plaintext, 10));
        QVERIFY(!stream->isEncrypted());
        QCOMPARE(run(stream->readLine(QStringLiteral("greeting"))), QByteArray("220 plain"));
    }

    void startTLSUpgradesAPlainLink()
    {
        ScriptedServer server;
        server.onConnect = [](ScriptedPeer &p) { p.sendLine("220 ready"); };
        server.onLine = [](ScriptedPeer &p, const QByteArray &line) {
            if (line == "STARTTLS") {
                // The go-ahead must leave before the server switches to TLS, because the client
                // reads it as plain text and only then starts its handshake.
                p.sendLine("220 go ahead");
                p.startTLS(testservers::serverConfiguration(QStringLiteral("localhost")));
            } else {
                p.sendLine("250 " + line + (p.socket->isEncrypted() ? " (encrypted)" : " (plain)"));
            }
        };
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        // With Security::startTLS, connect() leaves the link in plain text. The caller reads the
        // greeting, sends the protocol's own STARTTLS command, reads the reply and then calls
        // startTLS(), in that order.
        run(stream->connect(server.port(), TLSStream::Security::startTLS, 10));
        QVERIFY(!stream->isEncrypted());
        QCOMPARE(run(stream->readLine(QStringLiteral("greeting"))), QByteArray("220 ready"));
        run(stream->write("STARTTLS\r\n"));
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray("220 go ahead"));
        run(stream->startTLS());
        QVERIFY(stream->isEncrypted());
        run(stream->startTLS()); // already encrypted: nothing happens
        run(stream->write("NOOP\r\n"));
        // The suffix comes from the server's socket, so this shows that both ends are encrypted
        // and not only that the client believes so.
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray("250 NOOP (encrypted)"));
    }

    void startTLSRefusesInjectedPlainText()
    {
        ScriptedServer server;
        server.onConnect = [](ScriptedPeer &p) { p.sendLine("220 ready"); };
        // Both lines go out in one write, so the second is sent in plain text before any
        // handshake. If it stayed in the buffer, it could later be taken for a reply that came
        // over the encrypted link.
        server.onLine = [](ScriptedPeer &p, const QByteArray &) { p.send("220 go ahead\r\n250 forged reply\r\n"); };
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        run(stream->connect(server.port(), TLSStream::Security::startTLS, 10));
        run(stream->readLine(QStringLiteral("greeting")));
        run(stream->write("STARTTLS\r\n"));
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray("220 go ahead"));
        // readLine has taken the go-ahead, so whatever is buffered now is the forged line. Without
        // this wait it might still be on its way when startTLS() looks, and the result would
        // depend on timing.
        QTRY_VERIFY(stream->bufferedBytes() > 0);
        const auto error = errorOf(stream->startTLS());
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("localhost sent unencrypted data while starting TLS."));
        // The stream gives up the link altogether; it does not drop the extra bytes and carry on.
        QVERIFY(!stream->isConnected());
    }

    void silentHandshakeTimesOut()
    {
        ScriptedServer server; // accepts the connection, never speaks TLS
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        QElapsedTimer clock;
        clock.start();
        const auto error = errorOf(stream->connect(server.port(), TLSStream::Security::tls, 0.3));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::timedOut);
        QCOMPARE(
            error->message(), QStringLiteral("The server did not answer the TLS handshake with localhost in time."));
        // Proves that the stream really waited for its 0.3 s, with 10 ms of slack for timer
        // rounding. There is no upper bound, so a slow machine does not fail the test.
        QVERIFY(clock.elapsed() >= 290);
    }

    void unreachableAndUnknownHosts()
    {
        auto refused = TLSStream::create(QStringLiteral("127.0.0.1"));
        auto error = errorOf(refused->connect(unusedPort(), TLSStream::Security::plaintext, 10));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::transport);
        QCOMPARE(error->message(), QStringLiteral("Connection refused"));

        // The top-level domain "invalid" is reserved and never resolves, so the lookup fails
        // whatever network the test runs on.
        auto unknown = TLSStream::create(QStringLiteral("no-such-host.invalid"));
        error = errorOf(unknown->connect(993, TLSStream::Security::tls, 10));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Could not find no-such-host.invalid."));
    }

    void useBeforeConnect()
    {
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        // All four operations run, from left to right, before the first check. Each must report
        // `notConnected`, so a failed write does not change what the later calls say.
        for (auto error : { errorOf(stream->write("x")), errorOf(stream->read(10)), errorOf(stream->startTLS()),
                 errorOf(stream->readLine(QStringLiteral("reply"))) }) {
            QVERIFY(error);
            QCOMPARE(error->errorCase(), IMAPError::Case::notConnected);
            QCOMPARE(error->message(), QStringLiteral("Not connected to the mail server."));
        }
    }

    // Lines and literals arriving in pieces, an over-long line, silence and the end of the stream.
    void lineReading()
    {
        ScriptedServer server;
        server.onLine = [](ScriptedPeer &p, const QByteArray &line) {
            if (line == "pieces") {
                p.send("first li");
                // Pushes the unfinished line out at once. Otherwise it could be sent together with
                // the next piece, and the reader would not have to join anything.
                p.socket->flush();
                // This piece ends the first line, holds a whole second one and begins the
                // five-byte literal with "hel". The next brings "lo", which completes "hello",
                // then " tail" ended by a bare \n, which must also count as a line ending.
                QTimer::singleShot(20, p.socket, [&p] { p.send("ne\r\n{5}\r\nhel"); });
                QTimer::singleShot(40, p.socket, [&p] { p.send("lo tail\nbare\r\n"); });
            } else if (line == "long") {
                p.send(QByteArray(100, 'x'));
            } else if (line == "bye") {
                p.sendLine("last words");
                // Qt sends what is still waiting to be written before it closes, so "last words"
                // arrives ahead of the end of the stream.
                p.socket->disconnectFromHost();
            }
        };
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        // The short time-out is there for the two silent waits further down, which each last until
        // it expires.
        run(stream->connect(server.port(), TLSStream::Security::plaintext, 0.5));
        run(stream->write("pieces\r\n"));
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray("first line"));
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray("{5}"));
        QCOMPARE(run(stream->readExactly(5, QStringLiteral("literal"))), QByteArray("hello"));
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray(" tail"));
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray("bare"));

        // Silence: the line reader names what it awaited.
        auto error = errorOf(stream->readLine(QStringLiteral("greeting")));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("The server did not answer the greeting in time."));
        // A plain read that sees nothing is a lost link.
        error = errorOf(stream->read(100));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("The connection was lost while reading."));

        // The two failed reads above leave the connection open: the same stream can still write
        // and get its answer.
        run(stream->write("bye\r\n"));
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), QByteArray("last words"));
        // An orderly end of the stream is no error: readLine returns no value, and read returns
        // empty bytes.
        QCOMPARE(run(stream->readLine(QStringLiteral("reply"))), std::nullopt);
        QCOMPARE(run(stream->read(100)), QByteArray());

        auto second = TLSStream::create(QStringLiteral("localhost"));
        run(second->connect(server.port(), TLSStream::Security::plaintext, 5));
        run(second->write("long\r\n"));
        // The server sends 100 bytes with no line ending, twice the limit of 50. The reader must
        // stop at the limit and drop the connection instead of collecting input until the
        // time-out.
        error = errorOf(second->readLine(QStringLiteral("reply"), 50));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::transport);
        QCOMPARE(error->message(), QStringLiteral("localhost sent a line longer than 50 bytes."));
        QVERIFY(!second->isConnected());
    }

    void encryptedReadTimeoutGivesEmptyBytes()
    {
        ScriptedServer server(testservers::serverConfiguration(QStringLiteral("localhost")));
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        // The handshake shares the time-out: long enough for a loaded machine, short enough to wait out.
        run(stream->connect(server.port(), TLSStream::Security::tls, 1.0));
        // Unlike the plain link in lineReading, where the same silence is reported as a lost
        // connection, an encrypted read that times out returns empty bytes.
        QCOMPARE(run(stream->read(100)), QByteArray());
    }

    void closeWakesAWaitingReader()
    {
        ScriptedServer server;
        auto stream = TLSStream::create(QStringLiteral("localhost"));
        run(stream->connect(server.port(), TLSStream::Security::plaintext, 10));
        // Fires while receive() is waiting. The waiting task must end at once with `notConnected`,
        // not sit out its ten seconds and report a time-out.
        QTimer::singleShot(20, [stream] { stream->close(); });
        const auto error = errorOf(stream->receive(100));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::notConnected);
    }
};

OSTREL_TEST_GUILESS_MAIN(TLSStreamTest)
#include "tst_tlsstream.moc"
