// Opening a Dovecot folder of 10,000 messages with an empty cache, side by side with neomutt opening
// the same folder with an empty header cache, in turns, wall-clock time of each, medians of the runs.
//
// What each side fetches:
// - Ostrel, as the model opens an IMAP mailbox: connect and LOGIN; allIds with the cap 20000 (EXAMINE,
//   UID SEARCH ALL: every UID, newest first, which the model checks the cache against); the query of
//   the list's first page of 60 rows (EXAMINE, UID SEARCH ALL, one UID FETCH of UID FLAGS RFC822.SIZE
//   INTERNALDATE BODY.PEEK[HEADER] for those 60, each header parsed into an Email); the page saved in
//   a fresh MailStore, from which the list is drawn. Further pages are fetched as the list scrolls.
// - For information, not held to the target: Ostrel fetching the envelopes of all 10,000 messages
//   (one UID FETCH of the same items for every UID) and saving them all in the cache.
// - neomutt (Debian package, a bench-only tool: apt-get install neomutt tmux): started in a private
//   tmux, LOGIN, SELECT, FETCH of UID FLAGS INTERNALDATE RFC822.SIZE and its chosen header fields of
//   every message into its (empty) header cache, until the index is drawn, then quit; timed by
//   /work/shared/peers/neomutt-open-time.sh (OSTREL_PEERS_DIR overrides the folder).
// Target: Ostrel at most 1.2 times neomutt. Starts a Dovecot of its own with the test fixture's
// scripts, its ports moved by 21000, fills the folder with the peers' generator once, stops it at the
// end. Run under flock /tmp/ostrel-servers.lock.

#include "../../tests/support/RunTask.h"
#include "../common/BenchTiming.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/IMAPBackend.h"
#include "store/MailStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <cstdio>

using namespace ostrel;

