#pragma once
// The three buttons under the sidebar: contacts, calendar and settings. Contacts and calendar open the
// computer's own applications when the settings choose its data, else the program's own windows.

#include "ui/main/MainWindowActions.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace ostrel {

class Preferences;

namespace SidebarShortcuts {

enum class Shortcut { contacts, calendar, settings };

struct Button {
    Shortcut shortcut;
    QString symbol;
    QString help;
};

// Left to right, with the help texts of the current settings.
QList<Button> buttons(const Preferences &preferences);
// Runs a button's action with the settings as they are at the click.
void activate(Shortcut shortcut, const Preferences &preferences, const MainWindowActions &actions);

} // namespace SidebarShortcuts
} // namespace ostrel
