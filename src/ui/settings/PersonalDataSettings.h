#pragma once
// The Contacts & Calendar tab: where contacts and calendars come from, the computer's permissions
// while it is a source, and the event reminders switch.

#include "ui/settings/PersonalDataSettingsPresenter.h"

#include <QtWidgets/QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ostrel {

class PersonalDataSettings : public QWidget {
    Q_OBJECT
public:
    PersonalDataSettings(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);
    PersonalDataSettingsPresenter &presenter() { return m_presenter; }

    // Asks the user with a dialog whether the program may read the computer’s folder of that kind. The
    // program installs it for its whole run, so that whatever needs the folder first asks.
    static LocalDirectory::Prompt dialogPrompt();

private:
    void refresh();

    Preferences &m_preferences;
    PersonalDataSettingsPresenter m_presenter;
    QComboBox *m_contactsSource;
    QLabel *m_contactsAccess;
    QPushButton *m_allowContacts;
    QLabel *m_contactsText;
    QComboBox *m_calendarsSource;
    QLabel *m_calendarAccess;
    QPushButton *m_allowCalendars;
    QLabel *m_calendarsText;
    QCheckBox *m_reminders;
};

} // namespace ostrel
