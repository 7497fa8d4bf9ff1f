// The log file: the exact line form, rotation at the size limit, and lines from many threads.
#include "TestMain.h"
#include "core/Clock.h"
#include "core/MailLog.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// An empty result stands for a missing file as well as an empty one, so tests that care about the
// difference ask QFile::exists instead. Without the Text flag the bytes come back untranslated, as
// the exact comparisons need.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The file is closed when the QFile leaves scope, so the bytes are in place before a MailLog is
// opened on the same path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// 15 January 2026, 12:34:56.789 UTC: 13:34:56.789 in Berlin.
ManualClock berlinClock()
{
    return ManualClock(
        QDateTime(QDate(2026, 1, 15), QTime(12, 34, 56, 789), QTimeZone::utc()), QTimeZone("Europe/Berlin"));
}

} // namespace

// Qt runs a slot once for each row that the slot of the same name with _data added. Each test
// works in its own temporary folder and calls flush() before it reads the file, since write()
// alone doesn't promise that the line is on disk.
class MailLogTest : public QObject {
    Q_OBJECT
private slots:
    void lineForm_data()
    {
        // The rows fix two spaces after the stamp, brackets even round an empty area, and a line
        // break inside a message written as it stands, so one call can fill two lines of the file.
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << "sync"
                               << "fetched 3 messages"
                               << QByteArray("2026-01-15 13:34:56.789  [sync] fetched 3 messages\n");
        QTest::newRow("empty area") << ""
                                    << "x" << QByteArray("2026-01-15 13:34:56.789  [] x\n");
        QTest::newRow("line break kept") << "imap"
                                         << "a\nb" << QByteArray("2026-01-15 13:34:56.789  [imap] a\nb\n");
        // The expected literal is split after \xbc because a hex escape takes in all following hex
        // digits, and the c of "cher" is one.
        QTest::newRow("utf-8") << "rules" << QString::fromUtf8("Bücher ✓")
                               << QByteArray("2026-01-15 13:34:56.789  [rules] B\xc3\xbc"
                                             "cher \xe2\x9c\x93\n");
    }

    void lineForm()
    {
        QFETCH(QString, area);
        QFETCH(QString, message);
        QFETCH(QByteArray, line);
        QTemporaryDir root;
        // None of these nested folders exists yet, so the constructor has to create the whole
        // chain.
        const QString folder = root.path() + QStringLiteral("/state/deeper/Ostrel");
        ManualClock clock = berlinClock();
        MailLog log(folder, clock);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(log.fileURL(), QUrl::fromLocalFile(folder + QStringLiteral("/ostrel.log")));
        // Opening a log makes the folder but no file; the file appears with the first line.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/ostrel.log")));
        log.write(area, message);
        log.flush();
        QCOMPARE(contents(folder + QStringLiteral("/ostrel.log")), line);
    }

    void stampIsTheMomentOfTheCallInTheClocksZone()
    {
        QTemporaryDir root;
        // New York is four hours behind UTC in July, so 23:00:00.005 becomes 19:00:00.005 on the
        // same day.
        ManualClock clock(
            QDateTime(QDate(2026, 7, 1), QTime(23, 0, 0, 5), QTimeZone::utc()), QTimeZone("America/New_York"));
        MailLog log(root.path(), clock);
        log.write(QStringLiteral("a"), QStringLiteral("first"));
        // The clock moves before anything is flushed. The first line must still carry the earlier
        // time, and 04:00 UTC becomes midnight, written with its zero milliseconds.
        clock.setNow(QDateTime(QDate(2026, 7, 2), QTime(4, 0), QTimeZone::utc()));
        log.write(QStringLiteral("a"), QStringLiteral("second"));
        log.flush();
        QCOMPARE(contents(root.filePath(QStringLiteral("ostrel.log"))),
            QByteArray("2026-07-01 19:00:00.005  [a] first\n2026-07-02 00:00:00.000  [a] second\n"));
    }

    void fileEndingAtTheLimitRotatesWithTheNextLine()
    {
        QTemporaryDir root;
        const QString current = root.filePath(QStringLiteral("ostrel.log"));
        const QString previous = root.filePath(QStringLiteral("ostrel.previous.log"));
        ManualClock clock = berlinClock();
        // The expected lines come from the same formatter and the same zone conversion, so their
        // byte counts can be used to hit the limit exactly.
        const QByteArray first = MailLog::line(clock.now().toTimeZone(clock.timeZone()), "t", "one").toUtf8();
        const QByteArray second = MailLog::line(clock.now().toTimeZone(clock.timeZone()), "t", "two").toUtf8();
        // The filler leaves room for exactly one line: limit minus the first line, plus the first
        // line, is the limit.
        QByteArray filler(MailLog::limit - first.size(), 'x');
        filler.back() = '\n';
        writeFile(current, filler);
        writeFile(previous, "an older generation\n");

        MailLog log(root.path(), clock);
        log.write(QStringLiteral("t"), QStringLiteral("one"));
        log.flush();
        // Reaching the limit doesn't rotate yet; the file has to grow past it.
        QCOMPARE(QFileInfo(current).size(), MailLog::limit);
        QCOMPARE(contents(previous), QByteArray("an older generation\n"));

        log.write(QStringLiteral("t"), QStringLiteral("two"));
        log.flush();
        // The line that crosses the limit still goes into the full file, which then replaces the
        // older generation. Until another line is written there is no current file.
        QVERIFY(!QFile::exists(current));
        const QByteArray rotated = contents(previous);
        QCOMPARE(rotated.size(), MailLog::limit + second.size());
        QVERIFY(rotated.endsWith(first + second));

        // The closed log creates a fresh file for the next line; only one older generation exists.
        log.write(QStringLiteral("t"), QStringLiteral("three"));
        log.flush();
        QVERIFY(contents(current).endsWith(" [t] three\n"));
        // The stamp and area are unchanged and "three" is two letters longer than "one", hence the
        // 2.
        QCOMPARE(QFileInfo(current).size(), qint64(first.size() + 2));
        QCOMPARE(QDir(root.path()).entryList(QDir::Files).size(), 2);
    }

