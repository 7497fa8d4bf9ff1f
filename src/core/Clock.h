#pragma once
// The time source every waiting or date-grouping piece takes, so tests run in fixed time without sleeping.

#include <QtCore/QCalendar>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QTimeZone>
#include <QCoroTask>
#include <chrono>
#include <stop_token>

class QTimer;

namespace ostrel {

class Clock {
public:
    virtual ~Clock() = default;
    // The current point in time, in UTC.
    virtual QDateTime now() const = 0;
    // The user's time zone and calendar, for grouping and cut-off dates.
    virtual QTimeZone timeZone() const = 0;
    virtual QCalendar calendar() const { return QCalendar(); }
    // Suspends for `duration`. Throws CancellationError as soon as `token` fires (also when it
    // has fired already). Resumes on the awaiting thread.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token token = {}) = 0;

    // The process's real clock in the system time zone.
    static Clock &system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token token = {}) override;
};

// A clock for tests: time stands still until advanced; sleepers wake when their deadline is reached.
// Sleepers resume from the event loop, so a test advances and then processes events.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc()),
                         QTimeZone zone = QTimeZone::utc());
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token token = {}) override;

    void setNow(const QDateTime &now);
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }
    void advance(std::chrono::milliseconds by);
    // Every duration asked of sleep(), in order: lets tests check back-off sequences.
    const QList<std::chrono::milliseconds> &requestedSleeps() const { return m_requested; }
    int pendingSleeps() const { return int(m_sleepers.size()); }

private:
    struct Sleeper {
        QDateTime deadline;
        QTimer *timer;
    };
    void wakeDue();

    QDateTime m_now;
    QTimeZone m_zone;
    QList<std::chrono::milliseconds> m_requested;
    QList<Sleeper> m_sleepers;
};

} // namespace ostrel
