#pragma once
// The date texts of the message list and the message header, in the user's locale, time zone and calendar.
// Field order and punctuation come from the locale's own patterns, never from a fixed pattern.

#include <QtCore/QCalendar>
#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <memory>

namespace ostrel {

class Clock;

class MailDate {
public:
    MailDate(const QLocale &locale, const QTimeZone &zone, const QCalendar &calendar = QCalendar());
    // The zone and calendar of `clock` as they are now; a later change is not picked up.
    explicit MailDate(const Clock &clock, const QLocale &locale = QLocale());
    ~MailDate();
    MailDate(const MailDate &) = delete;
    MailDate &operator=(const MailDate &) = delete;

    // The program's formatters: the user's locale and the system clock's zone and calendar at first use.
    static const MailDate &shared();

    // The date column of a message-list row: the time today, "Yesterday", the weekday within the last
    // six whole days, else day and month (with the year when it is not `now`'s year).
    QString listStamp(const QDateTime &date, const QDateTime &now) const;
    // The message header's date: full date and short time.
    QString headerStamp(const QDateTime &date) const;
    // A date in running text (a reply's attribution, a forwarded message's header): medium date and
    // short time.
    QString mediumStamp(const QDateTime &date) const;
    // The calendar windows' texts: a month with its year ("MMMM yyyy" in the locale's order), a full
    // date without time, a short time without date, and a short date with a short time.
    QString monthTitle(const QDateTime &date) const;
    QString fullDate(const QDateTime &date) const;
    QString shortTime(const QDateTime &date) const;
    QString shortStamp(const QDateTime &date) const;

private:
    enum class Style { time, weekday, shortDate, dateWithYear, full, medium, month, fullDate, shortStamp };
    QString format(Style style, const QDateTime &date) const;

    struct Formatters;
    std::unique_ptr<Formatters> m_formatters;
    QTimeZone m_zone;
    QCalendar m_calendar;
};

} // namespace ostrel
