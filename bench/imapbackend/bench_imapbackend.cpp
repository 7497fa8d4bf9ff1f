// Opening a Dovecot folder of 10,000 messages with an empty cache, side by side with neomutt opening
// the same folder with an empty header cache, in turns, wall-clock time of each, medians of the runs.
//
// Two figures, each with its own limit:
// - Every envelope, per message (limit: at most neomutt's). Ostrel: connect and LOGIN, allIds (EXAMINE,
//   UID SEARCH ALL), envelopes of every UID (one UID FETCH of UID FLAGS RFC822.SIZE INTERNALDATE
//   BODYSTRUCTURE BODY.PEEK[HEADER], each header block parsed into an Email), all of them saved in a
//   fresh MailStore (a save stream: each 40 messages stored on the store's thread while the rest of
//   the answer is still arriving), and the list's first 60 rows read back from it. neomutt: LOGIN,
//   SELECT, FETCH of UID FLAGS INTERNALDATE RFC822.SIZE and its chosen header fields of every message
//   into its (empty) header cache, until the index is drawn, then quit. Each side also opens an empty
//   folder the same way; the cost per message is (10,000-message open - empty open) / 10,000, so what
//   either side pays once (starting a process and a terminal, signing in, creating the cache) is left out.
// - The list's first page (limit: at most 1.2 times neomutt's whole open): Ostrel as the model opens
//   an IMAP mailbox: sign-in; allIds with the cap 20000 (every UID, newest first, which the model
//   checks the cache against); the query of the first page of 60 rows (EXAMINE, UID SEARCH ALL, one
//   UID FETCH of the header items for those 60); the page saved in a fresh MailStore. Further pages
//   are fetched as the list scrolls.
// neomutt (Debian package, a bench-only tool: apt-get install neomutt tmux) runs in a private tmux,
// timed by /work/shared/peers/neomutt-open-time.sh (OSTREL_PEERS_DIR overrides the folder). The
// script's watch (a tmux client every 20 ms reading the screen, and the tmux server drawing it) takes
// about half a core: it runs on a core outside the benchmark's own (taskset), while neomutt itself
// runs on the benchmark's cores, as Ostrel does, so that the watch does not slow the peer it times.
// Starts a Dovecot of its own with the test fixture's scripts, its ports moved by 21000, fills the
// folder with the peers' generator once, stops it at the end (OSTREL_BENCH_SERVER_UP: a Dovecot with
// the filled folder already runs on those ports). Run under flock /tmp/ostrel-servers.lock. Exits 1
// when either figure misses its limit.

#include "../../tests/support/RunTask.h"
#include "../common/BenchTiming.h"
#include "../common/MachineNote.h"
#include "../common/ServerFolder.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/IMAPBackend.h"
#include "store/MailStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <unistd.h>

using namespace ostrel;

