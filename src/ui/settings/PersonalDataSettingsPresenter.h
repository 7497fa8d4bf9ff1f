#pragma once
// The Contacts & Calendar tab's behaviour: the two sources, the computer's permissions shown while
// the computer is a source, the requests for them, and the reload of contacts and calendars after a
// change of source or permission. Main thread only.

#include "pim/LocalDirectory.h"
#include "preferences/SettingsEnumerations.h"

#include <QCoroTask>
#include <QtCore/QObject>

namespace ostrel {

class MailModel;
class Preferences;

class PersonalDataSettingsPresenter : public QObject {
    Q_OBJECT
public:
    using Access = LocalDirectory::Access;

    PersonalDataSettingsPresenter(MailModel &model, Preferences &preferences, QObject *parent = nullptr);

    Access contactsAccess() const { return m_contactsAccess; }
    Access calendarAccess() const { return m_calendarAccess; }
    // Reads both permissions again.
    void refresh();
    // refresh(), then contacts and calendars read again from the sources.
    void reload();
    // Asks for the permission, reads both again and reloads the personal data.
    QCoro::Task<> allowContacts();
    QCoro::Task<> allowCalendars();

    bool showsAccess(LocalDirectory::Kind kind) const;
    bool showsAllowButton(LocalDirectory::Kind kind) const;
    // A build of this program carries no signing team to lose: the note never shows here.
    static bool isUnsigned() { return false; }
    QString sourceText(LocalDirectory::Kind kind) const;
    // The picker's text for a source; the server names the accounts whose servers are read.
    QString sourceLabel(PersonalDataSource source) const;
    static inline const QString remindersNote = QStringLiteral(
        "Raises a reminder in the app when an event's alert comes due, with the option to snooze it. Reminders "
        "are read from the calendar; this app does not change them.");

signals:
    void changed();

private:
    QCoro::Task<> allow(LocalDirectory::Kind kind);

    MailModel &m_model;
    Preferences &m_preferences;
    Access m_contactsAccess = Access::notDetermined;
    Access m_calendarAccess = Access::notDetermined;
};

} // namespace ostrel
