// Downloading 5,000 messages in three Dovecot folders for offline reading, bodies included, side by
// side with mbsync pulling the same folders into a fresh Maildir, in turns: the wall-clock time of each
// and the CPU time the Dovecot serving it spent, per run, then min / median / max of the ratios.
//
// What each side does:
// - Ostrel: a fresh MailStore; connect and LOGIN; the mailbox list; one offline run under the window
//   "All Messages": every mailbox searched once and listed newest first, its envelopes read by UID 200
//   at a time (each page stored in the cache while it is still arriving), then the bodies fetched
//   mailbox by mailbox, many messages per command, their previews made and saved (one transaction per
//   request), then the tidy; LOGOUT.
// - mbsync (isync, a bench-only tool: apt-get install isync): one full pull per folder into a fresh
//   Maildir, timed by /work/shared/peers/mbsync-pull-time.sh (OSTREL_PEERS_DIR overrides the folder);
//   the three times are added. The fair baseline runs it without fsync (MBSYNC_FSYNC=no), as the cache
//   does not fsync per message either; mbsync's default (an fsync per message) is printed beside it.
// - The server's cost: CPU time (user + system) of the Dovecot instance, its master with the children
//   it has reaped and every live process under it, read from /proc before and after each side.
// Limits: Ostrel at most 2.0 times mbsync without fsync, and the server's CPU serving Ostrel at most
// 1.5 times what serving mbsync costs it, both as the median of the per-run ratios; the program exits
// 1 when either is missed. Starts a Dovecot of its own with the test fixture's scripts, its ports moved
// by 22000, writes the messages into its Maildir once, stops it at the end. Run it inside a private
// network namespace (/work/notes/ns-run.sh) or under flock /tmp/ostrel-servers.lock.

#include "../../tests/support/RunTask.h"
#include "../common/BenchTiming.h"
#include "../common/MachineNote.h"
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

double serverCpuMs(qint64 master);
qint64 dovecotMaster = 0;

// Where Ostrel's time and the server's CPU go: the marks after sign-in and the mailbox list, after the
// listing (the first progress line past it) and after the bodies (the tidy's line, or the end).
struct Mark {
    double ms = 0;
    double serverMs = 0;
};
Mark marks[4];

QCoro::Task<std::pair<qint64, qint64>> downloadWithOstrel(QString cacheFolder)
{
    QElapsedTimer timer;
    timer.start();
    const auto mark = [&](int at) { marks[at] = Mark { timer.nsecsElapsed() / 1e6, serverCpuMs(dovecotMaster) }; };
    mark(0);
    std::shared_ptr<MailStore> store = co_await MailStore::open(cacheFolder + QStringLiteral("/mail.sqlite"));
    const AccountCredentials credentials = account();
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir logs;
    MailLog::setDirectoryOverride(logs.path());
    bench::ServerDovecot server(offset);
    const QString fixtures = bench::ServerDovecot::fixtures();
    const qint64 newest = QDateTime::currentSecsSinceEpoch() - 3600;
    for (const auto &[name, count] : folders)
        bench::ServerDovecot::runAsServerUser({ QStringLiteral("python3"), fixtures + QStringLiteral("imap-fill.py"),
            QStringLiteral("maildir"), server.maildir(QStringLiteral("alice")), name, QString::number(count),
            QString::number(newest), QString::number(63 * 86400 / count) });
    const qint64 master = server.masterPid();
    dovecotMaster = master;

    // One download of each first: the server then has the folders indexed and warm for both alike.
    ostrelOnce();
    mbsyncOnce(false);
    const int runs
        = qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") : 5;
    std::vector<double> timeRatios, cpuRatios, withFsyncRatios, ours, theirs;
    for (int i = 0; i < runs; ++i) {
        // mbsync's default first, so that its fsyncs have settled before the pair that is compared.
        const double withFsync = mbsyncOnce(true);
        // The compared pair in turns, each going first in every other run.
        Cost mbsync, ostrel;
        if (i % 2 == 0) {
            mbsync = measured(master, [] { return mbsyncOnce(false); });
            ostrel = measured(master, [] { return ostrelOnce(); });
        } else {
            ostrel = measured(master, [] { return ostrelOnce(); });
            mbsync = measured(master, [] { return mbsyncOnce(false); });
        }
        ours.push_back(ostrel.ms);
        theirs.push_back(mbsync.ms);
        timeRatios.push_back(ostrel.ms / mbsync.ms);
        cpuRatios.push_back(ostrel.serverMs / std::max(mbsync.serverMs, 1.0));
        withFsyncRatios.push_back(ostrel.ms / withFsync);
        std::printf("  run %d: mbsync without fsync %.0f ms, server CPU %.0f ms; Ostrel %.0f ms, server CPU %.0f ms "
                    "(sign-in and mailboxes %.0f / %.0f, listing %.0f / %.0f, bodies %.0f / %.0f); ratios %.2f (time), "
                    "%.2f (server CPU); mbsync with fsync %.0f ms\n",
            i + 1, mbsync.ms, mbsync.serverMs, ostrel.ms, ostrel.serverMs, marks[1].ms - marks[0].ms,
            marks[1].serverMs - marks[0].serverMs, marks[2].ms - marks[1].ms, marks[2].serverMs - marks[1].serverMs,
            marks[3].ms - marks[2].ms, marks[3].serverMs - marks[2].serverMs, timeRatios.back(), cpuRatios.back(),
            withFsync);
        std::fflush(stdout);
    }
    const Spread time = spread(timeRatios);
    const Spread cpu = spread(cpuRatios);
    const Spread fsync = spread(withFsyncRatios);
    const bool timeOk = time.median <= 2.0;
    const bool cpuOk = cpu.median <= 1.5;
    std::printf("offline download of %d messages in %lld folders, bodies included, %d interleaved runs "
                "(min / median / max of the per-run ratios):\n",
        messageCount, qlonglong(folders.size()), runs);
    std::printf("  Ostrel %.0f ms, mbsync without fsync %.0f ms (medians)\n", bench::median(ours),
        bench::median(theirs));
    std::printf("  time, Ostrel / mbsync without fsync: %.2f / %.2f / %.2f (limit 2.00) %s\n", time.min, time.median,
        time.max, timeOk ? "ok" : "MISSED");
    std::printf("  Dovecot CPU, serving Ostrel / serving mbsync: %.2f / %.2f / %.2f (limit 1.50) %s\n", cpu.min,
        cpu.median, cpu.max, cpuOk ? "ok" : "MISSED");
    std::printf("  for information, Ostrel / mbsync with its default fsync per message: %.2f / %.2f / %.2f\n",
        fsync.min, fsync.median, fsync.max);

    server.stop();
    bench::printMachine();
    return timeOk && cpuOk ? 0 : 1;
}
