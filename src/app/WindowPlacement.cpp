#include "app/WindowPlacement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QWidget>

#include <algorithm>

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

namespace {

QMargins marginsOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
        outer.bottom() - inner.bottom());
}

QList<QRect> availableAreas()
{
    QList<QRect> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    return areas;
}

void placeAgainst(QWidget *window, const QWidget *anchor, bool keepsOwnPlace)
{
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate();
    WindowPlacement::Request request;
    request.size = window->size();
    request.minimum = window->minimumSize();
    if (anchor) {
        request.anchor = anchor->frameGeometry();
        request.frame = marginsOf(anchor);
    }
    // A window shown before knows its own frame; one not yet shown will have the one its anchor has.
    if (const QMargins own = marginsOf(window); !own.isNull())
        request.frame = own;
    if (keepsOwnPlace && window->testAttribute(Qt::WA_Moved))
        request.own = window->geometry();
    // The geometry inside the frame: moving the frame's corner instead lands the window a title bar
    // lower or higher depending on whether its native window was made before it is mapped, which
    // made each restored compose window climb by its title bar.
    window->setGeometry(WindowPlacement::place(request, availableAreas()));
}

} // namespace

void WindowPlacement::placeWindow(QWidget *window)
{
    if (window)
        placeAgainst(window, anchorFor(window), true);
}

void WindowPlacement::placeOver(QWidget *window, const QWidget *anchor)
{
    if (window)
        placeAgainst(window, anchor, false);
}

bool WindowPlacement::liesOver(const QWidget *window, const QWidget *anchor)
{
    const QRect frame = window->frameGeometry();
    const QList<QRect> areas = availableAreas();
    const bool onScreen = areas.isEmpty()
        || std::any_of(areas.cbegin(), areas.cend(), [&](const QRect &area) { return area.contains(frame); });
    const QRect under = anchor->frameGeometry();
    const bool fits = frame.width() <= under.width() && frame.height() <= under.height();
    return onScreen && (!fits || under.contains(frame));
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
