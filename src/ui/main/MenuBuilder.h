#pragma once
// Turns menu entries into a QMenu: images from the icon theme (drawn in their colour when one is
// given), disabled entries greyed, labels as lines that cannot be chosen.

#include "ui/main/MenuEntry.h"

class QMenu;

namespace ostrel::MenuBuilder {

// Appends the entries to `menu`; the actions belong to the menu.
void fill(QMenu &menu, const QList<MenuEntry> &entries);

} // namespace ostrel::MenuBuilder
