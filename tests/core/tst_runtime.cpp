// The runtime pieces: clocks and cancellation, the serial executor, UUID text.
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/SerialExecutor.h"
#include "core/Uuid.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtTest/QtTest>
#include <QCoroTask>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

// Runs a task to completion on the current thread's event loop.
template <class T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

QCoro::Task<QString> sleepOutcome(Clock &clock, std::chrono::milliseconds d, std::stop_token token)
{
    try {
        co_await clock.sleep(d, token);
        co_return QStringLiteral("slept");
    } catch (const CancellationError &) {
        co_return QStringLiteral("cancelled");
    }
}

} // namespace

class RuntimeTest : public QObject {
    Q_OBJECT
private slots:
    void systemSleepCompletes()
    {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(wait(sleepOutcome(Clock::system(), 20ms, {})), QStringLiteral("slept"));
        QVERIFY(timer.elapsed() >= 15);
    }

    void cancelledSleepEndsEarly()
    {
        std::stop_source source;
        QTimer::singleShot(10, [&] { source.request_stop(); });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(wait(sleepOutcome(Clock::system(), 60s, source.get_token())), QStringLiteral("cancelled"));
        QVERIFY(timer.elapsed() < 5000);
    }

    void cancelFromAnotherThread()
    {
        std::stop_source source;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            QThread::msleep(10);
            source.request_stop();
        }));
        thread->start();
        QCOMPARE(wait(sleepOutcome(Clock::system(), 60s, source.get_token())), QStringLiteral("cancelled"));
        thread->wait();
    }

    void alreadyCancelledSleepThrowsAtOnce()
    {
        std::stop_source source;
        source.request_stop();
        QCOMPARE(wait(sleepOutcome(Clock::system(), 60s, source.get_token())), QStringLiteral("cancelled"));
    }

    void manualClockWakesOnlyWhenAdvanced()
    {
        ManualClock clock;
        QString outcome;
        // The coroutine lambda must outlive its task: its captures live in the closure.
        auto body = [&]() -> QCoro::Task<> { outcome = co_await sleepOutcome(clock, 10s, {}); };
        auto task = body();
        QCoreApplication::processEvents();
        QVERIFY(outcome.isEmpty());
        QCOMPARE(clock.pendingSleeps(), 1);
        clock.advance(9s);
        QCoreApplication::processEvents();
        QVERIFY(outcome.isEmpty());
        clock.advance(1s);
        QTRY_COMPARE(outcome, QStringLiteral("slept"));
        QCOMPARE(clock.requestedSleeps(), QList<std::chrono::milliseconds>{10s});
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void manualClockSleepCancels()
    {
        ManualClock clock;
        TaskHandle handle;
        QString outcome;
        auto body = [&]() -> QCoro::Task<> { outcome = co_await sleepOutcome(clock, 10s, handle.renew()); };
        auto task = body();
        handle.cancel();
        QTRY_COMPARE(outcome, QStringLiteral("cancelled"));
    }

    void serialWorkRunsInOrderOffTheCallerThread()
    {
        SerialExecutor executor(QStringLiteral("test"));
        QList<int> order;
        QMutex mutex;
        QThread *caller = QThread::currentThread();
        std::vector<QCoro::Task<int>> tasks;
        for (int i = 0; i < 50; ++i)
            tasks.push_back(executor.run([&, i] {
                QThread::usleep(i % 3 == 0 ? 200 : 0);
                QMutexLocker lock(&mutex);
                order.append(i);
                return i * 2;
            }));
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(wait(std::move(tasks[i])), i * 2);
            QCOMPARE(QThread::currentThread(), caller);
        }
        QList<int> expected;
        for (int i = 0; i < 50; ++i)
            expected.append(i);
        QCOMPARE(order, expected);
        const bool onWorker = wait(executor.run([caller] { return QThread::currentThread() != caller; }));
        QVERIFY(onWorker);
    }

    void serialWorkPassesExceptionsOn()
    {
        SerialExecutor executor(QStringLiteral("test"));
        auto failing = [&]() -> QCoro::Task<QString> {
            try {
                co_await executor.run([] { throw MailError(QStringLiteral("The disk is full.")); });
                co_return QString();
            } catch (const MailError &e) {
                co_return e.message();
            }
        };
        QCOMPARE(wait(failing()), QStringLiteral("The disk is full."));
        QCOMPARE(wait(executor.run([] { return 7; })), 7);
    }

    void uuidText()
    {
        const QUuid id = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        QCOMPARE(ostrel::uuidText(id), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
        QCOMPARE(uuidFromText(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), std::optional<QUuid>(id));
        QCOMPARE(uuidFromText(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")), std::optional<QUuid>(id));
        QVERIFY(!uuidFromText(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")));
        QVERIFY(!uuidFromText(QStringLiteral("not-a-uuid")));
        QVERIFY(!uuidFromText(QString()));
    }
};

QTEST_GUILESS_MAIN(RuntimeTest)
#include "tst_runtime.moc"
