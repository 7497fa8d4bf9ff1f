/*
 * Maps each settings choice to its stored text and picker label and back, and to the number, role,
 * date or sound name it stands for. One constant table per enumeration serves the text lookups:
 * reading a stored text searches the rows, while the other direction indexes them by Value. A
 * macro writes these shared members from the tables, so a table must stand before the macro's use
 * for it. The functions after the macro work straight from the Value, and the sound decoder builds
 * on the table search.
 */
#include "preferences/SettingsEnumerations.h"

#include "pim/LocalTime.h"

namespace ostrel {

namespace {

// `raw` is compared as Latin-1 but read back as UTF-8, so it must stay plain ASCII for a stored
// text to find its row again. `label` is only read as UTF-8 and may hold other characters, as the
// ellipsis in "Custom Sound…" does.
struct CaseText {
    const char *raw;
    const char *label;
};

// The index of the matching row becomes the Value: "every5" is row 2 of checkIntervals, hence
// MailCheckInterval::every5. A text that matches no row gives nullopt, not a default case.
template <typename E, std::size_t N> std::optional<E> caseOf(const CaseText (&table)[N], const QString &raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(table[i].raw))
            return E(typename E::Value(i));
    }
    return std::nullopt;
}

// Only the table's length N matters here, deduced from the array reference: a case without a row
// would be missing from the list.
template <typename E, std::size_t N> QList<E> casesOf(const CaseText (&)[N])
{
    QList<E> cases;
    for (std::size_t i = 0; i < N; ++i)
        cases.append(E(typename E::Value(i)));
    return cases;
}

// Tables indexed by each enumeration's Value, in the order the pickers show.

constexpr CaseText checkIntervals[] = {
    { "automatic", "Automatically" },
    { "every1", "Every Minute" },
    { "every5", "Every 5 Minutes" },
    { "every15", "Every 15 Minutes" },
    { "every30", "Every 30 Minutes" },
    { "every60", "Every Hour" },
    { "manually", "Manually" },
};

constexpr CaseText mailboxScopes[] = {
    { "inboxOnly", "Inbox Only" },
    { "allMailboxes", "All Mailboxes" },
};

constexpr CaseText discardDestinations[] = {
    { "trash", "Trash" },
    { "archive", "Archive" },
};

// The first row belongs to default_, so the stored text has no underscore.
constexpr CaseText headerDetails[] = {
    { "default", "Default" },
    { "all", "All" },
};

constexpr CaseText markAsReadBehaviors[] = {
    { "immediately", "Immediately" },
    { "afterDelay", "After Viewing for a Moment" },
    { "never", "Never" },
};

constexpr CaseText messageFormats[] = {
    { "richText", "Rich Text" },
    { "plainText", "Plain Text" },
};

constexpr CaseText spellCheckings[] = {
    { "asIType", "As I Type" },
    { "never", "Never" },
};

constexpr CaseText selfCopies[] = {
    { "off", "Off" },
    { "cc", "Cc:" },
    { "bcc", "Bcc:" },
};

// The labels repeat the numbers returned by UndoSendDelay::seconds(); change both together.
constexpr CaseText undoSendDelays[] = {
    { "off", "Off" },
    { "ten", "10 Seconds" },
    { "twenty", "20 Seconds" },
    { "thirty", "30 Seconds" },
};

// The spans named here are worked out in OfflineRetention::cutoff(), which must agree with the
// labels.
constexpr CaseText offlineRetentions[] = {
    { "twoWeeks", "Past 2 Weeks" },
    { "oneMonth", "Past Month" },
    { "sixMonths", "Past 6 Months" },
    { "oneYear", "Past Year" },
    { "all", "All Messages" },
};

constexpr CaseText personalDataSources[] = {
    { "server", "This Account's Server" }, { "mac", "My Computer" }, // the local vCard and iCalendar folders
};

constexpr CaseText downloadCleanups[] = {
    { "never", "Never" },
    { "onQuit", "When Mail Quits" },
};

// The named sounds' labels are their raw values.
constexpr CaseText notificationSounds[] = {
    { "none", "None" },
    { "Chime", "Chime" },
    { "Droplet", "Droplet" },
    { "Ripple", "Ripple" },
    { "Glimmer", "Glimmer" },
    { "Warmth", "Warmth" },
    { "Pebble", "Pebble" },
    { "Lantern", "Lantern" },
    { "Filament", "Filament" },
    { "Meadow", "Meadow" },
    { "Harbour", "Harbour" },
    { "Quill", "Quill" },
    { "Aurora", "Aurora" },
    { "Cascade", "Cascade" },
    { "Amber", "Amber" },
    { "Signal", "Signal" },
    { "custom", "Custom Sound\u2026" },
};

// Indexed by NotificationSound's Value, in step with the rows of notificationSounds.
constexpr const char *soundDescriptions[] = {
    "Silent",
    "Two struck notes a fifth apart",
    "A single clean drop",
    "A rising third, light and unhurried",
    "High and glassy, with a little shimmer",
    "Lower and rounder",
    "One struck pebble, gone at once",
    "A descending fourth, softly set down",
    "Thin and very high, barely there",
    "Three light steps up",
    "Low and round, a buoy rather than a bell",
    "A single dry tap, the shortest of the set",
    "Slow to arrive and slow to leave, with a shimmer",
    "Four notes falling away",
    "Two notes a sixth apart, struck together",
    "Two identical taps, brisk and plain",
    "A file of your own",
};
// Compares the counts only, not the order: moving a sound means moving its enumerator and its row
// in both arrays.
static_assert(std::size(soundDescriptions) == std::size(notificationSounds));

} // namespace

