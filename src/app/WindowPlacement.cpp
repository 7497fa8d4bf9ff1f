#include "app/WindowPlacement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QWidget>

namespace ostrel {

namespace {

const char *placedProperty = "ostrelPlaced";

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// The screen the rectangle shows on most; -1 when it shows on none.
int screenShowing(const QRect &rect, const QList<QRect> &areas)
{
    int best = -1;
    qint64 most = 0;
    for (int i = 0; i < areas.size(); ++i) {
        if (const qint64 shown = overlap(rect, areas.at(i)); shown > most) {
            most = shown;
            best = i;
        }
    }
    return best;
}

// The shown window a new one belongs to: its parent's window, else the active one, else a main window.
const QWidget *anchorFor(const QWidget *window)
{
    if (const QWidget *parent = window->parentWidget(); parent && parent->window()->isVisible())
        return parent->window();
    if (const QWidget *active = QApplication::activeWindow(); active && active != window && active->isVisible())
        return active;
    for (const QWidget *top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible() && qobject_cast<const QMainWindow *>(top))
            return top;
    return nullptr;
}

} // namespace

QRect WindowPlacement::place(const Request &request, const QList<QRect> &availableAreas)
{
    const QSize wanted = request.own ? request.own->size() : request.size;
    if (availableAreas.isEmpty())
        return request.own.value_or(QRect(QPoint(0, 0), wanted));
    int screen = request.own ? screenShowing(request.own->marginsAdded(request.frame), availableAreas) : -1;
    const bool keepsOwn = screen >= 0;
    if (screen < 0 && request.anchor) {
        for (int i = 0; i < availableAreas.size() && screen < 0; ++i)
            if (availableAreas.at(i).contains(request.anchor->center()))
                screen = i;
        if (screen < 0)
            screen = screenShowing(*request.anchor, availableAreas);
    }
    const QRect area = availableAreas.at(std::max(screen, 0));

    // The size the area leaves for the window inside its frame, never below the window's minimum.
    const int roomWidth = area.width() - request.frame.left() - request.frame.right();
    const int roomHeight = area.height() - request.frame.top() - request.frame.bottom();
    const QSize size(std::max(std::min(wanted.width(), roomWidth), request.minimum.width()),
        std::max(std::min(wanted.height(), roomHeight), request.minimum.height()));

    QRect frame = QRect(QPoint(0, 0), size).marginsAdded(request.frame);
    if (keepsOwn)
        frame.moveTopLeft(request.own->marginsAdded(request.frame).topLeft());
    else
        frame.moveCenter(request.anchor && screen >= 0 ? request.anchor->center() : area.center());
    // Into the area; the top-left corner last, so that the title bar stays reachable in any case.
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame.marginsRemoved(request.frame);
}

void WindowPlacement::placeWindow(QWidget *window)
{
    if (!window)
        return;
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate();
    Request request;
    request.size = window->size();
    request.minimum = window->minimumSize();
    const QWidget *anchor = anchorFor(window);
    if (anchor) {
        request.anchor = anchor->frameGeometry();
        // A window not yet shown has no frame: it will have the one its anchor has.
        const QRect outer = anchor->frameGeometry(), inner = anchor->geometry();
        request.frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom());
    }
    if (window->testAttribute(Qt::WA_Moved))
        request.own = window->geometry();
    QList<QRect> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    const QRect placed = place(request, areas);
    window->resize(placed.size());
    // A window's position is that of its frame.
    window->move(placed.topLeft() - QPoint(request.frame.left(), request.frame.top()));
}

WindowPlacement::WindowPlacement(QObject *parent)
    : QObject(parent)
{
}

void WindowPlacement::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || application->findChild<WindowPlacement *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new WindowPlacement(application));
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // The show event comes before the window is mapped, after its size is settled.
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow() || window->property(placedProperty).toBool()
        || window->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    window->setProperty(placedProperty, true);
    placeWindow(window);
    return false;
}

} // namespace ostrel
