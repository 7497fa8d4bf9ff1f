#pragma once
// The menu bar as its table lists it (title, keys, enabled state, checkmark per row, in the form
// MailCommands::dump writes), and the same lines read from a menu bar on screen.

#include "app/MailCommands.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace ostrel::test {

// Every command with the default settings: all enabled, Raw Source only while a message is open.
inline QString menuTable(bool messageOpen)
{
    return QStringLiteral(R"(Ostrel > Settings… | Ctrl+, | enabled
Ostrel > Contacts… | Ctrl+Alt+2 | enabled
Ostrel > Calendar… | Ctrl+Alt+3 | enabled
Ostrel > ---
Ostrel > Quit Ostrel | Ctrl+Q | enabled
File > New Message | Ctrl+N | enabled
View > Hide Sidebar | Meta+Ctrl+S | enabled
View > ---
View > Show Contact Photos |  | enabled | on
View > Always Load Remote Content |  | enabled | off
View > Warn About Missing Attachments |  | enabled | on
Message > Reply | Ctrl+R | enabled
Message > Reply All | Ctrl+Shift+R | enabled
Message > Forward | Ctrl+Shift+F | enabled
Message > ---
Message > Mark as Unread | Ctrl+Shift+U | enabled
Message > Flag | Ctrl+Shift+L | enabled
Message > ---
Message > Archive | Meta+Ctrl+A | enabled
Message > Not Junk |  | enabled
Message > Move to Junk | Ctrl+Shift+J | enabled
Message > Delete | Ctrl+Backspace | enabled
Message > ---
Message > Show All Headers | Ctrl+Shift+H | enabled | off
Message > Raw Source | Ctrl+Alt+U | %1
Mailbox > Get New Mail | Ctrl+Shift+N | enabled
Mailbox > Mark All Messages as Read |  | enabled
Mailbox > ---
Mailbox > New Mailbox… |  | enabled
Mailbox > Add Mailbox Account… |  | enabled
Mailbox > ---
Mailbox > Organize by Conversation |  | enabled | off
Help > Ostrel Help |  | enabled)")
        .arg(messageOpen ? QStringLiteral("enabled") : QStringLiteral("disabled"));
}

// The menus of a menu bar on screen, as the table's lines.
inline QString shownMenus(const QMenuBar &bar)
{
    QList<CommandMenu> menus;
    for (QAction *top : bar.actions()) {
        CommandMenu menu { top->text(), {} };
        for (QAction *action : top->menu()->actions()) {
            if (action->isSeparator()) {
                menu.items.append(MenuCommand::line());
                continue;
            }
            MenuCommand command { false, action->text(), action->shortcut(), action->isEnabled(), {}, {} };
            if (action->isCheckable())
                command.checked = action->isChecked();
            menu.items.append(command);
        }
        menus.append(menu);
    }
    return MailCommands::dump(menus);
}

} // namespace ostrel::test
