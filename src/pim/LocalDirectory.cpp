/*
 * Reads contacts, calendars and events from folders on disk, behind an answer kept in the
 * settings. Each public request checks access first; contacts and events are then read on the
 * thread pool by static functions that use no member of the object, while the calendar list is
 * read on the calling thread. The readers go through collections and then files in name order, and
 * gather problems as text that reaches the log only after the wait. Calendar ids are formed alike
 * in the list and in the event reader, so ids from one select in the other.
 */
#include "pim/LocalDirectory.h"

#include "core/MailLog.h"
#include "pim/ICalendarReader.h"
#include "pim/VCard.h"
#include "platform/Folders.h"
#include "platform/UserDefaults.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <algorithm>

namespace ostrel {

namespace {

// One address book or calendar: a subfolder of the root, or the root itself when items lie there.
struct Collection {
    QString name; // empty for the root itself
    QString path;
};

// Folders and files whose names begin with "." belong to the sync tools (their temporary files).
QList<Collection> collections(const QString &root, const QString &suffix)
{
    QList<Collection> result;
    const QDir dir(root);
    // A root that does not exist is an empty directory to the callers, not a problem to report.
    if (!dir.exists())
        return result;
    // The root counts only when matching files lie directly in it, and then comes first. Neither
    // listing asks for QDir::Hidden, which is what leaves out names beginning with "." on Unix.
    if (!dir.entryList({ QStringLiteral("*") + suffix }, QDir::Files, QDir::Name).isEmpty())
        result.append({ QString(), dir.absolutePath() });
    // Subfolders are listed even without a matching file, so an empty calendar still appears. With
    // "a.ics" in the root and a subfolder "work", the result is the root, then "work".
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        result.append({ name, dir.absoluteFilePath(name) });
    return result;
}

QStringList itemFiles(const Collection &collection, const QString &suffix)
{
    return QDir(collection.path).entryList({ QStringLiteral("*") + suffix }, QDir::Files, QDir::Name);
}

// The file's bytes, or a sentence saying why there are none.
std::optional<QByteArray> readItem(const QString &path, QString &problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("The file cannot be read: %1").arg(file.errorString());
        return std::nullopt;
    }
    const qint64 size = file.size();
    // A file of exactly the limit is still read. The division below turns the limit into the 16 of
    // the message.
    if (size > LocalDirectory::fileSizeLimit) {
        problem = QStringLiteral("The file is larger than %1 MiB and is not read.")
                      .arg(LocalDirectory::fileSizeLimit / (1024 * 1024));
        return std::nullopt;
    }
    // The size taken at opening bounds the read, should the file grow meanwhile.
    QByteArray bytes(size, Qt::Uninitialized);
    const qint64 read = file.read(bytes.data(), size);
    if (read < 0) {
        problem = QStringLiteral("The file cannot be read: %1").arg(file.errorString());
        return std::nullopt;
    }
    // The file may have shrunk since its size was taken. If 100 bytes were expected and 60
    // arrived, the last 40 of the buffer were never written and must not reach a parser.
    bytes.truncate(read);
    return bytes;
}

// The suffix is cut by length because QDir matches name filters without regard to case by default:
// "Anna.VCF" also gives "Anna". In the subfolder "work" the name becomes "work/Anna". Ids and
// problem texts are both built from it.
QString itemName(const Collection &collection, const QString &file, const QString &suffix)
{
    const QString base = file.left(file.size() - suffix.size());
    return collection.name.isEmpty() ? base : collection.name + QLatin1Char('/') + base;
}

// The root has no collection name, so it goes by the last part of its path: "/data/calendars"
// gives "calendars". Both readCalendars() and readEvents() form ids from this, so a change here
// must suit both.
QString calendarName(const Collection &collection, const QString &root)
{
    return collection.name.isEmpty() ? QFileInfo(root).fileName() : collection.name;
}

// A folder that does not exist is not unreadable, so access can be granted before a sync tool
// creates it. A directory needs read permission to be listed and execute permission for the files
// in it to be opened.
bool unreadable(const QString &folder)
{
    const QFileInfo info(folder);
    return info.exists() && (!info.isReadable() || (info.isDir() && !info.isExecutable()));
}

// Runs on a pool thread. The problems travel back in the result beside the contacts, so the worker
// shares no list with the thread that waits.
std::pair<QList<MailContact>, QStringList> readContactsWithProblems(const QString &folder)
{
    QStringList problems;
    QList<MailContact> contacts = LocalDirectory::readContacts(folder, &problems);
    return { std::move(contacts), std::move(problems) };
}

std::pair<QList<CalendarEvent>, QStringList> readEventsWithProblems(const QString &folder, const QDateTime &from,
    const QDateTime &to, const std::optional<QStringList> &calendarIds, const QTimeZone &local)
{
    QStringList problems;
    QList<CalendarEvent> events = LocalDirectory::readEvents(folder, from, to, calendarIds, local, &problems);
    return { std::move(events), std::move(problems) };
}

const QString vcardSuffix = QStringLiteral(".vcf");
const QString icsSuffix = QStringLiteral(".ics");

} // namespace

