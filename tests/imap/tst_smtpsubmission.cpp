// The SMTP client against the loopback Dovecot's submission service, which relays to the test SMTP
// sink: what arrives there is compared with what was sent, byte for byte.

#include "../fixtures/TestServers.h"
#include "RunTask.h"
#include "TestMain.h"
#include "imap/SMTPClient.h"

#include <QCoroTask>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUuid>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

SMTPClient::Configuration submission(const QString &user, const QString &password)
{
    return { QStringLiteral("localhost"), testservers::submissionPort, TLSSecurity::startTLS, user, password };
}

QString sinkFolder()
{
    return qEnvironmentVariable("OSTREL_SMTP_SINK_DIR") + QStringLiteral("/mail");
}

// The message in the sink whose text holds `marker`, with its envelope; none while it has not arrived.
std::optional<std::pair<QByteArray, QJsonObject>> arrived(const QByteArray &marker)
{
    QDir folder(sinkFolder());
    for (const QString &name : folder.entryList({ QStringLiteral("*.eml") }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (!bytes.contains(marker))
            continue;
        QFile envelope(folder.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".json")));
        envelope.open(QIODevice::ReadOnly);
        return std::pair { bytes, QJsonDocument::fromJson(envelope.readAll()).object() };
    }
    return std::nullopt;
}

} // namespace

class SMTPSubmissionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run");
        QVERIFY2(QDir(sinkFolder()).exists(), "the smtpsink fixture did not run");
    }

    // Lines that begin with dots (one, two, alone, at the very start of the body and at the end)
    // and 8-bit text reach the sink exactly; the relay only puts its Received header in front.
    void messageArrivesByteForByte()
    {
        const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray message = "From: Alice <alice@localhost>\r\n"
                                   "To: Bob <bob@example.org>\r\n"
                                   "Subject: dots\r\n"
                                   "Message-ID: <"
            + marker
            + "@localhost>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "\r\n"
              ".starts with a dot\r\n"
              "..two dots\r\n"
              ".\r\n"
              "caf\xc3\xa9 \xe2\x9c\x93 and a . inside\r\n"
              " .space first\r\n"
              "..\r\n"
              "last line\r\n";
        auto client = SMTPClient::create(submission(QStringLiteral("alice"), QStringLiteral("alicepw")));
        run(client->connect());
        QVERIFY(client->isEncrypted());
        QVERIFY(client->extensions().contains(QStringLiteral("AUTH=PLAIN")));
        QVERIFY(!client->extensions().contains(QStringLiteral("STARTTLS"))); // asked again after the upgrade
        run(client->send(message, QStringLiteral("alice@localhost"),
            { QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org") }));
        run(client->disconnect());

        QTRY_VERIFY_WITH_TIMEOUT(arrived(marker), 20000);
        const auto [bytes, envelope] = *arrived(marker);
        QVERIFY2(bytes.endsWith(message), bytes.constData());
        const QByteArray added = bytes.left(bytes.size() - message.size());
        QVERIFY2(added.startsWith("Received: ") && added.endsWith("\r\n"), added.constData());
        QCOMPARE(envelope.value("from").toString(), QStringLiteral("alice@localhost"));
        QCOMPARE(envelope.value("to").toArray(),
            QJsonArray({ QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org") }));
    }

    void wrongPassword()
    {
        auto client = SMTPClient::create(submission(QStringLiteral("alice"), QStringLiteral("wrong")));
        const auto error = testing::errorOf<IMAPError>(client->connect());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(),
            QStringLiteral("The mail server rejected your username or password: 5.7.8 Authentication failed."));
    }

    // The sink refuses the second of three recipients; Dovecot passes its answer on (after its own
    // prefix), and the send ends there.
    void refusedSecondRecipient()
    {
        auto client = SMTPClient::create(submission(QStringLiteral("alice"), QStringLiteral("alicepw")));
        run(client->connect());
        const auto error
            = testing::errorOf<IMAPError>(client->send("Subject: x\r\n\r\nx\r\n", QStringLiteral("alice@localhost"),
                { QStringLiteral("bob@example.org"), QStringLiteral("refused@example.org"),
                    QStringLiteral("carol@example.org") }));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), IMAPError::Case::refused);
        QCOMPARE(error->message(),
            QStringLiteral("refused@example.org was refused: 5.0.0 <refused@example.org> 5.1.1 "
                           "<refused@example.org>: Recipient address rejected: no such user"));
        run(client->disconnect());
    }

    // Dovecot's own refusal of an address it cannot parse.
    void unparsableRecipient()
    {
        auto client = SMTPClient::create(submission(QStringLiteral("alice"), QStringLiteral("alicepw")));
        run(client->connect());
        const auto error = testing::errorOf<IMAPError>(client->send(
            "Subject: x\r\n\r\nx\r\n", QStringLiteral("alice@localhost"), { QStringLiteral("not an address") }));
        QVERIFY(error);
        QCOMPARE(error->message(),
            QStringLiteral("not an address was refused: 5.5.4 Invalid TO: Missing '>' at end of path"));
        run(client->disconnect());
    }
};

OSTREL_TEST_GUILESS_MAIN(SMTPSubmissionTest)
#include "tst_smtpsubmission.moc"
