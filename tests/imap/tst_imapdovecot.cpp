// The IMAP connection and the IDLE watcher against a real Dovecot on loopback: sign-in over plain
// text to the local host, over TLS and over STARTTLS on a listener that refuses plain logins, a wrong
// password, SELECT and FETCH with literals, the server closing the link, and IDLE woken by a message
// another connection delivers.

#include "../fixtures/TestServers.h"
#include "IMAPTestSupport.h"
#include "RunTask.h"
#include "TestMain.h"
#include "imap/IMAPConnection.h"
#include "imap/IMAPPush.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Runs IMAPConnection and IMAPPush against live servers and checks what they report. signedIn
// builds a connection, finishes connect and then login, and returns it ready for commands; the
// password is derived from the user name, so alice signs in with alicepw. Tests that need another
// start, such as a wrong password or STARTTLS, create the connection themselves. The TLS tests
// depend on initTestCase having set up the test CA. No test deletes the mail it appends, so the
// checks look at the last response or at an arrival, not at totals.
std::shared_ptr<IMAPConnection> signedIn(IMAPConnection::Configuration configuration, const QString &user = "alice")
{
    auto c = IMAPConnection::create(configuration);
    run(c->connect(30));
    run(c->login(user, user + QStringLiteral("pw")));
    return c;
}

const IMAPConnection::Configuration plain { QStringLiteral("127.0.0.1"), testservers::imapPort,
    TLSSecurity::plaintext };

// Uses CRLF line ends and an empty line between headers and body, as a mail message needs; the
// subject takes the place of %1.
QByteArray message(const QString &subject)
{
    return QStringLiteral("From: Bob <bob@localhost>\r\nTo: alice@localhost\r\nSubject: %1\r\n"
                          "Date: Mon, 12 Jan 2026 10:00:00 +0000\r\n\r\nHello.\r\n")
        .arg(subject)
        .toUtf8();
}

} // namespace

class IMAPDovecotTest : public QObject {
    Q_OBJECT
private slots:
    // A failure here makes Qt Test skip the test functions, so a missing fixture shows up once and
    // not as a string of TLS errors.
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run"); }

    void plainTextToTheLocalHost()
    {
        auto c = signedIn(plain);
        QVERIFY(!c->isEncrypted());
        QVERIFY(c->has(QStringLiteral("IDLE")));
        QVERIFY(c->has(QStringLiteral("MOVE")));
        // The UIDVALIDITY code arrives in an untagged response whose position is up to the server,
        // so the whole list is searched.
        const auto select = run(c->send(QStringLiteral("SELECT \"INBOX\""), 60));
        QVERIFY(
            std::any_of(select.begin(), select.end(), [](const IMAPResponse &r) { return r.number("UIDVALIDITY"); }));
        run(c->logout());
        QVERIFY(!c->isConnected());
    }

