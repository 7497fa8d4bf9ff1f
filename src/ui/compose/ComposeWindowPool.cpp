/*
 * Keeps one hidden compose window and its minder in a slot, and moves the minder to m_live when a
 * draft is presented. Both present and the closing of a window lead back to prepare, which does
 * nothing while the slot is full. The minder of a presented window writes its geometry to the
 * preferences, where present finds it for the next window. Model and preferences are held by
 * QPointer, so refilling stops once either is gone.
 */
#include "ui/compose/ComposeWindowPool.h"

#include "app/FirstFrame.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/compose/ComposeWindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QMoveEvent>

namespace ostrel {

// Watches one pooled window: its frame once it is presented, and its close.
class ComposeWindowPool::WindowMinder : public QObject {
public:
    WindowMinder(ComposeWindowPool &pool, QWidget *window)
        : QObject(window)
        , m_pool(&pool)
        , m_window(window)
    {
        window->installEventFilter(this);
    }
    // Off until present has placed the window, so that moving it to the stored frame while hidden
    // is not itself recorded.
    bool recordsFrame = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (recordsFrame && m_pool && m_window->isVisible())
                m_pool->recordFrame(m_window->geometry());
            break;
        case QEvent::Close:
            // The close guard, which watches the window after this, has let the close through.
            if (recordsFrame && m_pool)
                m_pool->recordFrame(m_window->geometry());
            if (m_pool)
                m_pool->closed(this);
            break;
        default:
            break;
        }
        // The filter only watches: returning false lets the window handle the event as usual.
        return false;
    }

private:
    // A presented window can outlive the pool, so the link back is checked before each use. The
    // plain window pointer needs no such check, as the minder is a child of that window.
    QPointer<ComposeWindowPool> m_pool;
    QWidget *m_window;
};

ComposeWindowPool &ComposeWindowPool::shared()
{
    static ComposeWindowPool *pool = new ComposeWindowPool(qApp);
    return *pool;
}

ComposeWindowPool::ComposeWindowPool(QObject *parent)
    : QObject(parent)
{
}

ComposeWindowPool::~ComposeWindowPool()
{
    // Only the waiting window is the pool's to delete; presented ones delete themselves when they
    // close.
    delete m_window.data();
}

QString ComposeWindowPool::frameText(const QRect &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> ComposeWindowPool::frame(const QString &text)
{
    // Just the numbers are picked out and rounded, whatever stands between them: "{{10, 20},
    // {680.5, 560}}" gives 10, 20, 681 and 560. Any other count than four, or a width or height of
    // zero or less, yields no frame.
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<int> values;
    for (QRegularExpressionMatchIterator it = number.globalMatch(text); it.hasNext();)
        values << int(std::lround(it.next().captured().toDouble()));
    if (values.size() != 4 || values.at(2) <= 0 || values.at(3) <= 0)
        return std::nullopt;
    return QRect(values.at(0), values.at(1), values.at(2), values.at(3));
}

void ComposeWindowPool::recordFrame(const QRect &frame)
{
    if (m_preferences)
        m_preferences->setComposeWindowFrame(frameText(frame));
}

void ComposeWindowPool::closed(WindowMinder *minder)
{
    // The minder is taken off the list but not deleted: it is still inside its own event filter
    // and goes with its window.
    m_live.removeAll(minder);
    if (m_model && m_preferences)
        prepare(*m_model, *m_preferences);
}

void ComposeWindowPool::prepareAfter(QWidget *window, MailModel &model, Preferences &preferences)
{
    m_model = &model;
    m_preferences = &preferences;
    if (m_window)
        return;
    // Whichever prepare runs first clears this, so the callback below does nothing if a draft
    // presented early has already caused the window to be made.
    m_deferred = true;
    QPointer<ComposeWindowPool> self(this);
    FirstFrame::afterSettling(window, [self] {
        if (self && self->m_deferred && self->m_model && self->m_preferences)
            self->prepare(*self->m_model, *self->m_preferences);
    });
}

void ComposeWindowPool::prepare(MailModel &model, Preferences &preferences)
{
    m_model = &model;
    m_preferences = &preferences;
    m_deferred = false;
    if (m_window)
        return;
    auto *window = new ComposeWindow(model, preferences);
    window->setObjectName(QStringLiteral("composePooled"));
    window->resize(680, 560);
    m_minder = new WindowMinder(*this, window);
    // The native window is made now, so that presenting only fills and shows it.
    window->winId();
    m_window = window;
}

ComposeWindow *ComposeWindowPool::preparedWindow() const
{
    return m_window;
}

bool ComposeWindowPool::present(const ComposeDraft &draft)
{
    if (!m_window && m_deferred && m_model && m_preferences)
        prepare(*m_model, *m_preferences);
    if (!m_window || !m_minder)
        return false;
    // Kept in locals because the slot is emptied further down, while the window is still being put
    // to use.
    ComposeWindow *window = m_window;
    WindowMinder *minder = m_minder;
    QPointer<ComposeWindow> guarded(window);
    window->showDraft(draft, [guarded] {
        if (guarded)
            guarded->close();
    });
    // The saved frame is the geometry inside the window manager's frame, as it was recorded. Without
    // one the window opens where every new window does, over the main window; either way it is moved
    // wholly onto a screen as it shows (WindowPlacement).
    const std::optional<QRect> stored = m_preferences ? frame(m_preferences->composeWindowFrame()) : std::nullopt;
    if (stored)
        window->setGeometry(*stored);
    minder->recordsFrame = true;
    m_live.append(minder);
    window->show();
    window->raise();
    window->activateWindow();
    m_window.clear();
    m_minder = nullptr;
    QPointer<ComposeWindowPool> self(this);
    // The next window is built on a later turn of the event loop, after present has returned, so
    // its cost does not hold up the one just shown. If a closing window refills the slot first,
    // this call finds it full and returns.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_model && self->m_preferences)
            self->prepare(*self->m_model, *self->m_preferences);
    });
    return true;
}

} // namespace ostrel
