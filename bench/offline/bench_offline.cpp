// Downloading 5,000 messages in three Dovecot folders for offline reading, bodies included, side by
// side with mbsync pulling the same folders into a fresh Maildir, in turns, wall-clock time of each,
// medians of the runs.
//
// What each side does:
// - Ostrel: a fresh MailStore; connect and LOGIN; the mailbox list; one offline run under the window
//   "All Messages": every mailbox listed newest first in pages of 200 envelopes (saved in the cache),
//   then every body fetched 20 messages at a time, its preview made and saved (one transaction per
//   message), then the tidy.
// - mbsync (isync, a bench-only tool: apt-get install isync): one full pull per folder into a fresh
//   Maildir, timed by /work/shared/peers/mbsync-pull-time.sh (OSTREL_PEERS_DIR overrides the folder);
//   the three times are added. mbsync's own default (an fsync per message) is the baseline; the figure
//   without fsync (MBSYNC_FSYNC=no) is printed for information.
// Target: Ostrel at most 1.0 times mbsync. Starts a Dovecot of its own with the test fixture's
// scripts, its ports moved by 22000, writes the messages into its Maildir once, stops it at the end.
// Run under flock /tmp/ostrel-servers.lock.

#include "../../tests/support/RunTask.h"
#include "../common/BenchTiming.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/IMAPBackend.h"
#include "model/MailAccount.h"
#include "model/OfflineSync.h"
#include "store/MailStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <cstdio>
#include <unistd.h>

using namespace ostrel;

