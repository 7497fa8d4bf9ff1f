// Downloading 5,000 messages in three Dovecot folders for offline reading, bodies included, side by
// side with mbsync pulling the same folders into a fresh Maildir, in turns: the wall-clock time of each
// and the CPU time the Dovecot serving it spent, per run, then min / median / max of the ratios. Two
// corpora, each in an account of its own on the same server and the same for both sides: a tiny one
// (plain text of 3 to 30 lines, tests/fixtures/imap-fill.py) and one of real size and shape (HTML
// newsletters in quoted-printable with inline pictures, attachments, alternatives: about 212 MB,
// tests/fixtures/realmail-corpus.py).
//
// What each side does:
// - Ostrel: a fresh MailStore; connect and LOGIN; the mailbox list; one offline run under the window
//   "All Messages": every mailbox searched once and listed newest first, 200 messages at a time by
//   UID, each message's text asked for with its header block, so that one of no more than 64 KB of
//   text comes whole (its preview made, stored with its body) and a larger one as an envelope (each
//   page stored in the cache while it is still arriving); then the bodies still missing fetched
//   mailbox by mailbox, many messages per command, their previews made and saved; then the tidy;
//   LOGOUT. One connection, as the program has. Meanwhile a 1 ms timer on the main thread measures
//   the longest time the thread went without turning its event loop: what a user would wait for.
// - mbsync (isync, a bench-only tool: apt-get install isync): one process pulling the three folders
//   over one connection into a fresh Maildir, the config that /work/shared/peers/mbsync-pull-time.sh
//   writes for one folder. The fair baseline runs it without fsync ("FSync no"), as the cache does
//   not fsync per message either. For information, three processes of one folder each (their times
//   added), and once per corpus mbsync's default with an fsync per message.
// - The server's cost: CPU time (user + system) of the Dovecot instance, its master with the children
//   it has reaped and every live process under it, read from /proc before and after each side.
// Limits, per corpus: Ostrel at most 2.0 times the one mbsync process and the server's CPU serving
// Ostrel at most 1.5 times what serving mbsync costs, both as the median of the per-run ratios, and
// the main thread's longest stall during any of Ostrel's runs at most 50 ms; the program exits 1 when
// any is missed. The machine's load and cores are printed beside the figures. Starts a Dovecot of its
// own with the test fixture's scripts, its ports moved by 22000, writes the messages into its
// Maildirs once, stops it at the end. Run it under flock /tmp/ostrel-servers.lock, pinned to two cores
// (taskset -c 0,1) for the figures the README gives.
//
// Usage: bench_offline [tiny|real|both]   (default both; OSTREL_BENCH_RUNS sets the runs, default 5)

#include "../../tests/support/RunTask.h"
#include "../common/BenchTiming.h"
#include "../common/DovecotAccount.h"
#include "../common/MachineNote.h"
#include "../common/MainThreadStall.h"
#include "../common/ServerDovecot.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/IMAPBackend.h"
#include "model/MailAccount.h"
#include "model/OfflineSync.h"
#include "store/MailStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace ostrel;

