// The offline download against a real Cyrus over JMAP (the "cyrus" fixture), with a few hundred
// messages spread over five weeks: a whole pass, a pass stopped at a random point and run again, a
// change of window, and a tidy after another client deleted messages.
#include "OfflineTestSupport.h"
#include "TestMain.h"

#include "jmap/JMAPBackend.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QString server = QStringLiteral("http://127.0.0.1:18080");
const QString folder = QStringLiteral("Offline Cyrus");
constexpr int messageCount = 300;

AccountCredentials cyrusAlice()
{
    return jmapCredentials(QStringLiteral("alice"), QStringLiteral("alicepw"), server);
}

// Another program working on the same account.
std::unique_ptr<JMAPBackend> otherClient()
{
    auto client = std::make_unique<JMAPBackend>(
        JMAPConfiguration { server, QStringLiteral("alice"), QStringLiteral("alicepw") });
    run(client->openSession());
    return client;
}

// The ids of every message the server holds received at or after the date.
QStringList serverIds(JMAPBackend &client, const std::optional<QDateTime> &since)
{
    QStringList ids;
    for (qint64 position = 0;; position += 200) {
        const auto page
            = run(client.query(since ? std::optional(MailFilter::after(*since)) : std::nullopt, position, 200, false));
        for (const Email &email : page.emails)
            ids << email.id;
        if (page.emails.size() < 200)
            break;
    }
    ids.sort();
    return ids;
}

} // namespace

class OfflineCyrusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-offline-cyrus-log"));
        // One message every three hours back from an hour ago: about five weeks.
        const qint64 newest = QDateTime::currentSecsSinceEpoch() - 3600;
        QProcess fill;
        fill.setProcessChannelMode(QProcess::ForwardedChannels);
        fill.start(QStringLiteral("python3"),
            { qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/imap-fill.py"),
                QStringLiteral("append"), QStringLiteral("127.0.0.1"), QStringLiteral("11143"), QStringLiteral("alice"),
                QStringLiteral("alicepw"), folder, QString::number(messageCount), QString::number(newest),
                QString::number(3 * 3600) });
        QVERIFY(fill.waitForFinished(120000));
        QCOMPARE(fill.exitCode(), 0);
    }

    void passesStopsWindowsAndTidies()
    {
        const auto other = otherClient();

        // A whole pass: every message of the window, with its body, and its progress seen.
        OfflinePasses reference(cyrusAlice(), QDateTime::currentDateTimeUtc());
        int publishes = 0;
        QObject::connect(reference.model, &MailModel::changed, reference.model, [&](MailModel::Property p) {
            if (p == MailModel::Property::offlineProgress)
                ++publishes;
        });
        reference.pass(QStringLiteral("oneMonth"));
        const QStringList inMonth = serverIds(*other, reference.cutoff(QStringLiteral("oneMonth")));
        QVERIFY(inMonth.size() >= 200 && inMonth.size() < messageCount);
        QCOMPARE(reference.cached(), inMonth);
        QCOMPARE(reference.missingBodies(), 0);
        QVERIFY(!reference.model->offlineProgress());
        const std::optional<OfflineCacheSummary> summary = run(reference.model->offlineCacheSummary());
        QCOMPARE(summary->messages, inMonth.size());
        QCOMPARE(summary->withBodies, inMonth.size());

        // Stopped at a random point and run again: the same cache.
        OfflinePasses stopped(cyrusAlice(), QDateTime::currentDateTimeUtc());
        const int stopAt = 1 + QRandomGenerator::global()->bounded(publishes - 1);
        qInfo("stopping after progress line %d of %d", stopAt, publishes);
        stopped.passStoppedAt(QStringLiteral("oneMonth"), stopAt);
        QVERIFY(stopped.cached().size() <= inMonth.size());
        stopped.pass(QStringLiteral("oneMonth"));
        QCOMPARE(stopped.cached(), inMonth);
        QCOMPARE(stopped.missingBodies(), 0);

        // A narrower window: pruned at once and nothing else lost.
        stopped.pass(QStringLiteral("twoWeeks"));
        QCOMPARE(stopped.cached(), serverIds(*other, stopped.cutoff(QStringLiteral("twoWeeks"))));

        // Another client deletes three messages of the fortnight; the next listing tidies them away
        // and nothing still on the server.
        const QStringList before = stopped.cached();
        const QStringList deleted = before.mid(before.size() / 2, 3);
        run(other->destroy(deleted));
        stopped.pass(QStringLiteral("oneMonth"));
        const QStringList after = stopped.cached();
        for (const QString &id : deleted)
            QVERIFY2(!after.contains(id), qPrintable(id));
        QCOMPARE(after, serverIds(*other, stopped.cutoff(QStringLiteral("oneMonth"))));
        QCOMPARE(stopped.missingBodies(), 0);
    }
};

OSTREL_TEST_GUILESS_MAIN(OfflineCyrusTest)
#include "tst_offlinecyrus.moc"
