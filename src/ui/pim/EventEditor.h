/*
 * Holds the view side of the event editor: the dialog owns the input widgets, while the event
 * being edited and its rules live in EventEditorPresenter. Edits go in through the presenter's
 * setters, and the result leaves through the callback given to the constructor.
 */
#pragma once
// The event editor sheet: a window-modal dialog over the calendar that shows an EventEditorPresenter
// and forwards the user's input to it. Escape, the close button and Cancel finish without a change.

#include <QtCore/QTimeZone>
#include <QtWidgets/QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class EventEditorPresenter;
class MailModel;
struct CalendarEvent;

class EventEditor : public QDialog {
    Q_OBJECT
public:
    // EventEditorPresenter keeps a reference to the model, not a copy, so the model has to outlive
    // the dialog.
    EventEditor(MailModel &model, const CalendarEvent &event, const QTimeZone &zone,
        std::function<void(bool changed)> onFinish, QWidget *parent = nullptr);

    // Unlike the widget pointers below, m_presenter has no null default; the reference is valid
    // only once the constructor has set it.
    EventEditorPresenter &presenter() const { return *m_presenter; }

    // QDialog sends both Escape and the closing of its window through reject(), so one override
    // catches both.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void rebuildParticipants();
    void rebuildReminders();
    QDateTime shown(const QDateTime &date) const;
    QDateTime picked(const QDateTime &wall) const;
    void confirmDelete();

    EventEditorPresenter *m_presenter;
    QTimeZone m_zone;
    QLabel *m_title = nullptr;
    QLineEdit *m_titleField = nullptr;
    QPlainTextEdit *m_details = nullptr;
    QLineEdit *m_location = nullptr;
    QLineEdit *m_link = nullptr;
    QVBoxLayout *m_participants = nullptr;
    QLineEdit *m_participantField = nullptr;
    QPushButton *m_addParticipant = nullptr;
    QCheckBox *m_allDay = nullptr;
    QDateTimeEdit *m_start = nullptr;
    QDateTimeEdit *m_end = nullptr;
    QComboBox *m_recurrence = nullptr;
    QVBoxLayout *m_reminders = nullptr;
    QWidget *m_calendarSection = nullptr;
    QComboBox *m_calendar = nullptr;
    QPushButton *m_delete = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_save = nullptr;
    QStringList m_participantKey;
    QList<int> m_reminderKey;
    bool m_built = false;
};

} // namespace ostrel
