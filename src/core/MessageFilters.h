#pragma once
// The quick filters of the message list: a set of options over an integer (coded as that integer).
// Filters combine by conjunction; contradictory ones (unread and read) are allowed and match nothing.

#include "core/JSONCoding.h"
#include "core/MailFilter.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace ostrel {

class Clock;
struct Email;

class MessageFilters {
public:
    enum Flag : int {
        unread = 1,
        read = 2,
        flagged = 4,
        unflagged = 8,
        withAttachments = 16,
        addressedToMe = 32,
        today = 64,
    };

    // One row of the filter table: the filter, its label and its image name (data for the widgets).
    struct Entry {
        Flag filter;
        QString label;
        QString symbol;
    };

    constexpr MessageFilters() = default;
    constexpr MessageFilters(Flag flag)
        : m_raw(flag)
    {
    }
    constexpr explicit MessageFilters(int rawValue)
        : m_raw(rawValue)
    {
    }

    constexpr int rawValue() const { return m_raw; }
    constexpr bool isEmpty() const { return m_raw == 0; }
    constexpr bool contains(MessageFilters other) const { return (m_raw & other.m_raw) == other.m_raw; }
    void insert(MessageFilters other) { m_raw |= other.m_raw; }
    void remove(MessageFilters other) { m_raw &= ~other.m_raw; }
    friend constexpr MessageFilters operator|(MessageFilters a, MessageFilters b)
    {
        return MessageFilters(a.m_raw | b.m_raw);
    }

    // The seven filters in table order.
    static const QList<Entry> &all();

    // The labels of the filters in the set, in table order, joined by " · "; empty for no filter.
    QString summary() const;
    // One server condition per filter in the set, in table order, for the caller to join with `and`.
    // "Addressed to me" has none (the server cannot express it); "today" is received after the start
    // of the current day in the clock's time zone, taken now.
    QList<MailFilter> jmapConditions(const Clock &clock) const;
    // The local test: whether `email` passes every filter. `myAddresses` holds lower-cased addresses and
    // is compared exactly; only the To addresses are looked at. "Today" is the clock's current day in
    // its time zone.
    bool matches(const Email &email, const QSet<QString> &myAddresses, const Clock &clock) const;

    friend constexpr bool operator==(MessageFilters, MessageFilters) = default;

private:
    int m_raw = 0;
};

template <> struct JSONCoder<MessageFilters> {
    static JSON encode(MessageFilters filters) { return JSON(filters.rawValue()); }
    static MessageFilters decode(const JSON &json) { return MessageFilters(JSONCoder<int>::decode(json)); }
};

} // namespace ostrel
