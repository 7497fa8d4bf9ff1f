#include "core/PendingEvents.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

namespace ostrel {

namespace {

const QEvent::Type resumeType = QEvent::Type(QEvent::registerEventType());

class Resumer : public QObject {
public:
    explicit Resumer(std::coroutine_handle<> waiter)
        : m_waiter(waiter)
    {
    }

    bool event(QEvent *event) override
    {
        if (event->type() != resumeType)
            return QObject::event(event);
        // The coroutine deletes this object as it goes on: nothing of it is touched afterwards.
        const std::coroutine_handle<> waiter = m_waiter;
        waiter.resume();
        return true;
    }

private:
    std::coroutine_handle<> m_waiter;
};

} // namespace

void AfterPendingEvents::await_suspend(std::coroutine_handle<> waiter)
{
    m_context = std::make_unique<Resumer>(waiter);
    // Below the low priority of a window's update request, which Qt gives every repaint it has queued.
    QCoreApplication::postEvent(m_context.get(), new QEvent(resumeType), Qt::LowEventPriority - 1);
}

} // namespace ostrel