namespace {

constexpr int offset = 22000;
constexpr quint16 imapPort = 10143 + offset;
const QList<std::pair<QString, int>> folders { { QStringLiteral("Offline 1"), 2500 },
    { QStringLiteral("Offline 2"), 1500 }, { QStringLiteral("Offline 3"), 1000 } };
constexpr int messageCount = 5000;

QString peers()
{
    return qEnvironmentVariable("OSTREL_PEERS_DIR", QStringLiteral("/work/shared/peers"));
}

AccountCredentials account()
{
    AccountCredentials account(
        QUuid::createUuid(), QString(), QStringLiteral("alice"), QStringLiteral("alicepw"), QString(), QString());
    account.mailProtocol = MailProtocol::imap;
    account.imapHost = QStringLiteral("127.0.0.1");
    account.imapPort = imapPort;
    account.imapSecurity = TLSSecurity::plaintext;
    account.smtpHost = QStringLiteral("127.0.0.1");
    return account;
}

double phases[2];

QCoro::Task<std::pair<qint64, qint64>> downloadWithOstrel(QString cacheFolder)
{
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<MailStore> store = co_await MailStore::open(cacheFolder + QStringLiteral("/mail.sqlite"));
    const AccountCredentials credentials = account();
    auto account = std::make_shared<MailAccount>(
        credentials, [](const AccountCredentials &c) { return std::make_shared<IMAPBackend>(c); });
    const BackendIdentity identity = co_await account->backend()->openSession();
    account->setJmapAccountId(identity.accountId);
    QList<Mailbox> mailboxes = co_await account->backend()->listMailboxes();
    MailAccount::sortMailboxes(mailboxes);
    account->setMailboxes(mailboxes);
    phases[0] = timer.nsecsElapsed() / 1e6;
    QSet<QString> unavailable;
    OfflineSync::Hooks hooks;
    hooks.store = [store] { return store; };
    OfflineSync offline(hooks, unavailable);
    // A named list: this compiler cannot keep a braced list alive across a suspension.
    const QList<std::shared_ptr<MailAccount>> accounts { account };
    co_await offline.run(accounts, QStringLiteral("all"), std::nullopt, {});
    phases[1] = timer.nsecsElapsed() / 1e6;
    co_await account->backend()->close();
    const MailStore::CacheCounts counts = co_await store->cacheCounts(uuidText(credentials.id));
    co_return std::pair<qint64, qint64>(counts.messages, counts.withBodies);
}

double ostrelOnce()
{
    QTemporaryDir cache;
    QElapsedTimer timer;
    timer.start();
    const auto [messages, withBodies] = testing::run(downloadWithOstrel(cache.path()));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (messages != messageCount || withBodies != messageCount)
        qFatal("Ostrel cached %lld messages, %lld with bodies", messages, withBodies);
    return ms;
}

// Wall-clock milliseconds of mbsync pulling every folder, as its script measures each.
double mbsyncOnce(bool fsync)
{
    double total = 0;
    for (const auto &[name, count] : folders) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MBSYNC_FSYNC"), fsync ? QStringLiteral("yes") : QStringLiteral("no"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("sh"),
            { peers() + QStringLiteral("/mbsync-pull-time.sh"), QStringLiteral("127.0.0.1"), QString::number(imapPort),
                QStringLiteral("alice"), QStringLiteral("alicepw"), name });
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            qFatal("mbsync did not pull %s: %s", qPrintable(name), process.readAllStandardError().constData());
        const QByteArray check = process.readAllStandardError();
        if (!check.contains("mbsync: " + QByteArray::number(count) + " messages"))
            qFatal("mbsync pulled another count: %s", check.constData());
        total += process.readAllStandardOutput().trimmed().toDouble() * 1000.0;
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther);
    QTemporaryDir logs;
    MailLog::setDirectoryOverride(logs.path());
    const QString fixtures = QStringLiteral(OSTREL_SOURCE_DIR "/tests/fixtures/");
    const QString dovecot = dir.path() + QStringLiteral("/dovecot");
    qputenv("OSTREL_DOVECOT_PORT_OFFSET", QByteArray::number(offset));
    if (QProcess::execute(QStringLiteral("sh"), { fixtures + "make-test-ca.sh", dir.path() + "/ca" }) != 0
        || QProcess::execute(QStringLiteral("sh"), { fixtures + "dovecot-start.sh", dovecot, dir.path() + "/ca" }) != 0)
        qFatal("could not start Dovecot");
    const qint64 newest = QDateTime::currentSecsSinceEpoch() - 3600;
    for (const auto &[name, count] : folders) {
        QStringList arguments { QStringLiteral("python3"), fixtures + QStringLiteral("imap-fill.py"),
            QStringLiteral("maildir"), dovecot + QStringLiteral("/mail/alice/Maildir"), name, QString::number(count),
            QString::number(newest), QString::number(63 * 86400 / count) };
        if (geteuid() == 0)
            arguments
                = QStringList { QStringLiteral("-u"), QStringLiteral("mailtest"), QStringLiteral("--") } + arguments;
        const QString program = geteuid() == 0 ? QStringLiteral("runuser") : arguments.takeFirst();
        if (QProcess::execute(program, arguments) != 0)
            qFatal("could not fill %s", qPrintable(name));
    }

    // One download of each first: the server then has the folders indexed and warm for both alike.
    ostrelOnce();
    mbsyncOnce(true);
    const int runs
        = qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") : 5;
    std::vector<double> ours, theirs, theirsNoSync;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(mbsyncOnce(true));
        ours.push_back(ostrelOnce());
        theirsNoSync.push_back(mbsyncOnce(false));
        std::printf("  run %d: mbsync %.0f ms (without fsync %.0f ms); Ostrel %.0f ms (sign-in and mailboxes %.0f, "
                    "offline run %.0f)\n",
            i + 1, theirs.back(), theirsNoSync.back(), ours.back(), phases[0], phases[1] - phases[0]);
        std::fflush(stdout);
    }
    const double mbsync = bench::median(theirs);
    const double ostrel = bench::median(ours);
    const double ratio = ostrel / mbsync;
    std::printf("offline download of %d messages in %lld folders, bodies included, medians of %d interleaved runs:\n",
        messageCount, qlonglong(folders.size()), runs);
    std::printf("  mbsync full pull, its default fsync per message, baseline: %.0f ms\n", mbsync);
    std::printf("  Ostrel offline run (envelopes, bodies, previews into MailStore): %.0f ms, ratio %.2f (target at "
                "most 1.00) %s\n",
        ostrel, ratio, ratio <= 1.0 ? "ok" : "MISSED");
    std::printf("  for information, mbsync without fsync: %.0f ms, ratio %.2f\n", bench::median(theirsNoSync),
        ostrel / bench::median(theirsNoSync));

    QProcess::execute(QStringLiteral("sh"), { fixtures + "dovecot-stop.sh", dovecot });
    return ratio <= 1.0 ? 0 : 1;
}
