#include "app/FirstFrame.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace ostrel::FirstFrame {

namespace {

constexpr int unexposedLimit = 5000;

class Hook final : public QObject {
public:
    Hook(QWidget *window, std::function<void()> work)
        : QObject(window)
        , m_window(window)
        , m_work(std::move(work))
    {
        QTimer::singleShot(unexposedLimit, this, [this] { run(); });
        if (QWindow *handle = window->windowHandle(); handle && handle->isExposed()) {
            QTimer::singleShot(0, this, [this] { run(); });
            return;
        }
        window->installEventFilter(this);
        watchHandle();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show)
            watchHandle();
        // A widget window paints itself before its expose event returns: a zero timer fires once the
        // frame is out.
        if (watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed() && !m_queued) {
            m_queued = true;
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void watchHandle()
    {
        QWindow *handle = m_window->windowHandle();
        if (!handle || handle == m_handle)
            return;
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        m_handle->installEventFilter(this);
    }

    void run()
    {
        if (!m_work)
            return;
        std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_window->removeEventFilter(this);
        deleteLater();
        work();
    }

    QWidget *m_window;
    QPointer<QWindow> m_handle;
    std::function<void()> m_work;
    bool m_queued = false;
};

} // namespace

void after(QWidget *window, std::function<void()> work)
{
    new Hook(window, std::move(work));
}

namespace {

// Work that has settled runs one piece a turn of the event loop, in the order it came: pieces due at
// the same moment (the web engine's start, the compose page, the pooled compose window) would
// otherwise hold up one and the same turn.
struct Settled {
    QPointer<QWidget> window;
    std::function<void()> work;
};

QList<Settled> &settledQueue()
{
    static QList<Settled> queue;
    return queue;
}

void runNextSettled()
{
    QList<Settled> &queue = settledQueue();
    if (queue.isEmpty())
        return;
    const Settled next = queue.takeFirst();
    if (!queue.isEmpty())
        QTimer::singleShot(0, qApp, runNextSettled);
    if (next.window)
        next.work();
}

} // namespace

void afterSettling(QWidget *window, std::function<void()> work)
{
    QPointer<QWidget> guarded(window);
    after(window, [guarded, work = std::move(work)]() mutable {
        QTimer::singleShot(settlingTime, guarded, [guarded, work = std::move(work)]() mutable {
            QList<Settled> &queue = settledQueue();
            queue.append(Settled { guarded, std::move(work) });
            if (queue.size() == 1)
                QTimer::singleShot(0, qApp, runNextSettled);
        });
    });
}

} // namespace ostrel::FirstFrame
