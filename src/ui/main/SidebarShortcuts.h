#pragma once
// The three buttons under the sidebar: contacts, calendar and settings, each opening (or bringing
// forward) the program's own window; the help texts say when contacts or calendars come from this
// computer rather than the server.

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
// Runs a button's action: opens its window, which comes to the front.
void activate(Shortcut shortcut, const MainWindowActions &actions);

} // namespace SidebarShortcuts
} // namespace ostrel
