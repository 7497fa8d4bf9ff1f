/*
 * Turns one level of menu entries into actions of a QMenu and calls itself for a submenu's
 * children, so the QMenu tree mirrors the entry tree. The result lists this level alone: a submenu
 * is represented in it by its menu action.
 */
#include "app/MenuBuilder.h"

#include "app/PlainText.h"

#include <QtWidgets/QMenu>

namespace ostrel::MenuBuilder {

QList<QAction *> fill(QMenu &menu, const QList<MenuEntry> &entries, const Image &image)
{
    QList<QAction *> actions;
    for (const MenuEntry &entry : entries) {
        const QIcon icon = image && !entry.symbol.isEmpty() ? image(entry) : QIcon();
        QAction *action = nullptr;
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            action = menu.addSeparator();
            break;
        case MenuEntry::Kind::label:
            action = menu.addAction(PlainText::forButton(entry.title));
            action->setEnabled(false);
            break;
        case MenuEntry::Kind::submenu: {
            QMenu *sub = menu.addMenu(icon, PlainText::forButton(entry.title));
            fill(*sub, entry.children, image);
            sub->setEnabled(entry.enabled);
            action = sub->menuAction();
            break;
        }
        case MenuEntry::Kind::action: {
            action = menu.addAction(icon, PlainText::forButton(entry.title));
            // An entry without a function is greyed even when it is marked enabled.
            action->setEnabled(entry.enabled && bool(entry.action));
            if (entry.destructive)
                action->setProperty("destructive", true);
            // Copied because `entry` refers into the caller's list, which may be gone by the time
            // the item is chosen.
            const std::function<void()> run = entry.action;
            QObject::connect(action, &QAction::triggered, action, [run] {
                if (run)
                    run();
            });
            break;
        }
        }
        // Hidden entries still get an action, so positions in the result match positions in
        // `entries`.
        action->setVisible(!entry.hidden);
        actions.append(action);
    }
    return actions;
}

} // namespace ostrel::MenuBuilder
