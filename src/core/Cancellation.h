#pragma once
// Cancellation helpers: long operations take a std::stop_token and end with CancellationError.

#include "core/MailError.h"
#include <QCoroTask>
#include <chrono>
#include <stop_token>

class QTimer;

namespace ostrel {

inline void throwIfCancelled(const std::stop_token &token)
{
    if (token.stop_requested())
        throw CancellationError();
}

// Waits on `timer` (already started) until it times out or `token` fires; the timer must live on
// the awaiting thread. Returns true when woken by the token. Building block of the clocks.
QCoro::Task<bool> waitForTimerOrStop(QTimer &timer, std::stop_token token);

// Owns the stop source of one running operation; replacing or destroying the handle cancels it.
class TaskHandle {
public:
    TaskHandle() = default;
    TaskHandle(const TaskHandle &) = delete;
    TaskHandle &operator=(const TaskHandle &) = delete;
    ~TaskHandle() { cancel(); }

    // Cancels the previous operation and returns the token of the next.
    std::stop_token renew()
    {
        cancel();
        m_source = std::stop_source();
        return m_source.get_token();
    }
    void cancel() { m_source.request_stop(); }
    std::stop_token token() const { return m_source.get_token(); }

private:
    std::stop_source m_source;
};

} // namespace ostrel
