#pragma once
// Shows the menu table of MailCommands in a window's menu bar and keeps it current: rebuilt when the
// settings or the opened message change, so checkmarks, the enabled state of "Raw Source" and the
// shortcuts always follow the table.

#include "app/MailCommands.h"

#include <QtCore/QObject>

class QMenuBar;

namespace ostrel {

class MailMenuBar : public QObject {
    Q_OBJECT
public:
    MailMenuBar(QMenuBar *bar, MailModel &model, Preferences &preferences, MailCommandActions actions);

    const MailCommands &commands() const { return m_commands; }
    // Rebuilds the menus from the table now.
    void rebuild();

private:
    QMenuBar *m_bar;
    MailCommands m_commands;
};

} // namespace ostrel
