#pragma once
// The closed choices of the settings: each case has a raw text (stored unchanged in the settings file),
// a label for the pickers and, where the choice stands for a number or a mailbox role, that value.
// Raw values are the case names; matching is exact and case-sensitive.

#include "core/Clock.h"
#include "core/JSONCoding.h"
#include "core/MailboxRole.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

// The members every settings enumeration shares.
#define OSTREL_SETTING_ENUMERATION(Name)                                                                               \
public:                                                                                                                \
    constexpr Name(Value value)                                                                                        \
        : m_value(value)                                                                                               \
    {                                                                                                                  \
    }                                                                                                                  \
    constexpr operator Value() const                                                                                   \
    {                                                                                                                  \
        return m_value;                                                                                                \
    }                                                                                                                  \
    static std::optional<Name> fromRawValue(const QString &raw);                                                       \
    QString rawValue() const;                                                                                          \
    QString id() const                                                                                                 \
    {                                                                                                                  \
        return rawValue();                                                                                             \
    }                                                                                                                  \
    QString label() const;                                                                                             \
    static const QList<Name> &allCases();                                                                              \
    friend size_t qHash(Name value, size_t seed = 0)                                                                   \
    {                                                                                                                  \
        return ::qHash(int(value.m_value), seed);                                                                      \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Value m_value;

namespace ostrel {

// How often every account is checked for new mail ("general.checkInterval").
class MailCheckInterval {
public:
    enum Value { automatic, every1, every5, every15, every30, every60, manually };
    // Seconds between checks; none for manually.
    std::optional<double> seconds() const;
    OSTREL_SETTING_ENUMERATION(MailCheckInterval)
};

// Which mailboxes count for the unread badge and for new-mail banners.
class MailboxScope {
public:
    enum Value { inboxOnly, allMailboxes };
    OSTREL_SETTING_ENUMERATION(MailboxScope)
};

// Where the discard action moves messages ("viewing.discardInto").
class DiscardDestination {
public:
    enum Value { trash, archive };
    MailboxRole role() const;
    OSTREL_SETTING_ENUMERATION(DiscardDestination)
};

// A stored choice of header detail ("viewing.headerDetail"); no view acts on it yet.
class HeaderDetail {
public:
    // default_ is the case "default", a reserved word here.
    enum Value { default_, all };
    OSTREL_SETTING_ENUMERATION(HeaderDetail)
};

// When an opened message is marked read ("viewing.markAsRead").
class MarkAsReadBehavior {
public:
    enum Value { immediately, afterDelay, never };
    // Seconds after opening; none for never.
    std::optional<double> delay() const;
    OSTREL_SETTING_ENUMERATION(MarkAsReadBehavior)
};

// The format of new messages ("compose.messageFormat").
class MessageFormat {
public:
    enum Value { richText, plainText };
    OSTREL_SETTING_ENUMERATION(MessageFormat)
};

// Spelling checks in the compose editor ("compose.spelling").
class SpellChecking {
public:
    enum Value { asIType, never };
    OSTREL_SETTING_ENUMERATION(SpellChecking)
};

// Whether a new message carries the sender's own address as a copy ("compose.selfCopy").
class SelfCopy {
public:
    enum Value { off, cc, bcc };
    OSTREL_SETTING_ENUMERATION(SelfCopy)
};

// How long a sent message is held so that it can be undone ("compose.undoSendDelay").
class UndoSendDelay {
public:
    enum Value { off, ten, twenty, thirty };
    double seconds() const;
    OSTREL_SETTING_ENUMERATION(UndoSendDelay)
};

// How far back the offline download keeps message bodies ("general.offlineRetention").
class OfflineRetention {
public:
    enum Value { twoWeeks, oneMonth, sixMonths, oneYear, all };
    // The oldest receipt date kept: `clock`'s now moved back in its calendar and zone, a month or a year
    // landing on a shorter month clamping to its last day; none for `all` or a date the calendar
    // cannot form.
    std::optional<QDateTime> cutoff(const Clock &clock) const;
    OSTREL_SETTING_ENUMERATION(OfflineRetention)
};

// Where contacts and calendars come from ("personal.contactsSource", "personal.calendarsSource").
class PersonalDataSource {
public:
    enum Value { server, mac };
    OSTREL_SETTING_ENUMERATION(PersonalDataSource)
};

// The choice offered for removing saved attachment downloads ("general.downloadCleanup"); stored only.
class DownloadCleanup {
public:
    enum Value { never, onQuit };
    OSTREL_SETTING_ENUMERATION(DownloadCleanup)
};

// The arrival sound ("notifications.soundName", and per mailbox). The named sounds' raw values are
// capitalised; "none" is silence and "custom" the user's own file.
class NotificationSound {
public:
    enum Value {
        none,
        Chime,
        Droplet,
        Ripple,
        Glimmer,
        Warmth,
        Pebble,
        Lantern,
        Filament,
        Meadow,
        Harbour,
        Quill,
        Aurora,
        Cascade,
        Amber,
        Signal,
        custom
    };
    // One line shown beside the choice.
    QString description() const;
    // The base name of the sound's file among the program's resources; none for none and custom.
    std::optional<QString> resourceName() const;
    OSTREL_SETTING_ENUMERATION(NotificationSound)
};

// A JSON string holding the raw value; any other string fails.
template <> struct JSONCoder<NotificationSound> {
    static JSON encode(NotificationSound sound) { return JSON(sound.rawValue()); }
    static NotificationSound decode(const JSON &json);
};

} // namespace ostrel
