#pragma once
// Widgets taken away while they may still be running: a row's remove button in the middle of its own
// clicked signal, a chip whose menu is still closing, a tab whose button asked for another tab. Each one
// leaves its layout, the screen and its parent at once and is deleted once control is back in the
// event loop.

class QLayout;
class QWidget;

namespace ostrel::LaterDeletion {

void remove(QWidget *widget);
// Every widget of the layout, of the layouts in it too; the layout is left empty.
void clear(QLayout *layout);

} // namespace ostrel::LaterDeletion
