/*
 * Turns a list of menu entries into real menu actions or into lines of text, in list order and
 * recursing into submenus both times.
 */
#include "ui/message/MessageMenuEntry.h"

#include <QtCore/QStringList>
#include <QtWidgets/QMenu>

namespace ostrel {

QList<QAction *> MessageMenuEntry::fill(QMenu &menu, const QList<MessageMenuEntry> &entries)
{
    QList<QAction *> actions;
    for (const MessageMenuEntry &entry : entries) {
        QAction *action = nullptr;
        switch (entry.kind) {
        case Kind::separator:
            action = menu.addSeparator();
            break;
        case Kind::submenu: {
            QMenu *sub = menu.addMenu(entry.title);
            fill(*sub, entry.items);
            // The submenu's own action stands for it in the result; those of its entries are not
            // returned, so positions match the given list.
            action = sub->menuAction();
            break;
        }
        case Kind::action:
            action = menu.addAction(entry.title);
            // The callback is copied into the connection, so it still works after the list of
            // entries is gone.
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

QStringList MessageMenuEntry::outline(const QList<MessageMenuEntry> &entries)
{
    QStringList lines;
    for (const MessageMenuEntry &entry : entries) {
        if (entry.hidden)
            continue;
        lines << (entry.kind == Kind::separator ? QStringLiteral("-") : entry.title);
        // Each level adds two spaces, so an entry inside two nested submenus is indented by four.
        if (entry.kind == Kind::submenu)
            for (const QString &line : outline(entry.items))
                lines << QStringLiteral("  ") + line;
    }
    return lines;
}

} // namespace ostrel