LocalDirectory::LocalDirectory(UserDefaults &defaults, MailLog &log, const Clock &clock)
    : m_defaults(defaults)
    , m_log(log)
    , m_clock(clock)
{
}

LocalDirectory &LocalDirectory::shared()
{
    // Built on the first call, with the system clock from the constructor's default argument.
    static LocalDirectory directory(UserDefaults::standard(), MailLog::shared());
    return directory;
}

QString LocalDirectory::folder(Kind kind) const
{
    const QString key = kind == Kind::contacts ? contactsFolderKey : calendarsFolderKey;
    // An empty setting counts as none and gives the default folder. The setting is looked up on
    // each call, so a changed folder applies from the next read.
    const QString set = m_defaults.string(key).value_or(QString());
    if (!set.isEmpty())
        return set;
    return Folders::applicationSupport()
        + (kind == Kind::contacts ? QStringLiteral("/contacts") : QStringLiteral("/calendars"));
}

QString LocalDirectory::contactsFolder() const
{
    return folder(Kind::contacts);
}

QString LocalDirectory::calendarsFolder() const
{
    return folder(Kind::calendars);
}

LocalDirectory::Access LocalDirectory::access(Kind kind) const
{
    // The file system outranks the stored answer: a folder the user allowed still reports denied
    // while it is unreadable. The answer itself stays stored, so access returns once the
    // permissions are repaired.
    if (unreadable(folder(kind)))
        return Access::denied;
    const auto allowed = m_defaults.value(kind == Kind::contacts ? contactsAccessKey : calendarsAccessKey);
    // A stored value that is not a bool counts as no answer, so the user can be asked anew.
    if (!allowed || !std::holds_alternative<bool>(*allowed))
        return Access::notDetermined;
    return std::get<bool>(*allowed) ? Access::granted : Access::denied;
}

LocalDirectory::Access LocalDirectory::contactsAccess() const
{
    return access(Kind::contacts);
}

LocalDirectory::Access LocalDirectory::calendarAccess() const
{
    return access(Kind::calendars);
}

QCoro::Task<bool> LocalDirectory::requestAccess(Kind kind)
{
    // Only a granted state ends here; an earlier refusal goes on to the prompt again.
    if (access(kind) == Access::granted)
        co_return true;
    const QString path = folder(kind);
    // The user cannot grant what the system refuses this user.
    if (unreadable(path) || !m_prompt)
        co_return false;
    bool allowed = false;
    try {
        allowed = co_await m_prompt(kind, path);
    } catch (...) {
        co_return false; // a prompt that failed answered nothing
    }
    // A refusal is stored too, which turns "not asked yet" into denied. A failed prompt returned
    // before this line and leaves the earlier answer as it was.
    m_defaults.setBool(kind == Kind::contacts ? contactsAccessKey : calendarsAccessKey, allowed);
    // Access is worked out again instead of returning the answer, because the folder may have
    // become unreadable while the prompt was open.
    co_return access(kind) == Access::granted;
}

