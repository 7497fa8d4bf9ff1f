#pragma once
// Stands between a compose view's window and a close request: while the draft is not settled, a close
// attempt asks the compose view, which may keep the window open and put its save prompt up. Once the
// view settles the matter (sent, saved or discarded) it closes the window itself through the handle,
// and every later request is granted without asking. The guard watches the window as an event filter,
// so everything else the window hears (moves, resizes, the close itself) still reaches whoever else
// watches it, the compose window pool among them.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <functional>

#include <QtWidgets/QWidget>

namespace ostrel {

// A compose view's hold on the window that shows it.
class WindowHandle {
public:
    // The window the guard found; none until then.
    QPointer<QWidget> window;
    // Once true, the window closes without asking. Goes back to false only when a save fails.
    bool isResolved = false;
    // Times the view asked for its window to close (with or without a window to close).
    int closeRequests = 0;

    // Settles the close and closes the window, when there is one.
    void resolveAndClose();
    // Takes the window out of sight without closing it, and brings it back in front.
    void hide();
    void showAgain();
};

class WindowCloseGuard : public QObject {
    Q_OBJECT
public:
    // Watches the window `view` is shown in, from the moment it is in one.
    WindowCloseGuard(QWidget *view, WindowHandle &handle, std::function<bool()> shouldClose);
    // Stops watching: the window closes as it would without the guard.
    ~WindowCloseGuard() override;

    void setShouldClose(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }
    bool isInstalled() const { return m_window != nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void install();

    QPointer<QWidget> m_view;
    WindowHandle &m_handle;
    std::function<bool()> m_shouldClose;
    QPointer<QWidget> m_window;
};

} // namespace ostrel
