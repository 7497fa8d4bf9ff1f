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

// One run of rows of the same group, identified by its group. The rows are a list of their own, or
// any other container of rows (such as MessageRows, which picks them out of a shared list).
template <typename Row, typename Rows = QList<Row>> struct DateSection {
    DateGroup group;
    Rows items;
    DateGroup id() const { return group; }
    friend bool operator==(const DateSection &, const DateSection &) = default;
};

// Where a run of rows of one group lies in the rows grouped: its first row and how many there are.
struct DateRun {
    DateGroup group;
    qsizetype from;
    qsizetype count;
    friend bool operator==(const DateRun &, const DateRun &) = default;
};

namespace DateGrouping {

// The group of a message dated `date` when it is `now`, by the days of `zone` (every calendar counts
// the same days, so the zone alone decides where a day starts). A date on or after today is today.
DateGroup group(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);

// group() for many dates seen from one moment: a date's instant is compared with the instants the
// groups' days start at, found once, instead of being read in the zone (which costs far more). Where
// the zone sets its clocks back over a midnight near those days, so that a later instant can fall on
// an earlier day, each date is read in the zone as group() does.
class Grouper {
public:
    Grouper(const QDateTime &now, const QTimeZone &zone);
    DateGroup operator()(const QDateTime &date) const;

private:
    QDateTime m_now;
    QTimeZone m_zone;
    bool m_byInstant = false;
    // Where today, yesterday, seven and thirty days ago begin, in milliseconds since 1970.
    qint64 m_starts[4] = {};
};

// The rows in their given order, cut into runs of one group; unsorted rows can repeat a group.
// `rows` is any container with size() and at().
template <typename Rows, typename DateOf>
QList<DateRun> runs(const Rows &rows, const QDateTime &now, const QTimeZone &zone, DateOf date)
{
    QList<DateRun> result;
    const Grouper groupOf(now, zone);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const DateGroup group = groupOf(date(rows.at(i)));
        if (result.isEmpty() || result.last().group != group)
            result.append(DateRun { group, i, 0 });
        ++result.last().count;
    }
    return result;
}

// The same runs as sections, each holding its rows (taken with the container's mid()).
template <typename Row, typename Rows, typename DateOf>
QList<DateSection<Row, Rows>> sections(const Rows &rows, const QDateTime &now, const QTimeZone &zone, DateOf date)
{
    const QList<DateRun> cuts = runs(rows, now, zone, date);
    QList<DateSection<Row, Rows>> result;
    result.reserve(cuts.size());
    for (const DateRun &run : cuts)
        result.append(DateSection<Row, Rows> { run.group, rows.mid(run.from, run.count) });
    return result;
}

template <typename Row, typename DateOf>
QList<DateSection<Row>> sections(const QList<Row> &rows, const QDateTime &now, const QTimeZone &zone, DateOf date)
{
    return sections<Row, QList<Row>>(rows, now, zone, date);
}

} // namespace DateGrouping
} // namespace ostrel
