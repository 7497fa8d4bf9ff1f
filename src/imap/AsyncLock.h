#pragma once
// One-at-a-time turns for coroutines on one thread: a protocol client takes a turn for each operation,
// so that two callers never interleave their commands on one link. The turn ends when its guard goes.

#include "imap/AsyncCondition.h"

#include <QCoroTask>
#include <utility>

namespace ostrel {

class AsyncLock {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard &&other) noexcept
            : m_lock(std::exchange(other.m_lock, nullptr))
        {
        }
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                release();
                m_lock = std::exchange(other.m_lock, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }

    private:
        friend class AsyncLock;
        explicit Guard(AsyncLock *lock)
            : m_lock(lock)
        {
        }
        void release()
        {
            if (m_lock)
                std::exchange(m_lock, nullptr)->unlock();
        }
        AsyncLock *m_lock = nullptr;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    // Waits until no other turn is running; the lock must outlive the guard.
    QCoro::Task<Guard> lock()
    {
        while (m_locked)
            co_await m_freed.wait();
        m_locked = true;
        co_return Guard(this);
    }
    bool isLocked() const { return m_locked; }

private:
    void unlock()
    {
        m_locked = false;
        m_freed.notifyAll();
    }

    bool m_locked = false;
    AsyncCondition m_freed;
};

} // namespace ostrel
