/*
 * Builds the form for editing a calendar event and ties it to a presenter that holds the edited
 * values. Controls report user input to the presenter, whose changed signal runs refresh(), which
 * writes the state back into the controls. Because of this loop, refresh() blocks signals or skips
 * text that already matches, so its writes are not taken for edits and the cursor stays put. Times
 * appear as wall-clock values of the given zone through shown() and are turned back by picked().
 * Participant and reminder rows are rebuilt when their lists change.
 */
#include "ui/pim/EventEditor.h"

#include "app/LaterDeletion.h"
#include "model/MailModel.h"
#include "pim/LocalTime.h"
#include "ui/pim/EventEditorPresenter.h"
#include "ui/pim/PimStyle.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// A caption over its control.
QWidget *section(const QString &caption, QWidget *content, QWidget *parent)
{
    // Adding `content` to the layout makes it a child of the box, whatever parent it was created
    // with. Hiding the box therefore hides caption and control together, as refresh() does with
    // the calendar section.
    auto *box = new QWidget(parent);
    QVBoxLayout *layout = pim::column(box, 4);
    layout->addWidget(pim::label(caption, 11, QFont::Medium, true, box));
    layout->addWidget(content);
    return box;
}

// QLineEdit::setText() moves the cursor to the end, so a field that already matches is left alone;
// otherwise a refresh during typing in the middle of a word would throw the cursor to the end.
void setText(QLineEdit *field, const QString &text)
{
    if (field->text() != text) {
        const QSignalBlocker block(field);
        field->setText(text);
    }
}

} // namespace