// rawValue() and label() index the table with no bounds check, so every enumerator needs a row at
// its own position: thirty is 3 and reads undoSendDelays[3]. allCases() builds its list on the
// first call and returns the same one afterwards, so the reference stays valid.
#define OSTREL_DEFINE_SETTING_ENUMERATION(Name, table)                                                                 \
    std::optional<Name> Name::fromRawValue(const QString &raw)                                                         \
    {                                                                                                                  \
        return caseOf<Name>(table, raw);                                                                               \
    }                                                                                                                  \
    QString Name::rawValue() const                                                                                     \
    {                                                                                                                  \
        return QString::fromUtf8(table[m_value].raw);                                                                  \
    }                                                                                                                  \
    QString Name::label() const                                                                                        \
    {                                                                                                                  \
        return QString::fromUtf8(table[m_value].label);                                                                \
    }                                                                                                                  \
    const QList<Name> &Name::allCases()                                                                                \
    {                                                                                                                  \
        static const QList<Name> cases = casesOf<Name>(table);                                                         \
        return cases;                                                                                                  \
    }

OSTREL_DEFINE_SETTING_ENUMERATION(MailCheckInterval, checkIntervals)
OSTREL_DEFINE_SETTING_ENUMERATION(MailboxScope, mailboxScopes)
OSTREL_DEFINE_SETTING_ENUMERATION(DiscardDestination, discardDestinations)
OSTREL_DEFINE_SETTING_ENUMERATION(HeaderDetail, headerDetails)
OSTREL_DEFINE_SETTING_ENUMERATION(MarkAsReadBehavior, markAsReadBehaviors)
OSTREL_DEFINE_SETTING_ENUMERATION(MessageFormat, messageFormats)
OSTREL_DEFINE_SETTING_ENUMERATION(SpellChecking, spellCheckings)
OSTREL_DEFINE_SETTING_ENUMERATION(SelfCopy, selfCopies)
OSTREL_DEFINE_SETTING_ENUMERATION(UndoSendDelay, undoSendDelays)
OSTREL_DEFINE_SETTING_ENUMERATION(OfflineRetention, offlineRetentions)
OSTREL_DEFINE_SETTING_ENUMERATION(PersonalDataSource, personalDataSources)
OSTREL_DEFINE_SETTING_ENUMERATION(DownloadCleanup, downloadCleanups)
OSTREL_DEFINE_SETTING_ENUMERATION(NotificationSound, notificationSounds)

std::optional<double> MailCheckInterval::seconds() const
{
    switch (m_value) {
    // The automatic choice is a fixed five minutes, the same as every5.
    case automatic:
    case every5:
        return 300;
    case every1:
        return 60;
    case every15:
        return 900;
    case every30:
        return 1800;
    case every60:
        return 3600;
    case manually:
        break;
    }
    return std::nullopt;
}

MailboxRole DiscardDestination::role() const
{
    // Any case other than archive gives trash, so a new destination needs its own branch here.
    return m_value == archive ? MailboxRole::archive : MailboxRole::trash;
}

std::optional<double> MarkAsReadBehavior::delay() const
{
    switch (m_value) {
    case immediately:
        // Zero is a real delay, meaning at once; never gives nullopt instead, so test the optional
        // itself and not its number.
        return 0;
    case afterDelay:
        return 2;
    case never:
        break;
    }
    return std::nullopt;
}

// Moves the date back and keeps the time of day. In the Gregorian calendar, 09:30 on 31 March with
// oneMonth gives 09:30 on 28 February, or on the 29th in a leap year.
std::optional<QDateTime> OfflineRetention::cutoff(const Clock &clock) const
{
    const QCalendar calendar = clock.calendar();
    // Converted to the clock's zone before the date is taken, since the local day can differ:
    // 23:30 UTC on 1 May is already 2 May at UTC+2.
    const QDateTime now = clock.now().toTimeZone(clock.timeZone());
    QDate date = now.date();
    switch (m_value) {
    case twoWeeks:
        // Calendar days rather than 336 hours, so a daylight-saving change in between does not
        // shift the time of day.
        date = date.addDays(-14);
        break;
    case oneMonth:
        date = date.addMonths(-1, calendar);
        break;
    case sixMonths:
        date = date.addMonths(-6, calendar);
        break;
    case oneYear:
        date = date.addYears(-1, calendar);
        break;
    case all:
        return std::nullopt;
    }
    // A time of day that a daylight-saving change skips on that date moves to the next minute that
    // exists, as event times do, rather than leaving no cutoff at all.
    const QDateTime cutoff = LocalTime::existing(date, now.time(), clock.timeZone());
    // Gives the same answer as `all`: no cutoff.
    if (!cutoff.isValid())
        return std::nullopt;
    return cutoff.toUTC();
}

double UndoSendDelay::seconds() const
{
    switch (m_value) {
    // Leaves the switch for the 0 below; having no delay is a plain number here, not an empty
    // optional.
    case off:
        break;
    case ten:
        return 10;
    case twenty:
        return 20;
    case thirty:
        return 30;
    }
    return 0;
}

QString NotificationSound::description() const
{
    return QString::fromUtf8(soundDescriptions[m_value]);
}

std::optional<QString> NotificationSound::resourceName() const
{
    // These two have rows in the table, but their raw values name no resource. For the others the
    // raw value is also the file's base name, so renaming one changes both the stored text and the
    // file looked for.
    if (m_value == none || m_value == custom)
        return std::nullopt;
    return rawValue();
}

NotificationSound JSONCoder<NotificationSound>::decode(const JSON &json)
{
    const QString raw = JSONCoder<QString>::decode(json);
    if (const auto sound = NotificationSound::fromRawValue(raw))
        return *sound;
    // An unknown name is an error rather than a silent fallback: "Chime" decodes, while "chime"
    // ends here.
    throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("Unknown sound \"%1\".").arg(raw));
}

} // namespace ostrel