    void wrongPassword()
    {
        auto c = IMAPConnection::create(plain);
        run(c->connect(30));
        const auto error = errorOf(c->login(QStringLiteral("alice"), QStringLiteral("wrong")));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(), QStringLiteral("[AUTHENTICATIONFAILED] Authentication failed."));
        // Not transient: the same password would be refused again, so a retry makes no sense.
        QVERIFY(!error->isTransient());
    }

    void tlsFromTheFirstByte()
    {
        auto c = signedIn({ QStringLiteral("localhost"), testservers::imapsPort, TLSSecurity::tls });
        QVERIFY(c->isEncrypted());
        run(c->noop());
    }

    void startTLSOnAStartTLSOnlyListener()
    {
        const IMAPConnection::Configuration starttls { testservers::startTLSOnlyHost, testservers::imapStartTLSOnlyPort,
            TLSSecurity::startTLS };
        auto c = IMAPConnection::create(starttls);
        run(c->connect(30));
        // connect() has already finished the TLS upgrade at this point, so the password below
        // travels encrypted.
        QVERIFY(c->isEncrypted());
        QVERIFY(!c->has(QStringLiteral("LOGINDISABLED"))); // the capabilities were read again after STARTTLS
        run(c->login(QStringLiteral("alice"), QStringLiteral("alicepw")));
        run(c->noop());

        // The same listener without encryption: the client refuses before sending anything.
        auto refused = IMAPConnection::create({ starttls.host, starttls.port, TLSSecurity::plaintext });
        const auto error = errorOf(refused->connect(30));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::unsupported);
    }

    void fetchWithLiterals()
    {
        auto writer = signedIn(plain, QStringLiteral("bob"));
        run(writer->sendWithLiteral(
            QStringLiteral("APPEND \"INBOX\" (\\Seen) "), message(QStringLiteral("literal")), QString(), 60));
        auto c = signedIn(plain, QStringLiteral("bob"));
        // EXAMINE opens the mailbox read-only and BODY.PEEK leaves \Seen alone, so the flag
        // checked below comes from the APPEND.
        run(c->send(QStringLiteral("EXAMINE \"INBOX\""), 60));
        const auto responses
            = run(c->send(QStringLiteral("UID FETCH 1:* (UID FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])"), 60));
        QVERIFY(!responses.isEmpty());
        // Earlier runs may have left mail in the mailbox; the message just appended has the
        // highest UID and is therefore fetched last.
        const auto fetched = responses.last().fetched();
        QVERIFY(fetched);
        QCOMPARE(
            fetched->items.value(QStringLiteral("FLAGS")).items()->first(), IMAPValue::atom(QStringLiteral("\\Seen")));
        QCOMPARE(responses.last().literals.size(), 1);
        QCOMPARE(responses.last().literals.first(), QByteArray("Subject: literal\r\n\r\n"));
    }

    void serverClosesTheLink()
    {
        auto c = signedIn(plain);
        // LOGOUT goes through send(), not logout(), so the BYE surfaces as an error. Taking c as a
        // parameter puts a copy into the coroutine frame, which a capture in the lambda would not
        // do.
        auto error = errorOf([](auto c) -> QCoro::Task<> { co_await c->send(QStringLiteral("LOGOUT"), 5); }(c));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused); // "* BYE Logging out" comes first
        error = errorOf(c->noop());
        QVERIFY(error);
        // Transient, unlike the refusal above: a new connection can succeed where this closed one
        // cannot.
        QVERIFY(error->isTransient());
    }

    void idleReportsADeliveryFromAnotherConnection()
    {
        auto watcher
            = IMAPPush::create(plain, QStringLiteral("alice"), QStringLiteral("alicepw"), QStringLiteral("INBOX"));
        QList<IMAPPush::Change> changes;
        QList<bool> statuses;
        watcher->onChange([&](const IMAPPush::Change &c) { changes << c; });
        watcher->onStatus([&](bool connected) { statuses << connected; });
        // Both handlers are set before start(), so the first status cannot be missed.
        watcher->start();
        QTRY_COMPARE_WITH_TIMEOUT(statuses, QList<bool> { true }, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(watcher->isIdling(), 20000); // the server reports changes from now on

        auto writer = signedIn(plain);
        run(writer->sendWithLiteral(
            QStringLiteral("APPEND \"INBOX\" "), message(QStringLiteral("pushed")), QString(), 60));
        // The server may report more than the new count, so one change that carries a number is
        // enough.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(changes.begin(), changes.end(), [](const IMAPPush::Change &c) { return c.exists.has_value(); }),
            20000);
        QCOMPARE(changes.first().mailbox, QStringLiteral("INBOX"));

        watcher->stop();
        QTRY_COMPARE(statuses.last(), false); // the link closed under the cycle is reported once
        // The count is taken after the first false; a second report would raise it during the
        // wait.
        const int reported = int(statuses.size());
        QTest::qWait(100);
        QCOMPARE(statuses.size(), reported);
    }
};

OSTREL_TEST_GUILESS_MAIN(IMAPDovecotTest)
#include "tst_imapdovecot.moc"
