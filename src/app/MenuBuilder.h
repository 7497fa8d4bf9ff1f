#pragma once
// Turns menu entries into a QMenu: disabled entries greyed, hidden ones kept but not shown, labels as
// lines that cannot be chosen, images from the caller (views that draw symbols in their own colours).
// Titles show as written (they name mailboxes, accounts and people): a "&" marks no shortcut key.

#include "app/MenuEntry.h"

#include <QtGui/QIcon>

class QAction;
class QMenu;

namespace ostrel::MenuBuilder {

// The image of an entry; an empty function gives no entry an image.
using Image = std::function<QIcon(const MenuEntry &)>;

// Appends the entries to `menu`; the actions belong to the menu. Returns one action per entry of
// this level, separators included, in order.
QList<QAction *> fill(QMenu &menu, const QList<MenuEntry> &entries, const Image &image = {});

} // namespace ostrel::MenuBuilder
