// Start-up: the program as main() assembles it (the real executable) against a bare Qt program with
// a window holding a 60-row QListView, both under the same probe (app/StartupProbe.h), launched in
// turn from here with fresh folders each time. Every time is measured from the moment this process
// starts the other one:
//   first frame, fresh folders: the program with nothing configured (no account, no cache) against
//     the bare window's first frame;
//   first rows, cached mailbox: the program over a cache whose Inbox holds 100,000 messages (the
//     account's server accepts connections and never answers, so only the cache can show them),
//     until its message list is first painted with rows, against the bare list's first rows.
// Also printed: when main() was reached (the dynamic loader and static initialisers), when the
// QApplication existed, and the longest the event loop did not turn after the first frame.
//
// Rounds alternate which program goes first. Exits non-zero when the median ratio exceeds 3 for the
// first frame or 3.5 for the first rows. BENCH_ROUNDS sets the number of rounds (default 7). Needs a
// display (run it under a desktop, e.g. on an Xvfb with a window manager) and, as a desktop has, a
// session bus with a keyring (the program asks it for the account's password).

#include "common/CachedMailbox.h"
#include "common/MachineNote.h"

#include "platform/Folders.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

qint64 monotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Milliseconds after launch for each mark, and the stall in milliseconds.
using Marks = std::map<QString, double>;

bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// Runs one program with the folders under `root` until it ends by itself (after the mark `endAfter`).
std::optional<Marks> run(const QString &program, const QString &root, const char *endAfter)
{
    for (const char *folder : { "home", "data", "state", "cache", "config", "runtime" })
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QString::fromLatin1(endAfter));
    env.remove(QStringLiteral("OSTREL_QUIT_AFTER_MS"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    const qint64 launched = monotonicNow();
    process.start(program, {});
    if (!process.waitForStarted())
        return std::nullopt;
    // The loop turns meanwhile: the mailbox's silent server takes the program's connections.
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; })) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "%s did not end\n", qPrintable(program));
        return std::nullopt;
    }
    Marks marks;
    const QList<QByteArray> lines = process.readAllStandardError().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 3 || words[0] != "ostrel-probe")
            continue;
        const qint64 value = words[2].toLongLong();
        const QString mark = QString::fromLatin1(words[1]);
        marks[mark] = (mark == QLatin1String("stall") ? value : value - launched) / 1e6;
    }
    const QString last = QLatin1String(qstrcmp(endAfter, "rows") == 0 ? "first-rows" : "first-frame");
    if (!marks.count(QStringLiteral("first-frame")) || !marks.count(last)) {
        std::fprintf(stderr, "%s: no %s mark (exit %d)\n", qPrintable(program), endAfter, process.exitCode());
        return std::nullopt;
    }
    return marks;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void summary(const char *label, QList<double> values, const char *unit)
{
    std::sort(values.begin(), values.end());
    std::printf("  %-44s min %8.2f  median %8.2f  max %8.2f %s\n", label, values.first(), median(values),
        values.last(), unit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString program = QStringLiteral(OSTREL_PROGRAM_PATH);
    const QString minimal = QStringLiteral(OSTREL_MINIMAL_PATH);
    const int asked = qEnvironmentVariableIntValue("BENCH_ROUNDS");
    const int rounds = asked > 0 ? asked : 7;

    // The cached mailbox: written once into a template of the program's folders, copied for each run.
    CachedMailbox mailbox;
    if (!mailbox.prepare()) {
        std::fprintf(stderr, "the cached mailbox did not load\n");
        return 2;
    }
    mailbox.model.reset();
    QTemporaryDir work;
    const QString cachedTemplate = work.filePath(QStringLiteral("cached"));
    {
        Folders::setTestRoot(cachedTemplate);
        const QString data = Folders::applicationSupport() + QStringLiteral("/Ostrel");
        QDir().mkpath(data);
        for (const QString suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            if (QFile::exists(mailbox.path + suffix))
                QFile::copy(mailbox.path + suffix, data + QStringLiteral("/mail.sqlite") + suffix);
        QDir().mkpath(Folders::config());
        UserDefaults defaults(UserDefaults::programSuite, Folders::config());
        AccountList::save({ mailbox.credentials }, defaults);
        Preferences preferences(defaults);
        preferences.setShowMailCategories(true);
        preferences.setGroupMessagesByDate(true);
        defaults.synchronize();
        Folders::setTestRoot(QString());
    }
    // BENCH_TEMPLATE=<folder>: only the cached mailbox's folders, copied there, to run the program by hand.
    if (const QString keep = qEnvironmentVariable("BENCH_TEMPLATE"); !keep.isEmpty())
        return copyTree(cachedTemplate, keep) ? 0 : 2;

    QList<double> frameRatios, rowsRatios, programFrames, programRows, cachedFrames, minimalFrames, minimalRows,
        mains, minimalMains, applications, stalls, cachedStalls;
    for (int round = 0; round < rounds; ++round) {
        const QString base = work.filePath(QStringLiteral("round%1").arg(round));
        std::optional<Marks> fresh, cached, bare;
        const auto runProgram = [&] {
            fresh = run(program, base + QStringLiteral("/fresh"), "frame");
            const QString cachedRoot = base + QStringLiteral("/cached");
            if (!copyTree(cachedTemplate, cachedRoot))
                return;
            cached = run(program, cachedRoot, "rows");
        };
        const auto runMinimal = [&] { bare = run(minimal, base + QStringLiteral("/minimal"), "rows"); };
        if (round % 2) {
            runMinimal();
            runProgram();
        } else {
            runProgram();
            runMinimal();
        }
        if (!fresh || !cached || !bare)
            return 2;
        Marks &f = *fresh, &c = *cached, &b = *bare;
        const double frameRatio = f[QStringLiteral("first-frame")] / b[QStringLiteral("first-frame")];
        const double rowsRatio = c[QStringLiteral("first-rows")] / b[QStringLiteral("first-rows")];
        std::printf("round %d: first frame %.1f ms against %.1f ms (%.2f times); first rows %.1f ms against %.1f ms "
                    "(%.2f times); main() at %.1f ms against %.1f ms; longest stall %.1f ms (cached %.1f ms)\n",
            round + 1, f[QStringLiteral("first-frame")], b[QStringLiteral("first-frame")], frameRatio,
            c[QStringLiteral("first-rows")], b[QStringLiteral("first-rows")], rowsRatio, f[QStringLiteral("main")],
            b[QStringLiteral("main")], f[QStringLiteral("stall")], c[QStringLiteral("stall")]);
        std::fflush(stdout);
        frameRatios << frameRatio;
        rowsRatios << rowsRatio;
        programFrames << f[QStringLiteral("first-frame")];
        cachedFrames << c[QStringLiteral("first-frame")];
        programRows << c[QStringLiteral("first-rows")];
        minimalFrames << b[QStringLiteral("first-frame")];
        minimalRows << b[QStringLiteral("first-rows")];
        mains << f[QStringLiteral("main")];
        minimalMains << b[QStringLiteral("main")];
        applications << f[QStringLiteral("application")];
        stalls << f[QStringLiteral("stall")];
        cachedStalls << c[QStringLiteral("stall")];
    }

    std::printf("start-up over %d rounds, times from launch:\n", rounds);
    summary("program: main() reached", mains, "ms");
    summary("program: QApplication made", applications, "ms");
    summary("program: first frame, fresh folders", programFrames, "ms");
    summary("program: first frame, cached mailbox", cachedFrames, "ms");
    summary("program: first rows, cached mailbox", programRows, "ms");
    summary("program: longest stall after first frame, fresh", stalls, "ms");
    summary("program: longest stall after first frame, cached", cachedStalls, "ms");
    summary("bare window: main() reached", minimalMains, "ms");
    summary("bare window: first frame", minimalFrames, "ms");
    summary("bare window: first rows", minimalRows, "ms");
    summary("ratio first frame (aim at most 3)", frameRatios, "times");
    summary("ratio first rows (aim at most 3.5)", rowsRatios, "times");
    const bool ok = median(frameRatios) <= 3.0 && median(rowsRatios) <= 3.5;
    std::printf("%s\n", ok ? "within the limits" : "LIMIT MISSED");
    bench::printMachine();
    return ok ? 0 : 1;
}
