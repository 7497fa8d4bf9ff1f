#pragma once
// Awaited in a coroutine on a thread with an event loop: goes on only once that loop has delivered
// every event already waiting, and every one posted meanwhile at the low priority of a window's
// repaint or higher. Work that can come later (the rest of a large mailbox, once its first page is in)
// so neither holds up nor competes with the drawing of what is already there.
//
// The resumption is an event for a context object that lives exactly as long as the coroutine is
// suspended: a coroutine frame destroyed meanwhile is never resumed.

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

} // namespace ostrel
