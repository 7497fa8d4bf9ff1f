#pragma once
// Where the program's windows open. A window manager with no placement of its own (or none at all)
// opens every new window at a corner of the screen, and one larger than the screen runs off its
// bottom. Each window and dialog is therefore placed once, just before it first shows: inside the
// available area of a screen (its size cut to that area where its minimum allows), centred on the
// window it belongs to (the main window) when it has no place of its own, and a place of its own
// that lies off every screen is brought back onto one.

#include <QtCore/QList>
#include <QtCore/QMargins>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <optional>

class QWidget;

namespace ostrel {

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    struct Request {
        QSize size; // the window's own size, without its frame
        QSize minimum; // the smallest size it allows
        QMargins frame; // the frame the window manager adds around it (title bar, borders)
        std::optional<QRect> own; // a place the window was given (a saved frame), without its frame
        std::optional<QRect> anchor; // the frame of the window it belongs to, when that is shown
    };

    // The window's geometry (without its frame): on the screen of its own place when that shows on
    // one, else on the screen of the anchor, else on the first screen (the primary one); centred on
    // the anchor, or on that screen, when it has no place of its own; then moved, and cut down to its
    // minimum, until its frame lies inside the screen's available area, its top-left corner (the
    // title bar) first when even the minimum does not fit.
    static QRect place(const Request &request, const QList<QRect> &availableAreas);

    // Places `window` now as it would be on its first showing.
    static void placeWindow(QWidget *window);
    // Places `window` centred on `anchor` (a sheet on its window), whatever place it had, inside a screen.
    static void placeOver(QWidget *window, const QWidget *anchor);
    // Whether the frame of `window` lies wholly inside a screen's available area and inside the frame of
    // `anchor` (where it fits in it), as far as the program knows the two frames.
    static bool liesOver(const QWidget *window, const QWidget *anchor);

    // Watches the application's windows and places each just before its first showing.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowPlacement(QObject *parent);
};

} // namespace ostrel