namespace {

constexpr int messageCount = 10000;
constexpr int offset = 21000;
constexpr quint16 imapPort = 10143 + offset;
const QString folder = QStringLiteral("Bench");

QString peers()
{
    return qEnvironmentVariable("OSTREL_PEERS_DIR", QStringLiteral("/work/shared/peers"));
}

AccountCredentials account()
{
    AccountCredentials account;
    account.id = QUuid::createUuid();
    account.username = QStringLiteral("alice");
    account.password = QStringLiteral("alicepw");
    account.imapHost = QStringLiteral("127.0.0.1");
    account.imapPort = imapPort;
    account.imapSecurity = TLSSecurity::plaintext;
    return account;
}

// Milliseconds of the phases of the last Ostrel open: store and sign-in, ids, envelopes, saving.
double phases[4];

constexpr qint64 pageSize = 60;

QCoro::Task<qint64> openWithOstrel(QString cacheFolder, bool everyEnvelope)
{
    QElapsedTimer timer;
    timer.start();
    auto store = co_await MailStore::open(cacheFolder + QStringLiteral("/mail.sqlite"));
    IMAPBackend backend(account());
    co_await backend.openSession();
    phases[0] = timer.nsecsElapsed() / 1e6;
    const QStringList ids = co_await backend.allIds(folder, 20000);
    phases[1] = timer.nsecsElapsed() / 1e6;
    QList<Email> emails;
    if (everyEnvelope) {
        emails = co_await backend.envelopes(ids);
    } else {
        MailBackend::QueryPage page = co_await backend.query(MailFilter::inMailbox(folder), 0, pageSize, false);
        if (page.total != ids.size())
            qFatal("the query counted %lld messages", qint64(page.total.value_or(-1)));
        emails = std::move(page.emails);
    }
    phases[2] = timer.nsecsElapsed() / 1e6;
    co_await store->save(emails, uuidText(backend.credentials().id));
    phases[3] = timer.nsecsElapsed() / 1e6;
    co_await backend.close();
    co_return emails.size();
}

// Wall-clock milliseconds of one Ostrel open with an empty cache.
double ostrelOnce(bool everyEnvelope)
{
    QTemporaryDir cache;
    QElapsedTimer timer;
    timer.start();
    const qint64 count = testing::run(openWithOstrel(cache.path(), everyEnvelope));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (count != (everyEnvelope ? messageCount : pageSize))
        qFatal("Ostrel read %lld messages", count);
    return ms;
}

// Wall-clock milliseconds of one neomutt open with an empty header cache, as its script measures it.
double neomuttOnce()
{
    QProcess process;
    process.start(QStringLiteral("sh"),
        { peers() + QStringLiteral("/neomutt-open-time.sh"), QStringLiteral("127.0.0.1"), QString::number(imapPort),
            QStringLiteral("alice"), QStringLiteral("alicepw"), folder });
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        qFatal("neomutt did not open the folder: %s", process.readAllStandardError().constData());
    const QByteArray check = process.readAllStandardError();
    if (!check.contains(QByteArray::number(messageCount) + " messages"))
        qFatal("neomutt opened another count: %s", check.constData());
    return process.readAllStandardOutput().trimmed().toDouble() * 1000.0;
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
    // OSTREL_BENCH_SERVER_UP: a Dovecot with the filled folder already runs on the moved ports.
    const bool ownServer = !qEnvironmentVariableIsSet("OSTREL_BENCH_SERVER_UP");
    if (ownServer) {
        qputenv("OSTREL_DOVECOT_PORT_OFFSET", QByteArray::number(offset));
        if (QProcess::execute(QStringLiteral("sh"), { fixtures + "make-test-ca.sh", dir.path() + "/ca" }) != 0
            || QProcess::execute(
                   QStringLiteral("sh"), { fixtures + "dovecot-start.sh", dir.path() + "/dovecot", dir.path() + "/ca" })
                != 0)
            qFatal("could not start Dovecot");
        std::printf("filling %s with %d messages...\n", qPrintable(folder), messageCount);
        std::fflush(stdout);
        if (QProcess::execute(QStringLiteral("python3"),
                { peers() + QStringLiteral("/imap-fill-folder.py"), QStringLiteral("127.0.0.1"),
                    QString::number(imapPort), QStringLiteral("alice"), QStringLiteral("alicepw"), folder,
                    QString::number(messageCount) })
            != 0)
            qFatal("could not fill the folder");
    }

    // One open of each first: the server then has the folder warm for both sides alike.
    ostrelOnce(true);
    neomuttOnce();
    const int runs
        = qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") : 7;
    std::vector<double> ours, every, theirs;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(neomuttOnce());
        ours.push_back(ostrelOnce(false));
        const double opened[4] = { phases[0], phases[1], phases[2], phases[3] };
        every.push_back(ostrelOnce(true));
        std::printf("  run %d: neomutt %.0f ms; Ostrel %.0f ms (sign-in %.0f, ids %.0f, page %.0f, cache %.0f); "
                    "every envelope %.0f ms (envelopes %.0f, cache %.0f)\n",
            i + 1, theirs.back(), ours.back(), opened[0], opened[1] - opened[0], opened[2] - opened[1],
            opened[3] - opened[2], every.back(), phases[2] - phases[1], phases[3] - phases[2]);
        std::fflush(stdout);
    }
    const double neomutt = bench::median(theirs);
    const double ostrel = bench::median(ours);
    const double ratio = ostrel / neomutt;
    std::printf("open of a %d-message folder, empty caches, medians of %d interleaved runs:\n", messageCount, runs);
    std::printf("  neomutt, baseline (UIDs, flags, sizes, dates and its header fields of every message into its "
                "header cache): %.0f ms\n",
        neomutt);
    std::printf("  Ostrel (every UID; the first %lld rows' header blocks parsed and saved in MailStore): %.0f ms, "
                "ratio %.2f (target at most 1.20) %s\n",
        pageSize, ostrel, ratio, ratio <= 1.2 ? "ok" : "MISSED");
    std::printf("  for information, Ostrel with the header blocks of every message parsed and saved: %.0f ms, "
                "ratio %.2f\n",
        bench::median(every), bench::median(every) / neomutt);

    if (ownServer)
        QProcess::execute(QStringLiteral("sh"), { fixtures + "dovecot-stop.sh", dir.path() + "/dovecot" });
    return ratio <= 1.2 ? 0 : 1;
}
