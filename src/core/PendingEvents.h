#pragma once
// Awaited in a coroutine on a thread with an event loop: goes on only once that loop has delivered
// every event already waiting, and every one posted meanwhile at the low priority of a window's
// repaint or higher. Work that can come later (the rest of a large mailbox, once its first page is in)
// so neither holds up nor competes with the drawing of what is already there.
//
// The resumption is an event for a context object that lives exactly as long as the coroutine is
// suspended: a coroutine frame destroyed meanwhile is never resumed.

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <coroutine>
#include <memory>

namespace ostrel {

class AfterPendingEvents {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    void await_resume() noexcept { m_context.reset(); }

private:
    std::unique_ptr<QObject> m_context;
};

// Long work done in turns of the event loop: each turn spends about this budget on it, then the
// coroutine awaits AfterPendingEvents and goes on with a new budget, so that no turn holds up the
// window's drawing, input or timers for long:
//     if (turn.isSpent()) { co_await AfterPendingEvents {}; turn.restart(); }
class TurnBudget {
public:
    static constexpr qint64 milliseconds = 8;

    TurnBudget() { m_started.start(); }
    bool isSpent() const { return m_started.hasExpired(milliseconds); }
    void restart() { m_started.start(); }

private:
    QElapsedTimer m_started;
};

} // namespace ostrel
