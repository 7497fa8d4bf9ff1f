/*
 * Parks suspended coroutines in a list until a notification or their own timer hands them to
 * schedule(), which queues the resumption. By then the waiter has left the list and its timer is
 * stopped, so one wait ends one way only. The coroutine handle sits in a shared cell that the
 * queued event and the awaiter can both empty.
 */
#include "imap/AsyncCondition.h"

#include <QtCore/QTimer>
#include <algorithm>

namespace ostrel {

AsyncCondition::Awaiter::Awaiter(AsyncCondition &condition, std::optional<std::chrono::milliseconds> timeout)
    : m_condition(&condition)
    , m_timeout(timeout)
{
}

AsyncCondition::Awaiter::~Awaiter()
{
    // A frame destroyed while suspended must not be resumed by a resumption already queued.
    if (m_handle)
        *m_handle = nullptr;
    if (m_condition)
        m_condition->remove(this);
}

void AsyncCondition::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_handle = std::make_shared<std::coroutine_handle<>>(handle);
    m_condition->m_waiters.push_back(this);
    if (m_timeout) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        // Deadlines are reported to the user as time-outs: a coarse timer may fire a little early.
        m_timer->setTimerType(Qt::PreciseTimer);
        // The awaiter owns the timer, so `this` is alive whenever it fires.
        QObject::connect(m_timer.get(), &QTimer::timeout, &m_condition->m_context, [this] {
            m_timedOut = true;
            m_condition->remove(this);
            m_condition->schedule(this);
        });
        m_timer->start(std::max<std::chrono::milliseconds>(*m_timeout, std::chrono::milliseconds(0)));
    }
}

bool AsyncCondition::Awaiter::await_resume() noexcept
{
    m_timer.reset();
    return !m_timedOut;
}

AsyncCondition::~AsyncCondition()
{
    // A waiter that outlives the condition must not call remove() on it.
    for (Awaiter *awaiter : m_waiters)
        awaiter->m_condition = nullptr;
}

void AsyncCondition::remove(Awaiter *awaiter)
{
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), awaiter), m_waiters.end());
}

void AsyncCondition::schedule(Awaiter *awaiter)
{
    if (awaiter->m_timer)
        awaiter->m_timer->stop();
    QMetaObject::invokeMethod(
        &m_context,
        [handle = awaiter->m_handle] {
            if (handle && *handle) {
                // Emptied before resuming, because the coroutine may destroy its awaiter while it
                // runs.
                auto resume = *handle;
                *handle = nullptr;
                resume.resume();
            }
        },
        Qt::QueuedConnection);
}

void AsyncCondition::notifyAll()
{
    std::vector<Awaiter *> woken;
    // Swapping empties the list at once, so a waiter that suspends again waits for the next call.
    woken.swap(m_waiters);
    for (Awaiter *awaiter : woken)
        schedule(awaiter);
}

} // namespace ostrel
