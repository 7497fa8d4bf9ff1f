/*
 * Turns a tree of menu entries into Qt menu actions, or into plain text lines that show its
 * structure. Both walk the tree recursively, one call for each submenu.
 */
#include "ui/message/MenuEntry.h"

#include <QtCore/QStringList>
#include <QtWidgets/QMenu>

namespace ostrel {

// The result has one action per entry in the same order, hidden ones included; a submenu is
// represented by its own menu action, and the actions inside it are not returned.
QList<QAction *> MenuEntry::fill(QMenu &menu, const QList<MenuEntry> &entries)
{
    QList<QAction *> actions;
    for (const MenuEntry &entry : entries) {
        QAction *action = nullptr;
        switch (entry.kind) {
        case Kind::separator:
            action = menu.addSeparator();
            break;
        case Kind::submenu: {
            QMenu *sub = menu.addMenu(entry.title);
            fill(*sub, entry.items);
            action = sub->menuAction();
            break;
        }
        case Kind::action:
            action = menu.addAction(entry.title);
            // The function is copied into the connection, so the entries need not outlive the
            // menu.
            if (entry.run)
                QObject::connect(action, &QAction::triggered, action, [run = entry.run] { run(); });
            break;
        }
        action->setEnabled(entry.enabled);
        action->setVisible(!entry.hidden);
        actions.append(action);
    }
    return actions;
}

// Disabled entries are listed, hidden ones are left out with all they contain. Each level adds two
// spaces, so a line two submenus deep is indented by four.
QStringList MenuEntry::outline(const QList<MenuEntry> &entries)
{
    QStringList lines;
    for (const MenuEntry &entry : entries) {
        if (entry.hidden)
            continue;
        lines << (entry.kind == Kind::separator ? QStringLiteral("-") : entry.title);
        if (entry.kind == Kind::submenu)
            for (const QString &line : outline(entry.items))
                lines << QStringLiteral("  ") + line;
    }
    return lines;
}

} // namespace ostrel
