#pragma once
// The date groups of the message list: today, yesterday, two to seven days ago, eight to thirty days
// ago, older, counted in calendar days of the user's time zone (not in 24-hour spans), and the runs of
// rows that share a group.

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <optional>

namespace ostrel {

class DateGroup {
public:
    enum Value { today, yesterday, lastWeek, lastMonth, older };

    constexpr DateGroup(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    // The settings keep collapsed groups by raw value (the case name).
    static std::optional<DateGroup> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString title() const;
    static const QList<DateGroup> &allCases();

private:
    Value m_value;
};

inline size_t qHash(DateGroup group, size_t seed = 0)
{
    return ::qHash(int(DateGroup::Value(group)), seed);
}

// One run of rows of the same group, identified by its group.
template <typename Row> struct DateSection {
    DateGroup group;
    QList<Row> items;
    DateGroup id() const { return group; }
    friend bool operator==(const DateSection &, const DateSection &) = default;
};

namespace DateGrouping {

// The group of a message dated `date` when it is `now`, by the days of `zone` (every calendar counts
// the same days, so the zone alone decides where a day starts). A date on or after today is today.
DateGroup group(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);

// The rows in their given order, cut into runs of one group; unsorted rows can repeat a group.
template <typename Row, typename DateOf>
QList<DateSection<Row>> sections(const QList<Row> &rows, const QDateTime &now, const QTimeZone &zone, DateOf date)
{
    QList<DateSection<Row>> result;
    for (const Row &row : rows) {
        const DateGroup group = DateGrouping::group(date(row), now, zone);
        if (result.isEmpty() || result.last().group != group)
            result.append(DateSection<Row> { group, {} });
        result.last().items.append(row);
    }
    return result;
}

} // namespace DateGrouping
} // namespace ostrel
