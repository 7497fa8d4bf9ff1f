#pragma once
// A wake-up point for coroutines on one thread: a waiter suspends until notifyAll() or its own time
// limit and always resumes from the event loop, never inside the stack of whoever notified. Waiters
// re-check their own condition after every wake-up, so a notification is never "lost".

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

class AsyncCondition {
public:
    class Awaiter {
    public:
        Awaiter(AsyncCondition &condition, std::optional<std::chrono::milliseconds> timeout);
        // Moved only before it suspends (the compiler may move the temporary into the frame).
        Awaiter(Awaiter &&other) noexcept
            : m_condition(other.m_condition)
            , m_timeout(other.m_timeout)
        {
            other.m_condition = nullptr;
        }
        Awaiter &operator=(const Awaiter &) = delete;
        ~Awaiter();

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        // False when the time limit struck before any notification.
        bool await_resume() noexcept;

    private:
        friend class AsyncCondition;
        AsyncCondition *m_condition;
        std::optional<std::chrono::milliseconds> m_timeout;
        std::shared_ptr<std::coroutine_handle<>> m_handle;
        std::unique_ptr<QTimer> m_timer;
        bool m_timedOut = false;
    };

    AsyncCondition() = default;
    AsyncCondition(const AsyncCondition &) = delete;
    AsyncCondition &operator=(const AsyncCondition &) = delete;
    ~AsyncCondition();

    // Suspends until the next notifyAll(), or until `timeout` passes (none: no limit).
    Awaiter wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) { return Awaiter(*this, timeout); }
    // Schedules every current waiter to resume.
    void notifyAll();
    int waiting() const { return int(m_waiters.size()); }

private:
    void remove(Awaiter *awaiter);
    void schedule(Awaiter *awaiter);

    std::vector<Awaiter *> m_waiters;
    QObject m_context; // queued resumptions die with the condition
};

// Counts one waiter of a kind for as long as it waits, however its wait ends. Others hold back while
// any of that kind waits; so when the last one goes without its turn (`busy` is false), they are woken.
class CountedWaiter {
public:
    CountedWaiter(int &count, const bool &busy, AsyncCondition &condition)
        : m_count(count)
        , m_busy(busy)
        , m_condition(condition)
    {
        ++m_count;
    }
    ~CountedWaiter()
    {
        if (--m_count == 0 && !m_busy)
            m_condition.notifyAll();
    }
    CountedWaiter(const CountedWaiter &) = delete;
    CountedWaiter &operator=(const CountedWaiter &) = delete;

private:
    int &m_count;
    const bool &m_busy;
    AsyncCondition &m_condition;
};

} // namespace ostrel
