/*
 * Follows a view from window to window: when the view is shown or reparented, install() moves the
 * event filter to its current window and records that window in the shared WindowHandle. The
 * handle must outlive the guard, which keeps a reference to it.
 */
#include "ui/compose/WindowCloseGuard.h"

#include <QtCore/QEvent>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QWidget>

namespace ostrel {

void WindowHandle::resolveAndClose()
{
    // Set before close(), which delivers its event at once: eventFilter() would otherwise ask
    // m_shouldClose again.
    isResolved = true;
    ++closeRequests;
    if (window)
        window->close();
}

void WindowHandle::hide()
{
    if (window)
        window->hide();
}

void WindowHandle::showAgain()
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

WindowCloseGuard::WindowCloseGuard(QWidget *view, WindowHandle &handle, std::function<bool()> shouldClose)
    : QObject(view)
    , m_view(view)
    , m_handle(handle)
    , m_shouldClose(std::move(shouldClose))
{
    view->installEventFilter(this);
    install();
}

WindowCloseGuard::~WindowCloseGuard()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void WindowCloseGuard::install()
{
    // A view without a parent is its own window(), so the guard waits until the view is visible.
    if (!m_view || !m_view->isVisible())
        return;
    QWidget *window = m_view->window();
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_window->installEventFilter(this);
    m_handle.window = window;
}

bool WindowCloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        install();
    if (watched == m_window && m_window && event->type() == QEvent::Close) {
        if (m_handle.isResolved || !m_shouldClose || m_shouldClose())
            return false;
        // Ignoring makes close() leave the window open; returning true keeps the event from the
        // window itself.
        event->ignore();
        return true;
    }
    return false;
}

} // namespace ostrel