QCoro::Task<bool> LocalDirectory::requestContactsAccess()
{
    return requestAccess(Kind::contacts);
}

QCoro::Task<bool> LocalDirectory::requestCalendarAccess()
{
    return requestAccess(Kind::calendars);
}

// Called after the wait, so the readers on the pool never use m_log themselves.
void LocalDirectory::logProblems(const QString &area, const QStringList &problems)
{
    for (const QString &problem : problems)
        m_log.write(area, problem);
}

QCoro::Task<QList<MailContact>> LocalDirectory::contacts()
{
    if (const Access state = contactsAccess(); state != Access::granted) {
        m_log.write(QStringLiteral("contacts"), QStringLiteral("not read — access is ") + name(state));
        co_return {};
    }
    // Thousands of files: read on the thread pool, so the window keeps drawing meanwhile.
    // The future is made before the wait: g++ 12 destroys a lambda's captures twice when the lambda
    // is a temporary of the awaited expression.
    QFuture<std::pair<QList<MailContact>, QStringList>> reading
        = QtConcurrent::run(readContactsWithProblems, contactsFolder());
    std::pair<QList<MailContact>, QStringList> read = co_await reading;
    logProblems(QStringLiteral("contacts"), read.second);
    co_return std::move(read.first);
}

QCoro::Task<QList<MailCalendar>> LocalDirectory::calendars()
{
    if (const Access state = calendarAccess(); state != Access::granted) {
        m_log.write(QStringLiteral("calendar"), QStringLiteral("not read — access is ") + name(state));
        co_return {};
    }
    // Runs on the calling thread: it lists folders and opens their title files, but no item files.
    co_return readCalendars(calendarsFolder());
}

QCoro::Task<QList<CalendarEvent>> LocalDirectory::events(
    QDateTime from, QDateTime to, std::optional<QStringList> calendarIds)
{
    // Unlike contacts() and calendars(), this writes nothing to the log when access is missing.
    if (calendarAccess() != Access::granted)
        co_return {};
    // The folder and the time zone are looked up here, before the worker starts, so the worker
    // needs neither m_defaults nor m_clock. QtConcurrent::run copies its arguments, so the worker
    // has its own dates and ids.
    QFuture<std::pair<QList<CalendarEvent>, QStringList>> reading
        = QtConcurrent::run(readEventsWithProblems, calendarsFolder(), from, to, calendarIds, m_clock.timeZone());
    std::pair<QList<CalendarEvent>, QStringList> read = co_await reading;
    logProblems(QStringLiteral("calendar"), read.second);
    co_return std::move(read.first);
}

QList<MailContact> LocalDirectory::readContacts(const QString &folder, QStringList *problems)
{
    QList<MailContact> contacts;
    for (const Collection &collection : collections(folder, vcardSuffix)) {
        for (const QString &file : itemFiles(collection, vcardSuffix)) {
            const QString name = itemName(collection, file, vcardSuffix);
            QString problem;
            const auto bytes = readItem(QDir(collection.path).filePath(file), problem);
            if (!bytes) {
                if (problems)
                    problems->append(name + vcardSuffix + QStringLiteral(": ") + problem);
                // One unreadable file costs only its own contacts; the loop goes on with the next.
                continue;
            }
            const VCard::Read read = VCard::read(*bytes);
            if (problems)
                for (const QString &sentence : read.problems)
                    problems->append(name + vcardSuffix + QStringLiteral(": ") + sentence);
            // Two cards in "work/Anna.vcf" get the ids "mac:work/Anna" and "mac:work/Anna#1". The
            // first has no number, so a file of one card has a plain id.
            for (qsizetype i = 0; i < read.cards.size(); ++i) {
                // A file of several cards (an export) gives each its place in the file.
                const QString id = idPrefix + name + (i > 0 ? QLatin1Char('#') + QString::number(i) : QString());
                MailContact contact = read.cards[i].contact(id);
                // An empty card is left out but keeps its place in the count: if card 0 is empty,
                // the next one is still "#1".
                if (!contact.isEmpty())
                    contacts.append(std::move(contact));
            }
        }
    }
    return contacts;
}

