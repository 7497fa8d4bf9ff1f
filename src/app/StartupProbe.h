#pragma once
// Marks of a process's start, for the start-up benchmark: when OSTREL_STARTUP_PROBE is set, lines
// "ostrel-probe <mark> <nanoseconds>" go to standard error, each on the monotonic clock, so that the
// process that launched this one can subtract the moment it launched it:
//   main         main() was reached (the dynamic loader and static initialisers are done);
//   application  the QApplication exists (install() was called);
//   first-frame  the first window was exposed and its first frame painted and handed to the display;
//   first-rows   an item view (the one named by install(), any one when no name is given) was first
//                painted with rows in it;
//   stall        the longest time, in nanoseconds, the event loop did not turn between the first frame
//                and the end.
// The variable's value says when the process ends by itself: "frame" three seconds after the first
// frame, "rows" three seconds after the first rows; any other value leaves it running.
//
// Header only, on QtWidgets alone: a bare Qt program (the benchmark's baseline) takes the same probe.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <cstdio>
#include <ctime>

namespace ostrel::StartupProbe {

inline qint64 monotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline bool enabled()
{
    static const bool on = !qgetenv("OSTREL_STARTUP_PROBE").isEmpty();
    return on;
}

inline void mark(const char *name, qint64 value)
{
    std::fprintf(stderr, "ostrel-probe %s %lld\n", name, static_cast<long long>(value));
    std::fflush(stderr);
}

// At the very start of main().
inline void markMain()
{
    if (enabled())
        mark("main", monotonicNow());
}

class Watcher final : public QObject {
public:
    static constexpr int endDelay = 3000;

    Watcher(QString rowsView, QByteArray endAfter)
        : QObject(qApp)
        , m_rowsView(std::move(rowsView))
        , m_endAfter(std::move(endAfter))
    {
        m_tick.setInterval(2);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = monotonicNow();
            m_stall = std::max(m_stall, now - m_lastTick);
            m_lastTick = now;
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Widgets paint a newly exposed window before the expose event returns, and a view's rows
        // are flushed once its paint events are through: a zero timer fires after both.
        if (!m_frame && event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow *>(watched)->isExposed()) {
            m_frame = true;
            QTimer::singleShot(0, this, [this] {
                m_lastTick = monotonicNow();
                mark("first-frame", m_lastTick);
                m_tick.start();
                if (m_endAfter == "frame")
                    end();
            });
        }
        if (!m_rows && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *view = qobject_cast<QAbstractItemView *>(watched->parent());
            if (view && view->viewport() == watched && (m_rowsView.isEmpty() || view->objectName() == m_rowsView)
                && view->model() && view->model()->rowCount(view->rootIndex()) > 0) {
                m_rows = true;
                QTimer::singleShot(0, this, [this] {
                    mark("first-rows", monotonicNow());
                    if (m_endAfter == "rows")
                        end();
                });
            }
        }
        return false;
    }

private:
    void end()
    {
        QTimer::singleShot(endDelay, this, [this] {
            mark("stall", m_stall);
            QCoreApplication::quit();
        });
    }

    QString m_rowsView;
    QByteArray m_endAfter;
    QTimer m_tick;
    qint64 m_lastTick = 0;
    qint64 m_stall = 0;
    bool m_frame = false;
    bool m_rows = false;
};

// Once the QApplication exists; `rowsView` is the object name of the view whose rows count.
inline void install(const QString &rowsView = QString())
{
    if (!enabled())
        return;
    mark("application", monotonicNow());
    qApp->installEventFilter(new Watcher(rowsView, qgetenv("OSTREL_STARTUP_PROBE")));
}

} // namespace ostrel::StartupProbe
