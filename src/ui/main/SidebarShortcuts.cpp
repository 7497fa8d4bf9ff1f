#include "ui/main/SidebarShortcuts.h"

#include "preferences/Preferences.h"

namespace ostrel::SidebarShortcuts {

QList<Button> buttons(const Preferences &preferences)
{
    const bool macContacts = preferences.contactsSource() == PersonalDataSource::mac;
    const bool macCalendars = preferences.calendarsSource() == PersonalDataSource::mac;
    return {
        { Shortcut::contacts, QStringLiteral("person.crop.circle"),
            macContacts ? QStringLiteral("Contacts (opens the Contacts app)") : QStringLiteral("Contacts") },
        { Shortcut::calendar, QStringLiteral("calendar"),
            macCalendars ? QStringLiteral("Calendar (opens the Calendar app)") : QStringLiteral("Calendar") },
        { Shortcut::settings, QStringLiteral("gearshape"), QStringLiteral("Settings") },
    };
}

void activate(Shortcut shortcut, const Preferences &preferences, const MainWindowActions &actions)
{
    const auto open = [&actions](const QString &identifier) {
        if (actions.openWindow)
            actions.openWindow(identifier, std::nullopt);
    };
    const auto desktop = [&actions](const QString &application, const QString &link) {
        if (actions.openDesktopApplication)
            actions.openDesktopApplication(application, link);
    };
    switch (shortcut) {
    case Shortcut::contacts:
        if (preferences.contactsSource() == PersonalDataSource::mac)
            desktop(QStringLiteral("com.apple.AddressBook"), QStringLiteral("addressbook://"));
        else
            open(QStringLiteral("ostrel-contacts"));
        return;
    case Shortcut::calendar:
        if (preferences.calendarsSource() == PersonalDataSource::mac)
            desktop(QStringLiteral("com.apple.iCal"), QStringLiteral("ical://"));
        else
            open(QStringLiteral("ostrel-calendar"));
        return;
    case Shortcut::settings:
        open(QStringLiteral("ostrel-settings"));
        return;
    }
}

} // namespace ostrel::SidebarShortcuts
