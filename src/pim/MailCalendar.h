#pragma once
// A calendar as the windows show it, decoded from a JMAP Calendar object; never encoded.

#include "core/JSONCoding.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

// Where a calendar is among every account's calendars: its id, after the id of the account it was read
// from (two accounts may both call theirs "Default"); the id alone for the computer's calendars.
inline QString calendarKey(const std::optional<QUuid> &accountId, const QString &calendarId)
{
    return accountId ? accountId->toString(QUuid::WithoutBraces) + QLatin1Char('/') + calendarId : calendarId;
}

struct MailCalendar {
    QString id;
    std::optional<QString> name;
    std::optional<QString> color; // as the server sends it
    std::optional<bool> isVisible;
    std::optional<bool> isSubscribed;
    // The account the calendar was read from (set by the model, not by the server); none for the
    // computer's calendars.
    std::optional<QUuid> accountId;

    QString key() const { return calendarKey(accountId, id); }
    QString title() const { return name.value_or(QStringLiteral("Calendar")); }

    static auto jsonFields()
    {
        using C = MailCalendar;
        return std::tuple(jsonField("id", &C::id), jsonField("name", &C::name), jsonField("color", &C::color),
            jsonField("isVisible", &C::isVisible), jsonField("isSubscribed", &C::isSubscribed));
    }
    friend bool operator==(const MailCalendar &, const MailCalendar &) = default;
};

inline size_t qHash(const MailCalendar &calendar, size_t seed = 0)
{
    const auto flag = [](const std::optional<bool> &value) { return value ? (*value ? 2 : 1) : 0; };
    return qHashMulti(seed, calendar.id, calendar.name.value_or(QString()), calendar.name.has_value(),
        calendar.color.value_or(QString()), calendar.color.has_value(), flag(calendar.isVisible),
        flag(calendar.isSubscribed), calendar.accountId.value_or(QUuid()));
}

} // namespace ostrel
