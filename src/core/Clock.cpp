/*
 * Implements a real and a hand-driven time source whose sleeps share one way of waiting. Each
 * sleep() starts a timer local to its coroutine and awaits it through waitForTimerOrStop(), whose
 * result tells it whether to throw CancellationError. The real clock lets the timer run out; the
 * manual one lists it until setNow() or advance() reaches the deadline.
 */
#include "core/Clock.h"
#include "core/Cancellation.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QCoroTimer>
#include <limits>

namespace ostrel {

QCoro::Task<bool> waitForTimerOrStop(QTimer &timer, std::stop_token token)
{
    // The stop callback may run on any thread; it only posts to the timer's thread, where a
    // zero-interval restart makes the pending timeout fire at once.
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    QPointer<QTimer> guard(&timer);
    std::stop_callback onStop(token, [cancelled, guard] {
        cancelled->store(true);
        QMetaObject::invokeMethod(
            guard.data(), [guard] { if (guard) guard->start(0); }, Qt::QueuedConnection);
    });
    // A token that has already fired runs the callback inside its constructor, so the flag is set
    // here and the wait is skipped.
    if (!cancelled->load())
        co_await timer;
    co_return cancelled->load();
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QTimeZone SystemClock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration, std::stop_token token)
{
    throwIfCancelled(token);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(std::max<qint64>(0, std::min<qint64>(duration.count(), std::numeric_limits<int>::max())));
    if (co_await waitForTimerOrStop(timer, token))
        throw CancellationError();
}

ManualClock::ManualClock(QDateTime start, QTimeZone zone) : m_now(start.toUTC()), m_zone(std::move(zone)) {}

ManualClock::~ManualClock() = default;

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration, std::stop_token token)
{
    throwIfCancelled(token);
    // Recorded after the check above, so a sleep refused at once leaves no entry.
    m_requested.append(duration);
    QTimer timer;
    timer.setSingleShot(true);
    // Never fires on its own: advance() restarts it with a zero interval once the deadline passes.
    timer.start(std::numeric_limits<int>::max());
    m_sleepers.append({m_now.addMSecs(duration.count()), &timer});
    if (duration.count() <= 0)
        wakeDue();
    const bool cancelled = co_await waitForTimerOrStop(timer, token);
    // Comes before the throw, so a cancelled sleep leaves no pointer to its local timer either.
    m_sleepers.removeIf([&](const Sleeper &s) { return s.timer == &timer; });
    if (cancelled)
        throw CancellationError();
}

void ManualClock::setNow(const QDateTime &now)
{
    m_now = now.toUTC();
    wakeDue();
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    setNow(m_now.addMSecs(by.count()));
}

void ManualClock::wakeDue()
{
    // Restarting a timer resumes nobody yet: sleepers remove themselves later, from the event
    // loop, so the list stays unchanged during this loop.
    for (const Sleeper &s : m_sleepers)
        if (s.deadline <= m_now)
            s.timer->start(0);
}

} // namespace ostrel
