// Push against the loopback Cyrus (the "cyrus" fixture), which has no event stream: the connection
// reports that the server offers no push, so the account polls, and retries only with the back-off.
#include "TestAwait.h"
#include "TestMain.h"
#include "core/Clock.h"
#include "core/MailLog.h"
#include "jmap/JMAPClient.h"
#include "jmap/PushConnection.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace std::chrono_literals;

class PushCyrusTest : public QObject {
    Q_OBJECT
private slots:
    void noPushMeansPolling()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        JMAPClient client(JMAPConfiguration {
            QStringLiteral("http://127.0.0.1:18080"), QStringLiteral("alice"), QStringLiteral("alicepw") });
        const std::optional<QUrl> url = test::await(client.eventSourceURL());
        // The session names an event source; the server answers it with no stream.
        QVERIFY2(url, "the server's session names no event source");
        ManualClock clock;
        QTemporaryDir folder;
        MailLog log(folder.path(), clock);
        QList<PushConnection::Status> statuses;
        {
            auto push = PushConnection::create(clock, &log);
            push->onStatus([&](const PushConnection::Status &status) { statuses.append(status); });
            push->start(*url, client.currentAuthorizationHeader());
            const auto failed
                = [&] { return !statuses.isEmpty() && statuses.last().kind == PushConnection::Status::Case::failed; };
            QTRY_VERIFY_WITH_TIMEOUT(failed(), 20000);
            QCOMPARE(statuses.first(), PushConnection::Status::connecting());
            QCOMPARE(statuses.last().message,
                QStringLiteral("This server does not offer push, so new mail is found by checking regularly."));
            // (The stream's silence watch asks the clock for pauses of its own; the back-off's is the last.)
            QTRY_COMPARE(clock.requestedSleeps().last(), std::chrono::milliseconds(4s));
            // The next try waits longer: no busy reconnect loop.
            statuses.clear();
            clock.advance(4s);
            QTRY_VERIFY_WITH_TIMEOUT(failed(), 20000);
            QTRY_COMPARE(clock.requestedSleeps().last(), std::chrono::milliseconds(8s));
        }
        QTRY_COMPARE(clock.pendingSleeps(), 0);
        log.flush();
        QFile file(folder.filePath(QStringLiteral("ostrel.log")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("[push] HTTP 204"))
                || text.contains(QStringLiteral("stream ended after 0 lines")),
            qPrintable(text));
    }
};

OSTREL_TEST_GUILESS_MAIN(PushCyrusTest)
#include "tst_pushcyrus.moc"
