#pragma once
// The "Calendar" window: the month grid with its header and calendar strip on the left, the selected
// day's events on the right, and the event editor as a sheet over it. The behaviour is the
// CalendarPresenter's; this widget shows it and forwards the user's input.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace ostrel {

class CalendarPresenter;
class Clock;
class EventEditor;
class MailModel;

class CalendarWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ostrel-calendar");

    // `model` and `clock` must outlive the window.
    explicit CalendarWindow(MailModel &model, const Clock &clock, QWidget *parent = nullptr);
    ~CalendarWindow() override;

    CalendarPresenter &presenter() const { return *m_presenter; }
    // The open editor sheet, if any.
    EventEditor *editor() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildStrip();
    void editingChanged();
    void showEventMenu(const QPoint &at);

    MailModel &m_model;
    const Clock &m_clock;
    CalendarPresenter *m_presenter;
    QLabel *m_title = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_create = nullptr;
    QWidget *m_grid = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QList<QCheckBox *> m_stripBoxes;
    QLabel *m_noCalendars = nullptr;
    QLabel *m_dayTitle = nullptr;
    QStackedWidget *m_dayStack = nullptr;
    QPushButton *m_createOnDay = nullptr;
    QListView *m_events = nullptr;
    QPointer<EventEditor> m_editor;
    bool m_appeared = false;
};

} // namespace ostrel
