#pragma once
// Work that a window's first frame does not need waits until that frame is on screen: the window is
// exposed, painted and handed to the display, then the work runs on the next turn of the event loop.
// A window that is not exposed within a few seconds (started minimised, or on another desktop) gets
// the work then all the same.

#include <functional>

class QWidget;

namespace ostrel::FirstFrame {

// Runs `work` once after the first frame of `window` (shown or yet to be shown); never once the
// window is gone. When the window is on screen already, on the next turn of the event loop.
void after(QWidget *window, std::function<void()> work);

// The same a little later (a second after the first frame): for work done ahead of need (pages loaded
// before the user asks for them), which would otherwise hold up what the window fills in right after
// its first frame (the cached rows of the message list). Such pieces run one a turn of the event loop,
// in the order they were handed in.
void afterSettling(QWidget *window, std::function<void()> work);
inline constexpr int settlingTime = 1000;

} // namespace ostrel::FirstFrame
