#pragma once
// Shows the menu table of MailCommands in a window's menu bar and keeps it current: when the settings
// or the opened message change, the items' titles, checkmarks, enabled states, shortcuts and actions
// are brought up to date in place. The menus and their items are made once, so the bar holds the same
// objects however many messages are opened.

#include "app/MailCommands.h"

#include <QtCore/QObject>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace ostrel {

class MailMenuBar : public QObject {
    Q_OBJECT
public:
    MailMenuBar(QMenuBar *bar, MailModel &model, Preferences &preferences, MailCommandActions actions);

    const MailCommands &commands() const { return m_commands; }
    // Brings the menus up to date with the table now.
    void rebuild();

private:
    // Makes the menus afresh (the first time, or should the table's shape ever change).
    void build(const QList<CommandMenu> &menus);
    bool hasShape(const QList<CommandMenu> &menus) const;

    QMenuBar *m_bar;
    MailCommands m_commands;
    QList<QMenu *> m_menus;
    // Per menu, per item: the shown action and what choosing it runs now.
    std::vector<std::vector<QAction *>> m_actions;
    std::vector<std::vector<std::function<void()>>> m_runs;
};

} // namespace ostrel