    void linesFromManyThreadsAreWholeAndComplete()
    {
        QTemporaryDir root;
        ManualClock clock = berlinClock();
        MailLog log(root.path(), clock);
        constexpr int threads = 8;
        constexpr int perThread = 400;
        std::vector<std::unique_ptr<QThread>> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back(QThread::create([&log, t] {
                // Thread 0 writes 50 times a, thread 7 writes 99 times h. Differing letters and
                // lengths make a mixed or cut line visible.
                const QString padding(50 + t * 7, QLatin1Char('a' + t));
                for (int i = 0; i < perThread; ++i)
                    log.write(QStringLiteral("w%1").arg(t), QStringLiteral("%1 %2").arg(i).arg(padding));
            }));
            workers.back()->start();
        }
        // The threads use log by reference, so they must have ended before the final flush and
        // before log goes away.
        for (auto &worker : workers)
            QVERIFY(worker->wait(60000));
        log.flush();

        const QList<QByteArray> lines = contents(root.filePath(QStringLiteral("ostrel.log"))).split('\n');
        // Splitting after the last line break gives one more, empty element: 8 * 400 + 1 = 3201.
        QCOMPARE(lines.size(), threads * perThread + 1);
        QVERIFY(lines.back().isEmpty());
        const QRegularExpression form(QStringLiteral("^2026-01-15 13:34:56\\.789  \\[w(\\d)\\] (\\d+) ([a-h]+)$"));
        // Holds the number expected next from each thread. Lines of different threads may
        // interleave freely.
        std::vector<int> next(threads, 0);
        for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
            const auto match = form.match(QString::fromUtf8(lines[n]));
            QVERIFY2(match.hasMatch(), lines[n].constData());
            const int t = match.captured(1).toInt();
            // Each thread's lines arrive whole and in the order that thread wrote them.
            QCOMPARE(match.captured(2).toInt(), next[size_t(t)]++);
            QCOMPARE(match.captured(3), QString(50 + t * 7, QLatin1Char('a' + t)));
        }
        for (int t = 0; t < threads; ++t)
            QCOMPARE(next[size_t(t)], perThread);
    }

    void inertOrUnwritableLogDropsLines()
    {
        ManualClock clock;
        // Without a folder there is no file URL, and write() and flush() must simply return.
        MailLog inert(std::nullopt, clock);
        QVERIFY(!inert.fileURL());
        inert.write(QStringLiteral("a"), QStringLiteral("b"));
        inert.flush();

        QTemporaryDir root;
        const QString blocker = root.filePath(QStringLiteral("file"));
        // A plain file stands where the parent folder should be, so the log folder can't be
        // created. The second write checks that a failed first one leaves the log usable.
        writeFile(blocker, "not a folder");
        MailLog unwritable(blocker + QStringLiteral("/Ostrel"), clock);
        unwritable.write(QStringLiteral("a"), QStringLiteral("b"));
        unwritable.write(QStringLiteral("a"), QStringLiteral("c"));
        unwritable.flush();
        QCOMPARE(contents(blocker), QByteArray("not a folder"));
    }

    void sharedLogHonoursTheOverride()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("logs"));
        // The override is set before shared() is called here, so the log opens in the temporary
        // folder.
        MailLog::setDirectoryOverride(folder);
        MailLog &log = MailLog::shared();
        QCOMPARE(&log, &MailLog::shared());
        QCOMPARE(log.fileURL(), QUrl::fromLocalFile(folder + QStringLiteral("/ostrel.log")));
        log.write(QStringLiteral("status"), QStringLiteral("ready"));
        log.flush();
        // Just the tail is compared, because this test doesn't set the clock behind the stamp.
        QVERIFY(contents(folder + QStringLiteral("/ostrel.log")).endsWith("  [status] ready\n"));
        MailLog::setDirectoryOverride(std::nullopt);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
OSTREL_TEST_GUILESS_MAIN(MailLogTest)
#include "tst_maillog.moc"
