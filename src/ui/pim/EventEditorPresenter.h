#pragma once
// The event editor's behaviour: a private copy of one event, the rules that keep its times, all-day
// flag, participants and reminders consistent, which controls show and are enabled, and the save and
// delete that end the sheet. Nothing reaches the model before Save or a confirmed Delete.

#include "pim/CalendarEvent.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <functional>

namespace ostrel {

class MailModel;

class EventEditorPresenter : public QObject {
    Q_OBJECT
public:
    struct Choice {
        QString title;
        QString value; // a calendar id
    };
    struct ReminderChoice {
        QString title;
        int minutes = 0;
    };
    using Finish = std::function<void(bool changed)>;

    // The reminder offsets the "Add reminder" menu offers, in its order.
    static const QList<int> &offeredReminders();

    // `model` must outlive the presenter. Day boundaries (all-day) are those of `zone`.
    EventEditorPresenter(MailModel &model, CalendarEvent event, Finish onFinish,
        const QTimeZone &zone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);

    const CalendarEvent &event() const { return m_event; }
    bool isNew() const { return m_event.isNew(); }
    bool isSaving() const { return m_isSaving; }
    bool isConfirmingDelete() const { return m_confirmingDelete; }
    const QString &participantText() const { return m_participantText; }

    QString title() const;
    bool showsDelete() const { return !isNew(); }
    bool canSave() const;
    // The calendar menu shows with two calendars or more, and only a new event may change calendar.
    bool showsCalendarMenu() const;
    bool calendarMenuEnabled() const { return isNew(); }
    QList<Choice> calendarChoices() const;
    QList<ReminderChoice> reminderRows() const;
    QList<ReminderChoice> reminderMenu() const;
    bool canAddParticipant() const;
    QString deleteTitle() const;
    static QString deleteMessage();

    void setTitle(const QString &text);
    void setDetails(const QString &text);
    void setLocation(const QString &text);
    void setMeetingLink(const QString &text);
    void setRecurrence(EventRecurrence recurrence);
    void setCalendarId(const QString &id);
    // On: the start moves to its day's first minute and the end to at least a day after it.
    void setAllDay(bool allDay);
    // The end follows, keeping the event's length.
    void setStart(const QDateTime &start);
    // Never before the start.
    void setEnd(const QDateTime &end);
    void setParticipantText(const QString &text);
    // Adds the typed address (trimmed of spaces and tabs) when it holds "@" and is not listed yet.
    bool addParticipant();
    void removeParticipant(int index);
    void addReminder(int minutes);
    void removeReminder(int minutes);

    // Saves (to the default calendar when the event names none) and finishes on success.
    QCoro::Task<> save();
    void requestDelete();
    void cancelDelete();
    // Deletes the event on the server and finishes, whatever the outcome.
    QCoro::Task<> confirmDelete();
    void cancel();

signals:
    void changed();

private:
    void update();

    MailModel &m_model;
    CalendarEvent m_event;
    Finish m_onFinish;
    QTimeZone m_zone;
    bool m_isSaving = false;
    bool m_confirmingDelete = false;
    QString m_participantText;
};

// Spaces and tabs off both ends; line breaks stay.
QString trimmedBlanks(const QString &text);

} // namespace ostrel