namespace {

constexpr int messageCount = 10000;
constexpr int offset = 21000;
constexpr quint16 imapPort = 10143 + offset;
const QString folder = QStringLiteral("Bench");
const QString emptyFolder = QStringLiteral("BenchEmpty");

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

constexpr qint64 pageSize = 60;

// Milliseconds of the phases of the last Ostrel open, from its start: cache and sign-in, ids, messages
// fetched (every envelope: stored meanwhile as they came), saved (what was left to store once they
// were all in), first rows read back.
double phases[5];

// One open with an empty cache at `cacheFolder`: every envelope of `mailbox` (everyEnvelope), or the
// first page of the list. Answers the number of messages fetched.
QCoro::Task<qint64> openWithOstrel(QString cacheFolder, QString mailbox, bool everyEnvelope)
{
    QElapsedTimer timer;
    timer.start();
    auto store = co_await MailStore::open(cacheFolder + QStringLiteral("/mail.sqlite"));
    IMAPBackend backend(account());
    co_await backend.openSession();
    const QString accountId = uuidText(backend.credentials().id);
    phases[0] = timer.nsecsElapsed() / 1e6;
    const QStringList ids = co_await backend.allIds(mailbox, 20000);
    phases[1] = timer.nsecsElapsed() / 1e6;
    QList<Email> emails;
    if (everyEnvelope) {
        // Stored as they come in, while the rest of the answer is still arriving.
        MailStore::SaveStream saving = store->saveStream(accountId);
        emails = co_await backend.streamEnvelopes(ids, [&saving](const QList<Email> &batch) { saving.add(batch); });
        phases[2] = timer.nsecsElapsed() / 1e6;
        co_await saving.finish();
    } else {
        MailBackend::QueryPage page = co_await backend.query(MailFilter::inMailbox(mailbox), 0, pageSize, false);
        if (page.total != ids.size())
            qFatal("the query counted %lld messages", qint64(page.total.value_or(-1)));
        emails = std::move(page.emails);
        phases[2] = timer.nsecsElapsed() / 1e6;
        co_await store->save(emails, accountId);
    }
    phases[3] = timer.nsecsElapsed() / 1e6;
    const QList<Email> rows = co_await store->rows(accountId, mailbox, pageSize);
    if (rows.size() != std::min<qsizetype>(pageSize, emails.size()))
        qFatal("the cache gave %lld rows", qint64(rows.size()));
    phases[4] = timer.nsecsElapsed() / 1e6;
    co_await backend.close();
    co_return emails.size();
}

// Wall-clock milliseconds of one Ostrel open with an empty cache.
double ostrelOnce(const QString &mailbox, qint64 expected, bool everyEnvelope)
{
    QTemporaryDir cache;
    QElapsedTimer timer;
    timer.start();
    const qint64 count = testing::run(openWithOstrel(cache.path(), mailbox, everyEnvelope));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (count != expected)
        qFatal("Ostrel read %lld messages of %s", count, qPrintable(mailbox));
    return ms;
}

// A core list for taskset: the cores this process may use, or those it may not.
QString cores(bool own)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return {};
    QStringList list;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (int cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu)
        if (bool(CPU_ISSET(cpu, &set)) == own)
            list << QString::number(cpu);
    return list.join(u',');
}

// A folder holding a `neomutt` that runs the real one on the benchmark's cores, put first on the PATH
// the peer's script gets, and the command that runs the script on a core of its own. With no core
// left outside the benchmark's, the script runs as it stands.
struct Watch {
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString program = QStringLiteral("sh");
    QStringList prefix;

    Watch()
    {
        const QString own = cores(true);
        const QString other = cores(false);
        const QString neomutt = QStandardPaths::findExecutable(QStringLiteral("neomutt"));
        if (own.isEmpty() || other.isEmpty() || neomutt.isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty())
            return;
        QFile wrapper(folder.filePath(QStringLiteral("neomutt")));
        if (!wrapper.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(wrapper.fileName()));
        wrapper.write(QStringLiteral("#!/bin/sh\nexec taskset -c %1 %2 \"$@\"\n").arg(own, neomutt).toUtf8());
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("PATH"), folder.path() + u':' + environment.value(QStringLiteral("PATH")));
        program = QStringLiteral("taskset");
        prefix = { QStringLiteral("-c"), other.section(u',', 0, 0), QStringLiteral("sh") };
        std::printf("neomutt on cores %s, its watch on core %s\n", qPrintable(own), qPrintable(prefix.at(1)));
    }
};

// Wall-clock milliseconds of one neomutt open with an empty header cache, as its script measures it.
double neomuttOnce(const QString &mailbox, qint64 expected)
{
    static Watch watch;
    QProcess process;
    process.setProcessEnvironment(watch.environment);
    process.start(watch.program,
        watch.prefix
            + QStringList { peers() + QStringLiteral("/neomutt-open-time.sh"), QStringLiteral("127.0.0.1"),
                QString::number(imapPort), QStringLiteral("alice"), QStringLiteral("alicepw"), mailbox });
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        qFatal("neomutt did not open the folder: %s", process.readAllStandardError().constData());
    const QByteArray check = process.readAllStandardError();
    if (!check.contains(" open, " + QByteArray::number(expected) + " messages"))
        qFatal("neomutt opened another count: %s", check.constData());
    return process.readAllStandardOutput().trimmed().toDouble() * 1000.0;
}

