#pragma once
// The "Reminders" window: the due reminders with their Snooze menu and Dismiss button, "Dismiss All"
// when two or more are due, and "No Reminders" when none are. The RemindersPresenter holds the
// behaviour; this widget shows it.

#include <QtWidgets/QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace ostrel {

class Clock;
class ReminderScheduler;
class RemindersPresenter;

class RemindersWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ostrel-reminders");

    // `scheduler` and `clock` must outlive the window.
    RemindersWindow(ReminderScheduler &scheduler, const Clock &clock, QWidget *parent = nullptr);

    RemindersPresenter &presenter() const { return *m_presenter; }
    QListView *list() const { return m_list; }

private:
    void refresh();

    RemindersPresenter *m_presenter;
    QStackedWidget *m_stack = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_footer = nullptr;
};

} // namespace ostrel
