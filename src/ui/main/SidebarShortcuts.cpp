/*
 * Supplies the sidebar's buttons as data and turns a chosen one into a request to open a window.
 * The settings are read on each call of buttons, so a caller that keeps the help texts has to ask
 * again after a change.
 */
#include "ui/main/SidebarShortcuts.h"

#include "preferences/Preferences.h"

namespace ostrel::SidebarShortcuts {

QList<Button> buttons(const Preferences &preferences)
{
    // The two settings alter only the wording. Order and number of entries stay fixed, which lets
    // callers match entries by position from one call to the next.
    const bool localContacts = preferences.contactsSource() == PersonalDataSource::mac;
    const bool localCalendars = preferences.calendarsSource() == PersonalDataSource::mac;
    return {
        { Shortcut::contacts, QStringLiteral("person.crop.circle"),
            localContacts ? QStringLiteral("Contacts (on this computer)") : QStringLiteral("Contacts") },
        { Shortcut::calendar, QStringLiteral("calendar"),
            localCalendars ? QStringLiteral("Calendar (on this computer)") : QStringLiteral("Calendar") },
        { Shortcut::settings, QStringLiteral("gearshape"), QStringLiteral("Settings") },
    };
}

void activate(Shortcut shortcut, const MainWindowActions &actions)
{
    // The callback may be unset; a click then does nothing.
    if (!actions.openWindow)
        return;
    // The program's own windows show this computer's contacts and calendars as well as the server's.
    switch (shortcut) {
    case Shortcut::contacts:
        actions.openWindow(QStringLiteral("ostrel-contacts"), std::nullopt);
        return;
    case Shortcut::calendar:
        actions.openWindow(QStringLiteral("ostrel-calendar"), std::nullopt);
        return;
    case Shortcut::settings:
        actions.openWindow(QStringLiteral("ostrel-settings"), std::nullopt);
        return;
    }
}

} // namespace ostrel::SidebarShortcuts
