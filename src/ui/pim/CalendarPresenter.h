#pragma once
// The calendar window's behaviour: the month shown and its 42-day grid, the selected day and its
// events, the calendar strip, the day pane's rows and menus, the loads, and which event the editor
// is open on. Dates are the days of the clock's time zone; the locale gives the first weekday, the
// weekday symbols and every date text.

#include "core/MailDate.h"
#include "pim/CalendarEvent.h"

#include <QCoroTask>
#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class Clock;
class MailModel;

class CalendarPresenter : public QObject {
    Q_OBJECT
public:
    // One cell of the month grid.
    struct DayCell {
        QDate day;
        QString number;
        bool inMonth = false;
        bool isToday = false;
        bool isSelected = false;
        QStringList chips; // the titles of the first three events
        QString more; // "<n> more" for a fourth event onward, else empty
    };
    // One checkbox of the calendar strip.
    struct CalendarSwitch {
        QString id;
        QString title;
        bool shown = true;
    };
    // The lines of one event in the day pane; empty texts are lines not shown.
    struct EventRow {
        QString title;
        QString time;
        QString location;
        QString participants;
        QString details;
        QString calendar;
    };
    enum class MenuItem { editEvent, deleteEvent, separator, openMeetingLink };

    // Opens a link with the desktop's handler; true when it was handed over.
    using LinkOpener = std::function<bool(const QUrl &)>;

    // `model` and `clock` must outlive the presenter.
    CalendarPresenter(
        MailModel &model, const Clock &clock, const QLocale &locale = QLocale(), QObject *parent = nullptr);
    ~CalendarPresenter() override;

    // --- State --------------------------------------------------------------------------------
    QDate month() const { return m_month; }
    QDate selectedDay() const { return m_selectedDay; }
    const std::optional<CalendarEvent> &editing() const { return m_editing; }
    QDate today() const;

    // --- Derived values -----------------------------------------------------------------------
    QDate monthStart() const;
    QDate monthEnd() const; // the first day of the next month
    // The 42 days, six rows of seven from the first weekday on or before the 1st.
    QList<QDate> gridDays() const;
    // The very short weekday symbols, the first weekday's first.
    QStringList weekdaySymbols() const;
    // Visible events by the day (in the clock's zone) of their start, each list in the model's order.
    QHash<QDate, QList<CalendarEvent>> eventsByDay() const;
    QList<CalendarEvent> dayEvents() const;
    QList<DayCell> cells() const;
    // Mon = 1 ... Sun = 7, as Qt numbers them.
    Qt::DayOfWeek firstDayOfWeek() const { return m_firstDay; }
    void setFirstDayOfWeek(Qt::DayOfWeek day);
    // The range a load asks for: from the first cell's midnight to the midnight after the last cell.
    std::pair<QDateTime, QDateTime> loadRange() const;

    // --- Header -------------------------------------------------------------------------------
    QString monthTitle() const;
    bool isLoading() const;
    bool canCreate() const;

    // --- Calendar strip and day pane ------------------------------------------------------------
    QList<CalendarSwitch> calendarSwitches() const;
    // The strip's text when there are no calendars.
    QString noCalendarsText() const;
    void setCalendarShown(const QString &id, bool shown);
    QString dayTitle() const;
    EventRow row(const CalendarEvent &event) const;
    bool canEdit(const CalendarEvent &event) const;
    QList<MenuItem> menu(const CalendarEvent &event) const;
    QString timeText(const QDateTime &date) const;

    // --- Actions ------------------------------------------------------------------------------
    // The window came on screen: loads the shown range.
    void appear();
    void step(int months);
    void goToToday();
    void select(const QDate &day);
    // A click on a cell selects it; a double click also opens the editor on a new event there.
    void doubleClick(const QDate &day);
    // Opens the editor on a new event on the day (the selected one by default).
    void createEvent(std::optional<QDate> day = std::nullopt);
    // Opens the editor on an existing event, when it may be edited.
    void editEvent(const CalendarEvent &event);
    // The editor closed; a change reloads the shown range.
    void finishEditing(bool changed);
    // The sheet went away by other means: closes without reloading.
    void dismissEditor();
    QCoro::Task<> deleteEvent(CalendarEvent event);
    // Only http and https links with a host go to the opener; anything else is ignored.
    bool openMeetingLink(const CalendarEvent &event);
    void setLinkOpener(LinkOpener opener) { m_openLink = std::move(opener); }

    // Loads the shown range (one load at a time; a range asked for meanwhile is loaded after it).
    QCoro::Task<> reload();

signals:
    void changed();
    void editingChanged();

private:
    QDateTime midnight(const QDate &day) const;
    void setMonth(const QDate &month);
    void setEditing(std::optional<CalendarEvent> event);

    MailModel &m_model;
    const Clock &m_clock;
    QLocale m_locale;
    Qt::DayOfWeek m_firstDay;
    std::unique_ptr<MailDate> m_dates;
    QDate m_month;
    QDate m_selectedDay;
    std::optional<CalendarEvent> m_editing;
    bool m_loading = false;
    std::optional<std::pair<QDateTime, QDateTime>> m_wanted;
    LinkOpener m_openLink;
};

} // namespace ostrel
