// The runtime pieces: clocks and cancellation, the serial executor, UUID text.
#include "TestMain.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/MessageItem.h"
#include "core/PendingEvents.h"
#include "core/SerialExecutor.h"
#include "core/Uuid.h"

#include <QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

// Runs a task to completion on the current thread's event loop.
template <class T> T wait(QCoro::Task<T> task)
{
    // waitFor spins a local event loop until the task finishes, so timers and results posted back
    // to this thread are still delivered while it blocks. It works on any thread, and the executor
    // tests call it from threads of their own.
    return QCoro::waitFor(std::move(task));
}

// Turns the way a sleep ends into a string a test can compare, with the cancellation exception
// caught here. The duration and token are copied into the coroutine frame, but the clock is held
// by reference and must outlive the task.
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

// Qt Test runs each private slot as a separate test. The class has no fields, so every test builds
// its own clock or executor and none depends on another having run.
class RuntimeTest : public QObject {
    Q_OBJECT
private slots:
    void systemSleepCompletes()
    {
        QElapsedTimer timer;
        timer.start();
        // An empty stop token has no source behind it, so this sleep can end only by running its
        // time.
        QCOMPARE(wait(sleepOutcome(Clock::system(), 20ms, {})), QStringLiteral("slept"));
        // The bound sits 5 ms under the requested 20, leaving room for a timer that fires slightly
        // early and for elapsed() counting whole milliseconds.
        QVERIFY(timer.elapsed() >= 15);
    }

    void cancelledSleepEndsEarly()
    {
        std::stop_source source;
        // Fires from the event loop that wait() spins below, so the stop request arrives while the
        // sleep is already suspended.
        QTimer::singleShot(10, [&] { source.request_stop(); });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(wait(sleepOutcome(Clock::system(), 60s, source.get_token())), QStringLiteral("cancelled"));
        QVERIFY(timer.elapsed() < 5000);
    }