// The presenter takes over `onFinish`; the dialog keeps the zone for its own two conversions.
EventEditor::EventEditor(MailModel &model, const CalendarEvent &event, const QTimeZone &zone,
    std::function<void(bool changed)> onFinish, QWidget *parent)
    : QDialog(parent)
    , m_presenter(new EventEditorPresenter(model, event, std::move(onFinish), zone, this))
    , m_zone(zone)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 640);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 14, 18, 14);
    m_title = pim::label(m_presenter->title(), 15, QFont::DemiBold, false, header);
    setWindowTitle(m_presenter->title());
    auto *close = pim::symbolButton(QStringLiteral("xmark"), QStringLiteral("✕"), header);
    // The cross, the Cancel button and the Escape key all end in reject(), so the presenter hears
    // of each.
    connect(close, &QToolButton::clicked, this, &EventEditor::reject);
    headerLayout->addWidget(m_title);
    headerLayout->addStretch(1);
    headerLayout->addWidget(close);
    outer->addWidget(header);
    outer->addWidget(pim::separator(this));

    const auto [scroll, form, column] = pim::scrollingForm(this, 18, 14);

    m_titleField = new QLineEdit(form);
    m_titleField->setPlaceholderText(QStringLiteral("Title"));
    // textEdited is sent for the user's typing and not for setText(), so what refresh() writes
    // does not come back here.
    connect(m_titleField, &QLineEdit::textEdited, m_presenter, &EventEditorPresenter::setTitle);
    column->addWidget(section(QStringLiteral("Title"), m_titleField, form));

    m_details = new QPlainTextEdit(form);
    m_details->setFont(pim::font(12));
    m_details->setFixedHeight(64);
    // QPlainTextEdit has no signal for user edits alone, so refresh() has to block this one while
    // it writes.
    connect(m_details, &QPlainTextEdit::textChanged, m_presenter,
        [this] { m_presenter->setDetails(m_details->toPlainText()); });
    column->addWidget(section(QStringLiteral("Description"), m_details, form));

    m_location = new QLineEdit(form);
    m_location->setPlaceholderText(QStringLiteral("Location"));
    connect(m_location, &QLineEdit::textEdited, m_presenter, &EventEditorPresenter::setLocation);
    column->addWidget(section(QStringLiteral("Location"), m_location, form));

    m_link = new QLineEdit(form);
    m_link->setPlaceholderText(QStringLiteral("https://meet.example.com/…"));
    connect(m_link, &QLineEdit::textEdited, m_presenter, &EventEditorPresenter::setMeetingLink);
    column->addWidget(section(QStringLiteral("Meeting link"), m_link, form));

    auto *people = new QWidget(form);
    QVBoxLayout *peopleLayout = pim::column(people, 5);
    // Holds nothing but the participant rows, so a rebuild can empty it without touching the
    // address field below.
    auto *rows = new QWidget(people);
    m_participants = pim::column(rows, 5);
    peopleLayout->addWidget(rows);
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(6);
    m_participantField = new QLineEdit(people);
    m_participantField->setPlaceholderText(QStringLiteral("Add email address"));
    m_addParticipant = new QPushButton(QStringLiteral("Add"), people);
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would then take Return away from Save.
    m_addParticipant->setAutoDefault(false);
    addRow->addWidget(m_participantField, 1);
    addRow->addWidget(m_addParticipant);
    peopleLayout->addLayout(addRow);
    connect(m_participantField, &QLineEdit::textEdited, m_presenter, &EventEditorPresenter::setParticipantText);
    // Return in the address field adds the address; it must not reach the sheet's default button.
    m_participantField->installEventFilter(this);
    connect(m_addParticipant, &QPushButton::clicked, m_presenter, [this] { m_presenter->addParticipant(); });
    column->addWidget(section(QStringLiteral("Participants"), people, form));

    m_allDay = new QCheckBox(QStringLiteral("All-day event"), form);
    connect(m_allDay, &QCheckBox::toggled, m_presenter, &EventEditorPresenter::setAllDay);
    column->addWidget(m_allDay);

    auto *times = new QHBoxLayout;
    times->setSpacing(14);
    m_start = new QDateTimeEdit(form);
    m_end = new QDateTimeEdit(form);
    for (QDateTimeEdit *edit : { m_start, m_end })
        edit->setCalendarPopup(true);
    connect(m_start, &QDateTimeEdit::dateTimeChanged, m_presenter,
        [this](const QDateTime &wall) { m_presenter->setStart(picked(wall)); });
    connect(m_end, &QDateTimeEdit::dateTimeChanged, m_presenter,
        [this](const QDateTime &wall) { m_presenter->setEnd(picked(wall)); });
    times->addWidget(section(QStringLiteral("Starts"), m_start, form), 1, Qt::AlignTop);
    times->addWidget(section(QStringLiteral("Ends"), m_end, form), 1, Qt::AlignTop);
    column->addLayout(times);

    m_recurrence = new QComboBox(form);
    // refresh() selects an entry by its position in allEventRecurrences(), so the items must keep
    // that order.
    for (EventRecurrence recurrence : allEventRecurrences())
        m_recurrence->addItem(label(recurrence), rawValue(recurrence));
    // activated is sent for the user's choice and not for setCurrentIndex(). Item data that
    // converts to no recurrence is ignored.
    connect(m_recurrence, &QComboBox::activated, m_presenter, [this](int index) {
        if (const auto recurrence
            = fromRawValue(std::type_identity<EventRecurrence>(), m_recurrence->itemData(index).toString()))
            m_presenter->setRecurrence(*recurrence);
    });
    column->addWidget(section(QStringLiteral("Recurrence"), m_recurrence, form));

    auto *reminders = new QWidget(form);
    QVBoxLayout *remindersLayout = pim::column(reminders, 5);
    auto *reminderRows = new QWidget(reminders);
    m_reminders = pim::column(reminderRows, 5);
    remindersLayout->addWidget(reminderRows);
    auto *addReminder = new QToolButton(reminders);
    addReminder->setText(QStringLiteral("Add reminder"));
    addReminder->setAutoRaise(true);
    addReminder->setPopupMode(QToolButton::InstantPopup);
    auto *reminderMenu = new QMenu(addReminder);
    for (const auto &choice : m_presenter->reminderMenu()) {
        const int minutes = choice.minutes;
        reminderMenu->addAction(choice.title, m_presenter, [this, minutes] { m_presenter->addReminder(minutes); });
    }
    addReminder->setMenu(reminderMenu);
    remindersLayout->addWidget(addReminder, 0, Qt::AlignLeft);
    column->addWidget(section(QStringLiteral("Reminders"), reminders, form));

    m_calendar = new QComboBox(form);
    // Filled once, here; refresh() later picks among these entries but adds none.
    for (const auto &choice : m_presenter->calendarChoices())
        m_calendar->addItem(choice.title, choice.value);
    connect(m_calendar, &QComboBox::activated, m_presenter,
        [this](int index) { m_presenter->setCalendarId(m_calendar->itemData(index).toString()); });
    m_calendarSection = section(QStringLiteral("Calendar"), m_calendar, form);
    column->addWidget(m_calendarSection);
    column->addStretch(1);
    outer->addWidget(scroll, 1);
    outer->addWidget(pim::separator(this));

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(14, 14, 14, 14);
    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    m_delete->setAutoDefault(false);
    m_progress = new QProgressBar(this);
    // A minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(40, 8);
    m_progress->setTextVisible(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    bar->addWidget(m_delete);
    bar->addWidget(m_progress);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(m_save);
    outer->addLayout(bar);
    connect(m_delete, &QPushButton::clicked, this, &EventEditor::confirmDelete);
    connect(cancel, &QPushButton::clicked, this, &EventEditor::reject);
    connect(m_save, &QPushButton::clicked, m_presenter, [this] { [[maybe_unused]] auto task = m_presenter->save(); });

    connect(m_presenter, &EventEditorPresenter::changed, this, &EventEditor::refresh);
    refresh();
    // Set after the first refresh() so that both rebuilds run once even for empty lists. Otherwise
    // an event without reminders would match the empty key at once and its "No reminders" line
    // would be missing.
    m_built = true;
}

// Converts an instant to the wall-clock time of m_zone, then drops the zone so that the field
// shows those digits unchanged. For a zone two hours ahead of UTC, 14:00 UTC appears as 16:00,
// whatever zone the computer is set to.
QDateTime EventEditor::shown(const QDateTime &date) const
{
    const QDateTime local = date.toTimeZone(m_zone);
    return QDateTime(local.date(), local.time());
}

