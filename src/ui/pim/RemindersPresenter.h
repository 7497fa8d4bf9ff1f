#pragma once
// The reminders window's behaviour over the scheduler's due list (title, rows, snooze choices, the
// three actions), and the invisible presenter that opens the window when reminders fall due and
// closes it when none remain.

#include "core/MailDate.h"
#include "pim/ReminderScheduler.h"

#include <QtCore/QLocale>
#include <QtCore/QObject>
#include <functional>
#include <memory>

namespace ostrel {

class Clock;

class RemindersPresenter : public QObject {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString title;
        QString startLine; // "Starts in 5 minutes · <date and time>"
        QString location; // empty: no location line
    };
    struct SnoozeChoice {
        QString title;
        int minutes = 0;
    };

    // `scheduler` and `clock` must outlive the presenter.
    RemindersPresenter(
        ReminderScheduler &scheduler, const Clock &clock, const QLocale &locale = QLocale(), QObject *parent = nullptr);
    ~RemindersPresenter() override;

    QString windowTitle() const;
    bool isEmpty() const { return m_scheduler.due().isEmpty(); }
    bool showsDismissAll() const { return m_scheduler.due().size() >= 2; }
    // Computed when asked, against the clock's time then.
    QList<Row> rows() const;
    static QList<SnoozeChoice> snoozeChoices();

    // The actions name a reminder by its id; one no longer due is passed over.
    void snooze(const QString &id, int minutes);
    void dismiss(const QString &id);
    void dismissAll();

signals:
    void changed();

private:
    std::optional<DueReminder> find(const QString &id) const;

    ReminderScheduler &m_scheduler;
    const Clock &m_clock;
    std::unique_ptr<MailDate> m_dates;
};

class ReminderWindowPresenter : public QObject {
    Q_OBJECT
public:
    using WindowAction = std::function<void()>;

    // Acts only on changes of the due count after it was made.
    ReminderWindowPresenter(
        ReminderScheduler &scheduler, WindowAction openWindow, WindowAction dismissWindow, QObject *parent = nullptr);

    bool isShown() const { return m_isShown; }

private:
    void countChanged(qsizetype count);

    ReminderScheduler &m_scheduler;
    WindowAction m_open;
    WindowAction m_dismiss;
    qsizetype m_count;
    bool m_isShown = false;
};

} // namespace ostrel