    // A stop request runs its callbacks on the thread that makes it. Here that is not the thread
    // whose event loop is waiting, so the wake-up has to cross threads.
    void cancelFromAnotherThread()
    {
        std::stop_source source;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            QThread::msleep(10);
            source.request_stop();
        }));
        thread->start();
        QCOMPARE(wait(sleepOutcome(Clock::system(), 60s, source.get_token())), QStringLiteral("cancelled"));
        // Joins before the locals go: the thread's lambda uses source by reference, and a QThread
        // must not be destroyed while running.
        thread->wait();
    }

    void alreadyCancelledSleepThrowsAtOnce()
    {
        std::stop_source source;
        // The stop comes before the sleep exists, so no later signal will wake it. The sleep has
        // to notice a token that is already stopped, or it would run the full 60 s and report
        // "slept".
        source.request_stop();
        QCOMPARE(wait(sleepOutcome(Clock::system(), 60s, source.get_token())), QStringLiteral("cancelled"));
    }

    void manualClockWakesOnlyWhenAdvanced()
    {
        ManualClock clock;
        QString outcome;
        // The coroutine lambda must outlive its task: its captures live in the closure.
        auto body = [&]() -> QCoro::Task<> { outcome = co_await sleepOutcome(clock, 10s, {}); };
        // A QCoro task starts running at the call and goes on to its first suspension, so the
        // sleep is registered with the clock before anything below looks at it.
        auto task = body();
        QCoreApplication::processEvents();
        QVERIFY(outcome.isEmpty());
        QCOMPARE(clock.pendingSleeps(), 1);
        // 9 s of the 10 leaves the sleep one second short. The next advance lands exactly on 10 s,
        // which shows that reaching the deadline is enough and passing it is not needed.
        clock.advance(9s);
        QCoreApplication::processEvents();
        QVERIFY(outcome.isEmpty());
        clock.advance(1s);
        QTRY_COMPARE(outcome, QStringLiteral("slept"));
        // The request stays on record after the sleep has ended, while the pending count falls
        // back to 0.
        QCOMPARE(clock.requestedSleeps(), QList<std::chrono::milliseconds> { 10s });
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void manualClockSleepCancels()
    {
        ManualClock clock;
        TaskHandle handle;
        QString outcome;
        auto body = [&]() -> QCoro::Task<> { outcome = co_await sleepOutcome(clock, 10s, handle.renew()); };
        // Runs as far as the sleep, so renew() has already given out its token when cancel() is
        // called on the next line.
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
                // Jobs 0, 3, 6 and so on dawdle for 200 microseconds. If jobs overlapped, 1 and 2
                // could append before 0 and the order check would fail.
                QThread::usleep(i % 3 == 0 ? 200 : 0);
                QMutexLocker lock(&mutex);
                order.append(i);
                return i * 2;
            }));
        // All 50 jobs are queued before the first wait. Each task must yield the result of its own
        // job, so task 7 gives 14.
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
                // The job throws on the worker, and the exception surfaces at this co_await with
                // its type and message intact.
                co_await executor.run([] { throw MailError(QStringLiteral("The disk is full.")); });
                co_return QString();
            } catch (const MailError &e) {
                co_return e.message();
            }
        };
        QCOMPARE(wait(failing()), QStringLiteral("The disk is full."));
        // A job that threw must leave the executor able to run the next one.
        QCOMPARE(wait(executor.run([] { return 7; })), 7);
    }

    void serialWorkKeepsOneThreadAndServesCallersOnAnyThread()
    {
        SerialExecutor executor(QStringLiteral("test"));
        auto workerThread = [] { return QThread::currentThread(); };
        QThread *const worker = wait(executor.run(workerThread));
        // Idle spells and posted work do not move the jobs to another thread.
        executor.post([] {});
        executor.waitForIdle();
        QCOMPARE(wait(executor.run(workerThread)), worker);

        // A caller on a thread of its own is resumed there, not on the worker or the main thread.
        QList<QThread *> resumedOn;
        QMutex mutex;
        std::vector<std::unique_ptr<QThread>> callers;
        for (int t = 0; t < 3; ++t) {
            callers.push_back(std::unique_ptr<QThread>(QThread::create([&] {
                for (int i = 0; i < 20; ++i) {
                    auto body = [&]() -> QCoro::Task<QThread *> {
                        // The thread noted after this co_await is the one the coroutine was
                        // resumed on, which is what the test is about.
                        co_await executor.run([] { return 1; });
                        co_return QThread::currentThread();
                    };
                    QThread *const on = wait(body());
                    QMutexLocker lock(&mutex);
                    // A null entry means the caller was resumed on its own thread. Otherwise the
                    // wrong thread's pointer is kept, so three callers with 20 rounds each must
                    // leave exactly 60 nulls.
                    resumedOn.append(on == QThread::currentThread() ? nullptr : on);
                }
            })));
            callers.back()->start();
        }
        for (const auto &caller : callers)
            QVERIFY(caller->wait(30000));
        QCOMPARE(resumedOn, QList<QThread *>(60, nullptr));
    }

    void serialWorkPostedFromManyThreadsKeepsEachCallersOrder()
    {
        SerialExecutor executor(QStringLiteral("test"));
        // One list for each posting thread, with no mutex: the jobs that append run one at a time
        // on the worker, and this thread reads only after waitForIdle().
        QList<int> seen[4];
        std::vector<std::unique_ptr<QThread>> posters;
        for (int t = 0; t < 4; ++t) {
            posters.push_back(std::unique_ptr<QThread>(QThread::create([&, t] {
                // Jobs 0, 50, 100 and 150 are each preceded by one that throws, so every thread
                // posts 204 jobs, of which 200 append.
                for (int i = 0; i < 200; ++i) {
                    // Failures of posted work go nowhere and stop nothing after them.
                    if (i % 50 == 0)
                        executor.post([] { throw MailError(QStringLiteral("The disk is full.")); });
                    executor.post([&, t, i] { seen[t].append(i); });
                }
            })));
            posters.back()->start();
        }
        for (const auto &poster : posters)
            QVERIFY(poster->wait(30000));
        // Must follow the joins: only when no thread can post any more does an idle queue mean
        // that all the work is done.
        executor.waitForIdle();
        QList<int> expected;
        for (int i = 0; i < 200; ++i)
            expected.append(i);
        for (const QList<int> &one : seen)
            QCOMPARE(one, expected);
        QCOMPARE(wait(executor.run([] { return 7; })), 7);
    }

    void serialWorkDestructorRunsWhatWasHandedIn()
    {
        auto executor = std::make_unique<SerialExecutor>(QStringLiteral("test"));
        QSemaphore gate;
        int ran = 0;
        // The first job holds the queue until every other one is in it.
        executor->post([&] { gate.acquire(); });
        for (int i = 0; i < 100; ++i)
            executor->post([&] { ++ran; });
        // Has to come before the reset: the first job blocks on the gate, and a destructor waiting
        // for it would never return.
        gate.release();
        // Up to 100 jobs may still be queued here. The destructor returns only after running them,
        // so ran can be read without a lock, and gate and ran outlive every job that refers to
        // them.
        executor.reset();
        QCOMPARE(ran, 100);
    }

    void serialWorkResultOfADroppedTaskGoesNowhere()
    {
        // The caller stops waiting before the job is done: the job still runs, and its completion
        // arriving later touches nothing of the caller.
        SerialExecutor executor(QStringLiteral("test"));
        QSemaphore gate;
        bool ran = false;
        {
            // The task is destroyed at the end of this scope while its job is still held at the
            // gate, so the job cannot have finished first.
            auto task = executor.run([&] {
                gate.acquire();
                ran = true;
                return QStringLiteral("late");
            });
        }
        gate.release();
        executor.waitForIdle();
        QVERIFY(ran);
        // Gives a completion posted to this thread the chance to arrive before the executor is
        // used again.
        QCoreApplication::processEvents();
        QCOMPARE(wait(executor.run([] { return QStringLiteral("next"); })), QStringLiteral("next"));
    }

    void afterPendingEventsLetsWaitingEventsGoFirst()
    {
        // Notes the name of each event it receives.
        struct Noting : QObject {
            QStringList order;
            struct Named : QEvent {
                explicit Named(QString name)
                    : QEvent(QEvent::User)
                    , name(std::move(name))
                {
                }
                QString name;
            };
            void post(const QString &name, int priority)
            {
                // postEvent takes ownership of the event and deletes it after delivery. Higher
                // priorities go first, and equal ones keep the order of posting.
                QCoreApplication::postEvent(this, new Named(name), priority);
            }
            bool event(QEvent *event) override
            {
                // Only Named events are posted with the User type here, which is what makes the
                // cast below valid.
                if (event->type() != QEvent::User)
                    return QObject::event(event);
                order << static_cast<Named *>(event)->name;
                return true;
            }
        } noting;
        // Waiting: an event, and one at the low priority of a window's repaint. Posted while the
        // coroutine waits: another of each, the normal one going before the low ones. All of them go
        // first; then the coroutine.
        noting.post(QStringLiteral("queued"), Qt::NormalEventPriority);
        noting.post(QStringLiteral("repaint"), Qt::LowEventPriority);
        // The list is passed as a parameter, not captured: this closure is a temporary that dies
        // at the end of the statement, while parameters live on in the coroutine frame.
        auto task = [](QStringList &order) -> QCoro::Task<> {
            co_await AfterPendingEvents {};
            order << QStringLiteral("coroutine");
        }(noting.order);
        noting.post(QStringLiteral("later"), Qt::NormalEventPriority);
        noting.post(QStringLiteral("repaint again"), Qt::LowEventPriority);
        // Nothing has been delivered yet: the co_await suspends and returns here instead of
        // processing events on the spot.
        QVERIFY(noting.order.isEmpty());
        QTRY_COMPARE(noting.order,
            QStringList({ QStringLiteral("queued"), QStringLiteral("later"), QStringLiteral("repaint"),
                QStringLiteral("repaint again"), QStringLiteral("coroutine") }));
    }

    void uuidText()
    {
        const QUuid id = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        QCOMPARE(ostrel::uuidText(id), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
        // Written digit by digit: every field and both ends of the range come out as Qt writes them.
        for (const QUuid &each : { QUuid(), QUuid::fromString(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")),
                 QUuid::fromString(QStringLiteral("01234567-89ab-cdef-0f1e-2d3c4b5a6978")), QUuid::createUuid() })
            QCOMPARE(ostrel::uuidText(each), each.toString(QUuid::WithoutBraces).toUpper());
        // A message's id is the upper-case account UUID, a colon and the email's own id.
        QCOMPARE(MessageItem(id, Email(QStringLiteral("M1"))).id(),
            QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8:M1"));
        // Reading accepts either case, though writing gives only upper case.
        QCOMPARE(uuidFromText(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), std::optional<QUuid>(id));
        QCOMPARE(uuidFromText(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")), std::optional<QUuid>(id));
        // QUuid::fromString would take the braces; uuidFromText is stricter. Text it refuses, a
        // null string included, gives an empty optional and not a null QUuid.
        QVERIFY(!uuidFromText(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")));
        QVERIFY(!uuidFromText(QStringLiteral("not-a-uuid")));
        QVERIFY(!uuidFromText(QString()));
    }
};

// The test needs an event loop but no GUI. As the Q_OBJECT class is defined in a .cpp file, moc's
// output has to be included after it.
OSTREL_TEST_GUILESS_MAIN(RuntimeTest)
#include "tst_runtime.moc"