// The way back from shown(): takes the date and time in the field and reads them in m_zone,
// ignoring the zone the field's value carries. In the same example, 16:00 becomes the instant
// 14:00 UTC again.
QDateTime EventEditor::picked(const QDateTime &wall) const
{
    return LocalTime::existing(wall.date(), wall.time(), m_zone);
}

void EventEditor::refresh()
{
    const CalendarEvent &event = m_presenter->event();
    setText(m_titleField, event.title);
    // setPlainText() resets the cursor and the undo history, so equal text is not written.
    if (m_details->toPlainText() != event.details) {
        const QSignalBlocker block(m_details);
        m_details->setPlainText(event.details);
    }
    setText(m_location, event.location);
    setText(m_link, event.meetingLink);
    setText(m_participantField, m_presenter->participantText());
    m_addParticipant->setEnabled(m_presenter->canAddParticipant());
    rebuildParticipants();
    {
        // The blockers last to the end of this scope. Without them the steps below would reach the
        // presenter as edits, for instance with the start already moved and the end still the old
        // one.
        const QSignalBlocker blockAllDay(m_allDay);
        m_allDay->setChecked(event.isAllDay);
        const QSignalBlocker blockStart(m_start);
        const QSignalBlocker blockEnd(m_end);
        const QString format = event.isAllDay ? QLocale().dateFormat(QLocale::ShortFormat)
                                              : QLocale().dateTimeFormat(QLocale::ShortFormat);
        for (QDateTimeEdit *edit : { m_start, m_end })
            edit->setDisplayFormat(format);
        m_start->setDateTime(shown(event.start));
        // The minimum has to move before the end is set. When an event goes from 15:00-16:00 to
        // 10:00-11:00, the field could not hold 11:00 while its minimum was still 15:00.
        m_end->setMinimumDateTime(shown(event.start));
        m_end->setDateTime(shown(event.end));
    }
    {
        const QSignalBlocker block(m_recurrence);
        m_recurrence->setCurrentIndex(int(allEventRecurrences().indexOf(event.recurrence)));
    }
    rebuildReminders();
    m_calendarSection->setVisible(m_presenter->showsCalendarMenu());
    {
        const QSignalBlocker block(m_calendar);
        // Looks for the calendar key first and then for the plain id. If neither is among the
        // entries the index is -1, and the box shows no choice.
        int shown = m_calendar->findData(event.calendarKey());
        if (shown < 0)
            shown = m_calendar->findData(event.calendarId);
        m_calendar->setCurrentIndex(shown);
        m_calendar->setEnabled(m_presenter->calendarMenuEnabled());
    }
    m_delete->setVisible(m_presenter->showsDelete());
    m_progress->setVisible(m_presenter->isSaving());
    m_save->setEnabled(m_presenter->canSave());
}

void EventEditor::rebuildParticipants()
{
    const QStringList participants = m_presenter->event().participants;
    // An unchanged list keeps its rows, so edits to other fields do not rebuild them.
    if (m_built && participants == m_participantKey)
        return;
    m_participantKey = participants;
    // A row goes from inside its own remove button's signal.
    LaterDeletion::clear(m_participants);
    // Each button removes by position, which stays right because a changed list gets new rows:
    // once 0 is removed from three, the remaining two are numbered 0 and 1. Equal addresses can
    // also be told apart this way.
    for (int i = 0; i < participants.size(); ++i)
        m_participants->addWidget(
            pim::removableRow(participants.at(i), [this, i] { m_presenter->removeParticipant(i); }));
}

// Works like rebuildParticipants(), with the list of minutes as the key, and puts in a line of
// text when there are no reminders.
void EventEditor::rebuildReminders()
{
    const QList<int> minutes = m_presenter->event().reminderMinutes;
    if (m_built && minutes == m_reminderKey)
        return;
    m_reminderKey = minutes;
    LaterDeletion::clear(m_reminders);
    if (minutes.isEmpty())
        m_reminders->addWidget(pim::label(QStringLiteral("No reminders"), 11, QFont::Normal, true));
    for (const auto &row : m_presenter->reminderRows()) {
        // Removal goes by the number of minutes and not by position, so it does not depend on the
        // order in which the presenter lists the rows.
        const int value = row.minutes;
        m_reminders->addWidget(pim::removableRow(row.title, [this, value] { m_presenter->removeReminder(value); }));
    }
}

void EventEditor::confirmDelete()
{
    // The presenter must have the request before the question is put.
    m_presenter->requestDelete();
    pim::confirmDeletion(this, m_presenter, EventEditorPresenter::deleteMessage());
}

bool EventEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_participantField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Catches both the main Return key and the keypad's Enter. Returning true ends the key
        // press here; passed on, it would reach the dialog and press Save.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_presenter->addParticipant();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Overrides the dialog's own handling so that the presenter is told of the cancellation before the
// dialog closes.
void EventEditor::reject()
{
    m_presenter->cancel();
    QDialog::reject();
}

} // namespace ostrel
