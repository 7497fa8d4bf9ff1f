#include "core/SerialExecutor.h"

#include <QtCore/QMetaObject>
#include <pthread.h>

namespace ostrel {

SerialExecutor::SerialExecutor(const QString &name)
{
    // The kernel keeps 15 bytes of a thread's name; enough to tell the workers apart in a debugger.
    const QByteArray threadName = name.toUtf8().left(15);
    // One thread for the executor's whole life, so per-thread state (an SQLite connection) stays put.
    m_thread = std::thread([this, threadName] {
        pthread_setname_np(pthread_self(), threadName.constData());
        work();
    });
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The worker empties the queue before it stops.
    m_thread.join();
}

void SerialExecutor::enqueue(std::unique_ptr<AnyJob> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialExecutor::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
        if (m_jobs.empty())
            return;
        std::unique_ptr<AnyJob> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        (*job)();
        // The job's captures go on this thread too, before the next job starts.
        job.reset();
        lock.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

void SerialExecutor::waitForIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void SerialExecutor::Completion::finish() noexcept
{
    std::lock_guard lock(m_mutex);
    m_done = true;
    if (m_context) {
        const std::coroutine_handle<> waiter = m_waiter;
        QMetaObject::invokeMethod(
            m_context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

bool SerialExecutor::Completion::suspend(std::coroutine_handle<> waiter)
{
    auto context = std::make_unique<QObject>();
    std::lock_guard lock(m_mutex);
    if (m_done)
        return false;
    m_waiter = waiter;
    m_context = context.get();
    m_ownedContext = std::move(context);
    return true;
}

void SerialExecutor::Completion::release() noexcept
{
    {
        std::lock_guard lock(m_mutex);
        m_context = nullptr;
    }
    // Called from the context's own event when resuming: deleting the receiver there is what Qt's
    // deferred deletion does, and it drops any other event still queued for it.
    m_ownedContext.reset();
}

} // namespace ostrel
