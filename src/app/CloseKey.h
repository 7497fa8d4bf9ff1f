#pragma once
// Ctrl+W closes the window it is typed in, as in the desktop's other programs. It is the window's own
// close, the same as its title bar's close button: a compose window asks its question first, a main
// window closes while the program goes on running, any other window simply closes.

#include <QtGui/QKeySequence>

class QWidget;

namespace ostrel::CloseKey {

inline const QKeySequence key { Qt::CTRL | Qt::Key_W };

// Gives the window the key while it is the active window; a second call changes nothing.
void install(QWidget *window);

} // namespace ostrel::CloseKey