namespace {

constexpr int offset = 22000;
constexpr quint16 imapPort = 10143 + offset;
const QList<std::pair<QString, int>> folders { { QStringLiteral("Offline 1"), 2500 },
    { QStringLiteral("Offline 2"), 1500 }, { QStringLiteral("Offline 3"), 1000 } };
constexpr int messageCount = 5000;

// One corpus: the fixture user whose Maildir holds it, and the generator that wrote it.
struct Corpus {
    const char *name;
    QString user;
    QString password;
    QString generator;
};

// The corpus the current measurements download.
Corpus corpus;

// Longest main-thread stall of the last Ostrel download, in milliseconds.
double lastStall = 0;

// Where Ostrel's time goes: milliseconds from its start to the end of sign-in and the mailbox list, of
// the listing (the first progress line past it) and of the bodies (the tidy's line, or the end).
double marks[4];

// The stall is read when the download has ended, before the cache is closed: the program keeps its
// cache open for the whole session, and closing it waits for its last checkpoint.
QCoro::Task<std::pair<qint64, qint64>> downloadWithOstrel(QString cacheFolder, const bench::StallProbe &stalls)
{
    QElapsedTimer timer;
    timer.start();
    const auto mark = [&](int at) { marks[at] = timer.nsecsElapsed() / 1e6; };
    mark(0);
    std::shared_ptr<MailStore> store = co_await MailStore::open(cacheFolder + QStringLiteral("/mail.sqlite"));
    AccountCredentials credentials = bench::dovecotAlice(offset);
    credentials.username = corpus.user;
    credentials.password = corpus.password;
    auto account = std::make_shared<MailAccount>(
        credentials, [](const AccountCredentials &c) { return std::make_shared<IMAPBackend>(c); });
    const BackendIdentity identity = co_await account->backend()->openSession();
    account->setJmapAccountId(identity.accountId);
    QList<Mailbox> mailboxes = co_await account->backend()->listMailboxes();
    MailAccount::sortMailboxes(mailboxes);
    account->setMailboxes(mailboxes);
    mark(1);
    QSet<QString> unavailable;
    OfflineSync::Hooks hooks;
    hooks.store = [store] { return store; };
    bool listed = false;
    bool downloaded = false;
    hooks.publish = [&](const std::optional<OfflineProgress> &progress) {
        const bool listing = progress && progress->stage.startsWith(QStringLiteral("Listing"));
        if (!listed && !listing) {
            listed = true;
            mark(2);
        }
        if (listed && !downloaded && (!progress || progress->stage.startsWith(QStringLiteral("Tidying")))) {
            downloaded = true;
            mark(3);
        }
    };
    OfflineSync offline(hooks, unavailable);
    // A named list: this compiler cannot keep a braced list alive across a suspension.
    const QList<std::shared_ptr<MailAccount>> accounts { account };
    co_await offline.run(accounts, QStringLiteral("all"), std::nullopt, {});
    co_await account->backend()->close();
    const MailStore::CacheCounts counts = co_await store->cacheCounts(uuidText(credentials.id));
    lastStall = stalls.longest();
    co_return std::pair<qint64, qint64>(counts.messages, counts.withBodies);
}

// Milliseconds of CPU this process (every thread, those ended included) and its main thread have spent.
std::pair<double, double> cpuMs()
{
    const auto ms = [](int who) {
        rusage usage {};
        getrusage(who, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    return { ms(RUSAGE_SELF), ms(RUSAGE_THREAD) };
}

// Ostrel's own CPU in the last download: in all and on the main thread.
std::pair<double, double> ostrelCpu;

double ostrelOnce()
{
    QTemporaryDir cache;
    const auto [cpuBefore, mainBefore] = cpuMs();
    QElapsedTimer timer;
    timer.start();
    bench::StallProbe stalls;
    const auto [messages, withBodies] = testing::run(downloadWithOstrel(cache.path(), stalls));
    const double ms = timer.nsecsElapsed() / 1e6;
    const auto [cpuAfter, mainAfter] = cpuMs();
    ostrelCpu = { cpuAfter - cpuBefore, mainAfter - mainBefore };
    if (messages != messageCount || withBodies != messageCount)
        qFatal("Ostrel cached %lld messages, %lld with bodies", messages, withBodies);
    return ms;
}

// Wall-clock milliseconds of one mbsync process pulling the folders named into a fresh Maildir over
// one connection, with the config the peers' script writes for one folder.
double mbsyncOnce(const QList<std::pair<QString, int>> &pulled, bool fsync)
{
    QTemporaryDir work;
    if (!work.isValid() || !QDir(work.path()).mkpath(QStringLiteral("mail")))
        qFatal("no folder for mbsync");
    QString patterns;
    for (const auto &[name, count] : pulled)
        patterns += QStringLiteral(" \"") + name + u'"';
    const QString rc = work.filePath(QStringLiteral("rc"));
    QFile config(rc);
    if (!config.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(rc));
    config.write(QStringLiteral("FSync %1\n\n"
                                "IMAPAccount peer\nHost 127.0.0.1\nPort %2\nUser \"%5\"\nPass \"%6\"\n"
                                "SSLType None\nAuthMechs LOGIN\n\n"
                                "IMAPStore remote\nAccount peer\n\n"
                                "MaildirStore near\nPath \"%3/mail/\"\nInbox \"%3/mail/INBOX\"\nSubFolders Verbatim\n\n"
                                "Channel pull\nFar :remote:\nNear :near:\nPatterns%4\nCreate Near\nSync Pull\n"
                                "SyncState *\n")
                     .arg(fsync ? QStringLiteral("yes") : QStringLiteral("no"))
                     .arg(imapPort)
                     .arg(work.path(), patterns, corpus.user, corpus.password)
                     .toUtf8());
    config.close();
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("mbsync"), { QStringLiteral("-q"), QStringLiteral("-c"), rc, QStringLiteral("pull") });
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("mbsync did not pull: %s", process.readAllStandardError().constData());
    const double ms = timer.nsecsElapsed() / 1e6;
    for (const auto &[name, count] : pulled) {
        qsizetype found = 0;
        for (const char *sub : { "/cur", "/new" })
            found += QDir(work.path() + QStringLiteral("/mail/") + name + QLatin1String(sub))
                         .entryList(QDir::Files)
                         .size();
        if (found != count)
            qFatal("mbsync pulled %lld messages of %s, not %d", qlonglong(found), qPrintable(name), count);
    }
    return ms;
}

// The three folders pulled by three mbsync processes, one after another, their times added.
double mbsyncApart()
{
    double total = 0;
    for (const auto &folder : folders)
        total += mbsyncOnce({ folder }, false);
    return total;
}

// One process as /proc/<pid>/stat tells it: its parent, its name, and its CPU ticks (own user and
// system time, and those of the children it has waited for).
struct ProcessTicks {
    qint64 pid = 0;
    qint64 parent = 0;
    QByteArray name;
    qint64 ticks = 0;
};

QList<ProcessTicks> processes()
{
    QList<ProcessTicks> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = file.readAll();
        // "pid (name) state ppid ..."; the name may hold spaces and parentheses, so it ends at the last ')'.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name: state(0) ppid(1) ... utime(11) stime(12) cutime(13) cstime(14).
        if (fields.size() < 15)
            continue;
        all.append(ProcessTicks { pid, fields.at(1).toLongLong(), line.mid(open + 1, close - open - 1),
            fields.at(11).toLongLong() + fields.at(12).toLongLong() + fields.at(13).toLongLong()
                + fields.at(14).toLongLong() });
    }
    return all;
}

// The processes of the Dovecot whose master is `master`: the master and everything under it.
QList<ProcessTicks> dovecotProcesses(qint64 master)
{
    const QList<ProcessTicks> all = processes();
    QSet<qint64> tree { master };
    QList<ProcessTicks> mine;
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcessTicks &process : all)
            if (!tree.contains(process.pid) && tree.contains(process.parent)) {
                tree.insert(process.pid);
                grew = true;
            }
    }
    for (const ProcessTicks &process : all)
        if (tree.contains(process.pid))
            mine.append(process);
    return mine;
}