QList<MailCalendar> LocalDirectory::readCalendars(const QString &folder)
{
    QList<MailCalendar> calendars;
    for (const Collection &collection : collections(folder, icsSuffix)) {
        MailCalendar calendar;
        const QString name = calendarName(collection, folder);
        // The id comes from the folder and not from the title, so a new title leaves the id, and
        // selections made with it, intact.
        calendar.id = idPrefix + name;
        QString title;
        QFile displayName(QDir(collection.path).filePath(QStringLiteral("displayname")));
        // QFile gives a missing file the size 0, so it passes the first test and fails at opening.
        // A missing, blank or larger file leaves the title empty, and the folder's name is used.
        if (displayName.size() <= 4096 && displayName.open(QIODevice::ReadOnly))
            title = QString::fromUtf8(displayName.readAll()).trimmed();
        calendar.name = title.isEmpty() ? name : title;
        calendar.isVisible = true;
        calendar.isSubscribed = true;
        calendars.append(calendar);
    }
    return calendars;
}

QList<CalendarEvent> LocalDirectory::readEvents(const QString &folder, const QDateTime &from, const QDateTime &to,
    const std::optional<QStringList> &calendarIds, const QTimeZone &local, QStringList *problems)
{
    QList<CalendarEvent> events;
    ICalendarReader reader(local);
    for (const Collection &collection : collections(folder, icsSuffix)) {
        const QString calendarId = idPrefix + calendarName(collection, folder);
        // No list means all calendars, while an empty list matches none. The test comes before any
        // file of the calendar is opened.
        if (calendarIds && !calendarIds->contains(calendarId))
            continue;
        for (const QString &file : itemFiles(collection, icsSuffix)) {
            const QString name = itemName(collection, file, icsSuffix);
            QString problem;
            const auto bytes = readItem(QDir(collection.path).filePath(file), problem);
            if (!bytes) {
                if (problems)
                    problems->append(name + icsSuffix + QStringLiteral(": ") + problem);
                continue;
            }
            ICalendarReader::Read read = reader.read(*bytes, idPrefix + name, calendarId, from, to);
            if (problems)
                for (const QString &sentence : read.problems)
                    problems->append(name + icsSuffix + QStringLiteral(": ") + sentence);
            // Events are kept even when the same file also gave problems.
            events.append(std::move(read.events));
        }
    }
    // Events arrive grouped by folder and file, so they are sorted across all of them. The stable
    // sort is what keeps that order for equal starts; std::sort would not promise it.
    std::stable_sort(
        events.begin(), events.end(), [](const CalendarEvent &a, const CalendarEvent &b) { return a.start < b.start; });
    return events;
}

QString LocalDirectory::label(Access access)
{
    switch (access) {
    case Access::granted:
        return QStringLiteral("Allowed");
    case Access::denied:
        return QStringLiteral("Not allowed — grant access in Settings › Contacts & Calendar");
    case Access::notDetermined:
        return QStringLiteral("Not asked yet");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new case is not handled.
    return QString();
}

// Kept apart from label(), whose sentences are worded for the user; this gives log lines such as
// "not read — access is denied".
QString LocalDirectory::name(Access access)
{
    switch (access) {
    case Access::granted:
        return QStringLiteral("granted");
    case Access::denied:
        return QStringLiteral("denied");
    case Access::notDetermined:
        return QStringLiteral("notDetermined");
    }
    return QString();
}

} // namespace ostrel
