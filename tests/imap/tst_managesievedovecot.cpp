// The ManageSieve client against the loopback Dovecot: log in over STARTTLS and in plain text to the
// local host, store, activate, list and read back a script, and the server's own refusals.

#include "../fixtures/TestServers.h"
#include "RunTask.h"
#include "TestMain.h"
#include "imap/ManageSieveClient.h"

#include <QCoroTask>
#include <QtCore/QUuid>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Bob's scripts: other tests on the same server use Alice's, so activating one here disturbs no one.
ManageSieveClient::Configuration bob(TLSSecurity security = TLSSecurity::startTLS, const QString &password = "bobpw")
{
    // The plain-text case dials the numeric loopback address. With STARTTLS the name matters too,
    // since a TLS client matches the server's certificate against the host it was given.
    const QString host = security == TLSSecurity::plaintext ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
    return { host, testservers::sievePort, security, QStringLiteral("bob"), password };
}

QString uniqueName()
{
    // Eight hex digits of a random UUID keep reruns and parallel runs from overwriting each
    // other's scripts, giving names such as ostrel-test-1a2b3c4d.
    return QStringLiteral("ostrel-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace

// Each test opens its own connection, so none depends on another's session. Because Q_OBJECT sits
// in a .cpp, the .moc include must stay at the end.
class ManageSieveDovecotTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests; if it fails, QtTest skips them all, so a missing CA shows up
    // here and not as a puzzling STARTTLS failure.
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run"); }

    void storeActivateListReadBack_data()
    {
        QTest::addColumn<TLSSecurity>("security");
        QTest::newRow("STARTTLS") << TLSSecurity::startTLS;
        QTest::newRow("plain text to the local host") << TLSSecurity::plaintext;
    }
    void storeActivateListReadBack()
    {
        QFETCH(TLSSecurity, security);
        auto client = ManageSieveClient::create(bob(security));
        run(client->connect());
        // Guards both directions: STARTTLS must really have upgraded the link, and the plain-text
        // row must not claim encryption.
        QCOMPARE(client->isEncrypted(), security == TLSSecurity::startTLS);
        QVERIFY(client->sieveExtensions().contains(QStringLiteral("fileinto")));
        QVERIFY(client->has(QStringLiteral("implementation")));

        // The space, accent and embedded double quotes force the client to quote and encode the
        // name properly in every command that carries it.
        const QString name = uniqueName() + QStringLiteral(" Règles \"v2\"");
        // Non-ASCII text makes the byte length differ from the character count: "Größe" is 5
        // characters but 7 bytes in UTF-8. A length taken from the QString would cut the script
        // short on the wire.
        const QString script = QStringLiteral("require [\"fileinto\", \"imap4flags\"];\n"
                                              "# Größe, 日本語, emoji 📬\n"
                                              "if header :contains \"subject\" \"Ärger\" {\n"
                                              "  addflag \"\\\\Flagged\";\n"
                                              "  fileinto \"Junk\";\n"
                                              "}\n");
        run(client->putScript(name, script));
        run(client->setActive(name));
        const auto scripts = run(client->listScripts());
        // The match covers the active flag as well as the name, so a script that was stored but
        // never activated fails here.
        QVERIFY(scripts.contains(ManageSieveClient::Script { name, true }));
        QCOMPARE(run(client->getScript(name)), script);

        // Leave nothing active behind: an empty name deactivates (RFC 5804 §2.8).
        run(client->setActive(QString()));
        // Must follow the deactivation, because a ManageSieve server refuses to delete the active
        // script.
        run(client->deleteScript(name));
        QVERIFY(!run(client->listScripts()).contains(ManageSieveClient::Script { name, false }));
        run(client->disconnect());
        QVERIFY(!client->isConnected());
    }

    // Dovecot sends the reasons as a literal after NO; they reach the sentence whole.
    void badScriptQuotesTheServer()
    {
        auto client = ManageSieveClient::create(bob());
        run(client->connect());
        const QString name = uniqueName();
        const auto error = testing::errorOf<IMAPError>(
            client->putScript(name, QStringLiteral("require \"fileinto\";\nif true { fileinto; }\n")));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        const QString prefix = QStringLiteral("The server would not accept the rules: ");
        QVERIFY2(error->message().startsWith(prefix + name + QStringLiteral(": line 2: error:")),
            qPrintable(error->message()));
        QVERIFY2(error->message().contains(QStringLiteral("fileinto")), qPrintable(error->message()));
        // A brace would mean that the literal's length marker, of the form {123}, had leaked into
        // the text shown to the user.
        QVERIFY2(!error->message().contains(QLatin1Char('{')), qPrintable(error->message()));
        // The link is still in step.
        QVERIFY(!run(client->listScripts()).contains(ManageSieveClient::Script { name, false }));
        run(client->disconnect());
    }

    void wrongPassword()
    {
        auto client = ManageSieveClient::create(bob(TLSSecurity::startTLS, QStringLiteral("wrong")));
        // Bad credentials surface from connect() itself, so login is part of connecting and needs
        // no separate call.
        const auto error = testing::errorOf<IMAPError>(client->connect());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(),
            QStringLiteral("The rules server rejected your username or password: Authentication failed."));
    }
};

OSTREL_TEST_GUILESS_MAIN(ManageSieveDovecotTest)
#include "tst_managesievedovecot.moc"