// Milliseconds of CPU the Dovecot has spent so far. A child that exits moves its time into the
// master's count of reaped children, so the sum runs on without a jump.
double serverCpuMs(qint64 master)
{
    qint64 ticks = 0;
    for (const ProcessTicks &process : dovecotProcesses(master))
        ticks += process.ticks;
    return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Waits (at most 10 s) until the server has no more IMAP session processes than `sessions`: the last
// client's session has ended and its time is in the master's count.
void waitForSessionsToEnd(qint64 master, qsizetype sessions)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        qsizetype now = 0;
        for (const ProcessTicks &process : dovecotProcesses(master))
            if (process.name == "imap")
                ++now;
        if (now <= sessions)
            return;
        QThread::msleep(5);
    }
}

qsizetype sessionCount(qint64 master)
{
    qsizetype count = 0;
    for (const ProcessTicks &process : dovecotProcesses(master))
        if (process.name == "imap")
            ++count;
    return count;
}

// The wall-clock milliseconds of one side and the server CPU milliseconds it cost.
struct Cost {
    double ms = 0;
    double serverMs = 0;
};

template <class Side> Cost measured(qint64 master, Side side)
{
    const qsizetype sessions = sessionCount(master);
    const double before = serverCpuMs(master);
    const double ms = side();
    waitForSessionsToEnd(master, sessions);
    return Cost { ms, serverCpuMs(master) - before };
}

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return Spread { values.front(), values[values.size() / 2], values.back() };
}

