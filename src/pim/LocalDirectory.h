#pragma once
// The computer's own contacts and calendars, read only: vdir folders (one vCard or iCalendar file per
// item, one subfolder per address book or calendar, as sync tools write them), with permissions of
// this program's own that the user grants once. Nothing is ever written to the folders.
//
// Every id made here is "mac:" followed by the item's identifier in its folder, which keeps local ids
// apart from server ids throughout the model. Reads never fail towards the caller: without permission
// or on a broken file they give what there is, and say why in the log.

#include "core/Clock.h"
#include "pim/CalendarEvent.h"
#include "pim/MailCalendar.h"
#include "pim/MailContact.h"

#include <QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>
#include <functional>
#include <optional>

namespace ostrel {

class MailLog;
class UserDefaults;

class LocalDirectory {
public:
    enum class Access { granted, denied, notDetermined };
    enum class Kind { contacts, calendars };

    static inline const QString idPrefix = QStringLiteral("mac:");
    // Settings: the folders (defaults under the data folder), and the user's answer to each prompt.
    static inline const QString contactsFolderKey = QStringLiteral("personal.localContactsFolder");
    static inline const QString calendarsFolderKey = QStringLiteral("personal.localCalendarsFolder");
    static inline const QString contactsAccessKey = QStringLiteral("personal.localContactsAccess");
    static inline const QString calendarsAccessKey = QStringLiteral("personal.localCalendarsAccess");
    // A file larger than this is not read (a card with a photo is well below it).
    static constexpr qint64 fileSizeLimit = 16 * 1024 * 1024;

    // Asks the user whether the program may read the folder of `kind`; true when allowed. Set by the
    // application; without one a request changes nothing.
    using Prompt = std::function<QCoro::Task<bool>(Kind kind, QString folder)>;

    // `defaults`, `log` and `clock` must outlive the directory.
    LocalDirectory(UserDefaults &defaults, MailLog &log, const Clock &clock = Clock::system());
    virtual ~LocalDirectory() = default;

    // The one instance over the program's settings and log.
    static LocalDirectory &shared();

    void setPrompt(Prompt prompt) { m_prompt = std::move(prompt); }

    // The folders read: the setting when set, else "contacts" and "calendars" in the data folder.
    QString contactsFolder() const;
    QString calendarsFolder() const;

    // Granted once the user allowed it and the folder (when it exists) can be read; denied when the
    // user refused or the system does not let this user read the folder; else not asked yet.
    Access contactsAccess() const;
    Access calendarAccess() const;
    // Asks the user (again, unless granted already or the folder is unreadable); true when granted.
    QCoro::Task<bool> requestContactsAccess();
    QCoro::Task<bool> requestCalendarAccess();

    // Every local contact that is not empty, in folder and file-name order.
    virtual QCoro::Task<QList<MailContact>> contacts();
    // One calendar per calendar folder, named by its "displayname" file, else by the folder.
    virtual QCoro::Task<QList<MailCalendar>> calendars();
    // The events and occurrences that overlap [from, to), of all calendars or of those with the ids
    // given, sorted by start (equal starts in folder and file order).
    virtual QCoro::Task<QList<CalendarEvent>> events(
        QDateTime from, QDateTime to, std::optional<QStringList> calendarIds = std::nullopt);

    // The readers themselves, for any thread; problems with files are appended to `problems` as
    // "<file>: <sentence>".
    static QList<MailContact> readContacts(const QString &folder, QStringList *problems = nullptr);
    static QList<MailCalendar> readCalendars(const QString &folder);
    static QList<CalendarEvent> readEvents(const QString &folder, const QDateTime &from, const QDateTime &to,
        const std::optional<QStringList> &calendarIds, const QTimeZone &local, QStringList *problems = nullptr);

    static QString label(Access access);
    // The case's name, as the log writes it: "granted", "denied", "notDetermined".
    static QString name(Access access);

private:
    Access access(Kind kind) const;
    QCoro::Task<bool> requestAccess(Kind kind);
    QString folder(Kind kind) const;
    void logProblems(const QString &area, const QStringList &problems);

    UserDefaults &m_defaults;
    MailLog &m_log;
    const Clock &m_clock;
    Prompt m_prompt;
};

} // namespace ostrel