// Fills (or, with 0 messages, only creates) a folder of the bench's Dovecot with the peers' generator.
void fill(const QString &mailbox, int count)
{
    if (QProcess::execute(QStringLiteral("python3"),
            { peers() + QStringLiteral("/imap-fill-folder.py"), QStringLiteral("127.0.0.1"), QString::number(imapPort),
                QStringLiteral("alice"), QStringLiteral("alicepw"), mailbox, QString::number(count) })
        != 0)
        qFatal("could not fill %s", qPrintable(mailbox));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bench::ServerFolder dir;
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
        fill(folder, messageCount);
    }
    fill(emptyFolder, 0); // made when missing; a folder the bench never fills stays empty

    // One open of each first: the server then has the folders warm for both sides alike.
    ostrelOnce(folder, messageCount, true);
    ostrelOnce(emptyFolder, 0, true);
    neomuttOnce(folder, messageCount);
    neomuttOnce(emptyFolder, 0);
    const int runs
        = qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") : 7;
    std::vector<double> theirs, theirsEmpty, ours, oursEmpty, page, perOurs, perTheirs, ratios;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(neomuttOnce(folder, messageCount));
        ours.push_back(ostrelOnce(folder, messageCount, true));
        const double every[5] = { phases[0], phases[1], phases[2], phases[3], phases[4] };
        theirsEmpty.push_back(neomuttOnce(emptyFolder, 0));
        oursEmpty.push_back(ostrelOnce(emptyFolder, 0, true));
        page.push_back(ostrelOnce(folder, pageSize, false));
        const double opened[5] = { phases[0], phases[1], phases[2], phases[3], phases[4] };
        // Microseconds per message.
        perTheirs.push_back((theirs.back() - theirsEmpty.back()) * 1000.0 / messageCount);
        perOurs.push_back((ours.back() - oursEmpty.back()) * 1000.0 / messageCount);
        ratios.push_back(perOurs.back() / perTheirs.back());
        std::printf(
            "  run %d: every envelope: neomutt %.0f ms (empty folder %.0f), Ostrel %.0f ms (empty folder %.0f; "
            "sign-in %.0f, ids %.0f, envelopes %.0f, rest of the cache save %.0f, first rows %.1f): per "
            "message %.1f µs against %.1f µs, ratio %.2f; first page %.0f ms (sign-in %.0f, ids %.0f, page %.0f, cache "
            "%.0f)\n",
            i + 1, theirs.back(), theirsEmpty.back(), ours.back(), oursEmpty.back(), every[0], every[1] - every[0],
            every[2] - every[1], every[3] - every[2], every[4] - every[3], perOurs.back(), perTheirs.back(),
            ratios.back(), page.back(), opened[0], opened[1] - opened[0], opened[2] - opened[1], opened[3] - opened[2]);
        std::fflush(stdout);
    }
    const double perMessage = bench::median(perOurs) / bench::median(perTheirs);
    const double neomutt = bench::median(theirs);
    const double pageRatio = bench::median(page) / neomutt;
    std::printf("open of a %d-message folder, empty caches, medians of %d interleaved runs:\n", messageCount, runs);
    std::printf("  every envelope, per message (10,000-message open minus empty-folder open, / 10,000): neomutt, "
                "baseline (UIDs, flags, sizes, dates and its header fields of every message into its header "
                "cache, index drawn): %.1f µs (%.0f ms, empty folder %.0f ms); Ostrel (every UID, every header "
                "block parsed and saved in MailStore, the first %lld rows read back): %.1f µs (%.0f ms, empty "
                "folder %.0f ms); ratio %.2f (per run %.2f to %.2f; target at most 1.00) %s\n",
        bench::median(perTheirs), neomutt, bench::median(theirsEmpty), pageSize, bench::median(perOurs),
        bench::median(ours), bench::median(oursEmpty), perMessage, *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), perMessage <= 1.0 ? "ok" : "MISSED");
    std::printf("  first page (every UID; the first %lld rows' header blocks parsed and saved in MailStore) against "
                "neomutt's whole open: %.0f ms against %.0f ms, ratio %.2f (target at most 1.20) %s\n",
        pageSize, bench::median(page), neomutt, pageRatio, pageRatio <= 1.2 ? "ok" : "MISSED");

    if (ownServer)
        QProcess::execute(QStringLiteral("sh"), { fixtures + "dovecot-stop.sh", dir.path() + "/dovecot" });
    bench::printMachine();
    return perMessage <= 1.0 && pageRatio <= 1.2 ? 0 : 1;
}