// Measures the download of the corpus whose folders are in place: prints each run and the spread of the
// ratios; false when a limit is missed.
bool measure(qint64 master, int runs)
{
    // One download of each first: the server then has the folders indexed and warm for both alike.
    ostrelOnce();
    mbsyncOnce(folders, false);
    // mbsync's default, once: its fsyncs settle before the pairs that are compared.
    const double withFsync = mbsyncOnce(folders, true);
    std::vector<double> timeRatios, cpuRatios, apartRatios, ours, theirs, stalls;
    for (int i = 0; i < runs; ++i) {
        // The compared pair in turns, each going first in every other run.
        Cost mbsync, ostrel;
        if (i % 2 == 0) {
            mbsync = measured(master, [] { return mbsyncOnce(folders, false); });
            ostrel = measured(master, [] { return ostrelOnce(); });
        } else {
            ostrel = measured(master, [] { return ostrelOnce(); });
            mbsync = measured(master, [] { return mbsyncOnce(folders, false); });
        }
        const double stall = lastStall;
        const double apart = mbsyncApart();
        ours.push_back(ostrel.ms);
        theirs.push_back(mbsync.ms);
        stalls.push_back(stall);
        timeRatios.push_back(ostrel.ms / mbsync.ms);
        cpuRatios.push_back(ostrel.serverMs / std::max(mbsync.serverMs, 1.0));
        apartRatios.push_back(ostrel.ms / apart);
        std::printf("  run %d: mbsync %.0f ms, server CPU %.0f ms; Ostrel %.0f ms (sign-in and mailboxes %.0f, "
                    "listing %.0f, bodies %.0f, the rest %.0f; its own CPU %.0f ms, %.0f of it on the main thread; "
                    "longest main-thread stall %.1f ms), server CPU %.0f ms; ratios %.2f (time), %.2f (server "
                    "CPU); three mbsync processes %.0f ms\n",
            i + 1, mbsync.ms, mbsync.serverMs, ostrel.ms, marks[1] - marks[0], marks[2] - marks[1], marks[3] - marks[2],
            ostrel.ms - marks[3], ostrelCpu.first, ostrelCpu.second, stall, ostrel.serverMs, timeRatios.back(),
            cpuRatios.back(), apart);
        std::fflush(stdout);
    }
    const Spread time = spread(timeRatios);
    const Spread cpu = spread(cpuRatios);
    const Spread apart = spread(apartRatios);
    const Spread stall = spread(stalls);
    const bool timeOk = time.median <= 2.0;
    const bool cpuOk = cpu.median <= 1.5;
    const bool stallOk = stall.max <= 50.0;
    std::printf("offline download of %d messages (%s corpus) in %lld folders, bodies included, %d interleaved runs "
                "(min / median / max of the per-run ratios):\n",
        messageCount, corpus.name, qlonglong(folders.size()), runs);
    std::printf("  Ostrel %.0f ms, one mbsync process without fsync %.0f ms (medians)\n", bench::median(ours),
        bench::median(theirs));
    std::printf("  time, Ostrel / one mbsync process without fsync: %.2f / %.2f / %.2f (limit 2.00) %s\n", time.min,
        time.median, time.max, timeOk ? "ok" : "MISSED");
    std::printf("  Dovecot CPU, serving Ostrel / serving mbsync: %.2f / %.2f / %.2f (limit 1.50) %s\n", cpu.min,
        cpu.median, cpu.max, cpuOk ? "ok" : "MISSED");
    std::printf("  longest main-thread stall while Ostrel downloads: %.1f / %.1f / %.1f ms (limit 50 ms in every "
                "run) %s\n",
        stall.min, stall.median, stall.max, stallOk ? "ok" : "MISSED");
    std::printf("  for information, Ostrel / three mbsync processes of one folder each: %.2f / %.2f / %.2f; one "
                "mbsync process with its default fsync per message took %.0f ms\n",
        apart.min, apart.median, apart.max, withFsync);
    std::fflush(stdout);
    return timeOk && cpuOk && stallOk;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("both");
    if (which != u"tiny" && which != u"real" && which != u"both")
        qFatal("usage: bench_offline [tiny|real|both]");
    QTemporaryDir logs;
    MailLog::setDirectoryOverride(logs.path());
    bench::ServerDovecot server(offset);
    const QString fixtures = bench::ServerDovecot::fixtures();
    const qint64 newest = QDateTime::currentSecsSinceEpoch() - 3600;
    // Each corpus in the Maildir of a fixture user of its own, so that a download takes one corpus.
    QList<Corpus> corpora;
    if (which != u"real")
        corpora.append({ "tiny", QStringLiteral("alice"), QStringLiteral("alicepw"), QStringLiteral("imap-fill.py") });
    if (which != u"tiny")
        corpora.append(
            { "real-size", QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("realmail-corpus.py") });
    for (const Corpus &each : std::as_const(corpora)) {
        int seed = 0;
        for (const auto &[name, count] : folders) {
            QStringList command { QStringLiteral("python3"), fixtures + each.generator, QStringLiteral("maildir"),
                server.maildir(each.user), name, QString::number(count), QString::number(newest),
                QString::number(63 * 86400 / count) };
            // The real-size folders hold different messages; the tiny generator seeds itself by folder.
            if (each.generator == u"realmail-corpus.py")
                command << QStringLiteral("--seed") << QString::number(++seed);
            bench::ServerDovecot::runAsServerUser(command);
        }
    }
    const qint64 master = server.masterPid();
    const int runs
        = qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") : 5;
    bool ok = true;
    for (const Corpus &each : std::as_const(corpora)) {
        corpus = each;
        ok = measure(master, runs) && ok;
    }

    server.stop();
    bench::printMachine();
    return ok ? 0 : 1;
}
