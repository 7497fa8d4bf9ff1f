// The first message of a main window on a real display, in the Release build: the desktop test's
// scenario (tests/program/tst_programdesktop.cpp, built again here as bench_firstmessage_scenario) run
// in rounds, each a process of its own with fresh folders (the program started as main() starts it,
// an account on Dovecot whose Inbox holds 200 messages). The steps it times, read from the display:
//   the first message of the first window, clicked as soon as its row is listed while the first sync
//     runs, from the click (the web engine's first view included);
//   the message a reopened main window restores, from the window's showing;
//   a newsletter clicked in a window opened after that, then the next message, each from the click.
// Aim: every step of every round within 5 seconds; exits 1 when one is not or the scenario failed, 2
// when the scenario could not run. BENCH_ROUNDS sets the number of rounds (default 5).
//
// Starts its own Dovecot with the test fixtures' scripts on the tests' fixed ports
// (tests/fixtures/TestServers.h): run it holding the servers' lock, or in a network namespace of its
// own, on a display with a window manager, e.g.
//   tests/fixtures/servers-lock.sh tests/fixtures/desktop-run.sh build-bench/bench/desktop/bench_firstmessage
// The scenario runs on a private session bus with a notification server (notify-mock-run.sh).

#include "common/BenchTiming.h"
#include "common/MachineNote.h"
#include "common/ServerDovecot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using namespace ostrel;

namespace {

constexpr double budgetMs = 5000;

// One round's steps, in the order the scenario printed them: what it says, and milliseconds (over
// the budget when the step was not drawn in time).
struct Step {
    QString label;
    double ms = 0;
    bool drawn = false;
};

struct Round {
    QList<Step> steps;
    bool passed = false;
    QStringList failures; // the scenario's lines saying what failed, and where
};

std::optional<Round> runScenario(const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sh"),
        { bench::ServerDovecot::fixtures() + QStringLiteral("notify-mock-run.sh"), QStringLiteral(OSTREL_SCENARIO_PATH),
            QStringLiteral("ProgramDesktopTest") });
    if (!process.waitForStarted() || !process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "the scenario did not start or did not end\n");
        return std::nullopt;
    }
    // QINFO  : ProgramDesktopTest::firstMessageOfAReopenedWindowShows() Desktop agenda from the click on screen after 412 ms
    static const QRegularExpression timed(
        QStringLiteral("^QINFO +: +ProgramDesktopTest::(\\w+)\\(\\) (.*?) (not )?on screen after (\\d+) ms$"));
    Round round;
    round.passed = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    for (const QByteArray &raw : process.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (const QRegularExpressionMatch match = timed.match(line); match.hasMatch())
            round.steps << Step { match.captured(1) + QStringLiteral(": ") + match.captured(2),
                match.captured(4).toDouble(), match.captured(3).isEmpty() };
        else if (!round.passed && (line.startsWith(QLatin1String("FAIL!")) || line.startsWith(QLatin1String("Loc:"))))
            round.failures << line;
    }
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int asked = qEnvironmentVariableIntValue("BENCH_ROUNDS");
    const int rounds = asked > 0 ? asked : 5;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no display: run it on a desktop (see the header of bench_firstmessage.cpp)\n");
        return 2;
    }

    bench::ServerDovecot dovecot(0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTREL_TEST_CA_DIR"), dovecot.caPath());
    env.insert(QStringLiteral("OSTREL_DOVECOT_DIR"), dovecot.path());
    // What the tests of web views give the test program (the web engine refuses its sandbox as root).
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_DICTIONARIES_PATH"), QStringLiteral(OSTREL_DICTIONARIES_DIR));
    env.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QStringLiteral("300000"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("OSTREL_SCREENSHOTS"));

    QList<QString> labels;
    std::map<QString, std::vector<double>> times;
    bool over = false, failed = false;
    for (int at = 0; at < rounds; ++at) {
        const std::optional<Round> round = runScenario(env);
        if (!round) {
            dovecot.stop();
            return 2;
        }
        std::printf("round %d%s:", at + 1, round->passed ? "" : " (the scenario FAILED)");
        for (const Step &step : round->steps) {
            if (!labels.contains(step.label))
                labels << step.label;
            times[step.label].push_back(step.ms);
            over = over || !step.drawn || step.ms > budgetMs;
            std::printf(" %.0f%s", step.ms, step.drawn ? "" : " (not drawn)");
        }
        std::printf(" ms\n");
        for (const QString &line : round->failures)
            std::printf("  %s\n", qPrintable(line));
        std::fflush(stdout);
        failed = failed || !round->passed;
    }
    dovecot.stop();

    std::printf("first message of a main window over %d rounds, min / median / max (aim: at most %.0f ms):\n",
        rounds, budgetMs);
    for (const QString &label : labels) {
        std::vector<double> values = times[label];
        std::sort(values.begin(), values.end());
        std::printf("  %6.0f %6.0f %6.0f ms  %s (%zu rounds)\n", values.front(), bench::median(values), values.back(),
            qPrintable(label), values.size());
    }
    const bool ok = !over && !failed;
    std::printf("%s\n", ok ? "within the limit" : failed ? "SCENARIO FAILED" : "LIMIT MISSED");
    bench::printMachine();
    return ok ? 0 : 1;
}
