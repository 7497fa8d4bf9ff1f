/*
 * Builds the tab's two sections and keeps their controls in step with the preferences and the
 * presenter. What the user picks is written straight to the preferences, and the presenter's
 * changed signal then calls refresh(), which sets every control again from the stored values. The
 * buttons start permission requests in the presenter. The dialog that puts such a request to the
 * user is made here too, as a free-standing function that needs no instance of the tab.
 */
#include "ui/settings/PersonalDataSettings.h"

#include "app/PlainText.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/settings/SettingsForm.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

PersonalDataSettings::PersonalDataSettings(MailModel &model, Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_presenter(model, preferences)
{
    SettingsForm *form = SettingsForm::fill(this);
    // An item's row is its position in allCases(). The handlers below and refresh() turn rows into
    // sources and back by that position, so the items must keep this order.
    const auto sourcePicker = [this] {
        auto *box = new QComboBox(this);
        for (PersonalDataSource source : PersonalDataSource::allCases())
            box->addItem(source.label());
        return box;
    };
    // The text is left empty here; refresh() fills it from the presenter's permission.
    const auto accessLabel = [this] {
        QLabel *label = PlainText::label(QString(), this);
        label->setFont(SettingsForm::smallFont(label->font()));
        label->setWordWrap(true);
        return label;
    };

    QFormLayout *contacts = form->addSection(QStringLiteral("Contacts"));
    m_contactsSource = sourcePicker();
    contacts->addRow(QStringLiteral("Read contacts from"), m_contactsSource);
    m_contactsAccess = accessLabel();
    contacts->addRow(QStringLiteral("Access"), m_contactsAccess);
    m_allowContacts = new QPushButton(QStringLiteral("Allow Access to Contacts"), this);
    // Maximum keeps the button at its natural width; it has the whole form row to itself and would
    // otherwise stretch across it.
    m_allowContacts->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    contacts->addRow(m_allowContacts);
    m_contactsText = SettingsForm::caption(QString(), this);
    contacts->addRow(m_contactsText);

    QFormLayout *calendars = form->addSection(QStringLiteral("Calendars"));
    m_calendarsSource = sourcePicker();
    calendars->addRow(QStringLiteral("Read calendars from"), m_calendarsSource);
    m_calendarAccess = accessLabel();
    calendars->addRow(QStringLiteral("Access"), m_calendarAccess);
    m_allowCalendars = new QPushButton(QStringLiteral("Allow Access to Calendar"), this);
    m_allowCalendars->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    calendars->addRow(m_allowCalendars);
    m_calendarsText = SettingsForm::caption(QString(), this);
    calendars->addRow(m_calendarsText);
    m_reminders = new QCheckBox(QStringLiteral("Remind me about events"), this);
    calendars->addRow(m_reminders);
    calendars->addRow(SettingsForm::caption(PersonalDataSettingsPresenter::remindersNote, this));

    // activated comes only from the user's choice, not from setCurrentIndex(), so refresh() can't
    // write a source back through it.
    connect(m_contactsSource, &QComboBox::activated, this,
        [this](int row) { m_preferences.setContactsSource(PersonalDataSource::allCases().at(row)); });
    connect(m_calendarsSource, &QComboBox::activated, this,
        [this](int row) { m_preferences.setCalendarsSource(PersonalDataSource::allCases().at(row)); });
    // toggled also fires on setChecked(), which is why refresh() has to silence this box first.
    connect(m_reminders, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setEventReminders(on); });
    // The returned task is dropped, but the coroutine runs on to its end by itself; the presenter
    // guards against being destroyed meanwhile.
    connect(m_allowContacts, &QPushButton::clicked, this, [this] { m_presenter.allowContacts(); });
    connect(m_allowCalendars, &QPushButton::clicked, this, [this] { m_presenter.allowCalendars(); });
    connect(&m_presenter, &PersonalDataSettingsPresenter::changed, this, &PersonalDataSettings::refresh);
    // A permission granted elsewhere shows when the program comes back to the front.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_presenter.refresh();
    });
    // Fills the controls at once from the presenter's initial permissions. The real ones are read
    // from the event loop, after the constructor has returned, and cause another refresh only if
    // they differ.
    refresh();
    QTimer::singleShot(0, this, [this] { m_presenter.refresh(); });
}

LocalDirectory::Prompt PersonalDataSettings::dialogPrompt()
{
    // The lambda captures nothing, and both arguments are taken by value, so the coroutine's frame
    // owns all it uses.
    return [](LocalDirectory::Kind kind, QString folder) -> QCoro::Task<bool> {
        const QString what
            = kind == LocalDirectory::Kind::contacts ? QStringLiteral("contacts") : QStringLiteral("calendars");
        // On the heap and guarded: the box's loop may take its window, and the box with it, away.
        const QPointer<QMessageBox> box = PlainText::messageBox(QMessageBox::Question, QStringLiteral("Allow Access"),
            QStringLiteral("Ostrel would like to read the %1 in “%2”. Nothing there is ever changed.")
                .arg(what, folder),
            QApplication::activeWindow());
        // The box must outlive its own closing, as the pointer is tested and the box deleted by
        // hand below.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter on the open dialog refuses; access needs a deliberate Yes.
        box->setDefaultButton(QMessageBox::No);
        const int answer = box->exec();
        // A null box means it was destroyed while exec() ran, and that counts as a refusal
        // whatever exec() returned. Deleting the null pointer afterwards does nothing.
        const bool allowed = box && answer == QMessageBox::Yes;
        delete box.data();
        co_return allowed;
    };
}

void PersonalDataSettings::refresh()
{
    using Kind = LocalDirectory::Kind;
    {
        // Silences the three controls until the end of this block, so that showing a stored value
        // doesn't count as a change by the user and get saved again.
        const SettingsForm::Quiet quiet({ m_contactsSource, m_calendarsSource, m_reminders });
        m_contactsSource->setCurrentIndex(int(PersonalDataSource::allCases().indexOf(m_preferences.contactsSource())));
        m_calendarsSource->setCurrentIndex(
            int(PersonalDataSource::allCases().indexOf(m_preferences.calendarsSource())));
        m_reminders->setChecked(m_preferences.eventReminders());
        // The server's label depends on the accounts, so the texts are set on every refresh.
        // Changing an item's text in place keeps the selection.
        for (QComboBox *box : { m_contactsSource, m_calendarsSource })
            for (qsizetype row = 0; row < PersonalDataSource::allCases().size(); ++row)
                box->setItemText(int(row), m_presenter.sourceLabel(PersonalDataSource::allCases().at(row)));
    }

    const auto showRow = [](QWidget *field, bool shown) {
        // addRow() moved the field from this tab into the section's box, so its parent's layout is
        // the form it stands in. Hiding the row through the form takes the label on the left along
        // with the field.
        auto *form = qobject_cast<QFormLayout *>(field->parentWidget()->layout());
        if (form)
            form->setRowVisible(field, shown);
    };
    m_contactsAccess->setText(LocalDirectory::label(m_presenter.contactsAccess()));
    m_calendarAccess->setText(LocalDirectory::label(m_presenter.calendarAccess()));
    // With the computer as the source and access granted, the permission row shows and the button
    // is hidden; with the server as the source both are hidden.
    showRow(m_contactsAccess, m_presenter.showsAccess(Kind::contacts));
    showRow(m_allowContacts, m_presenter.showsAllowButton(Kind::contacts));
    showRow(m_calendarAccess, m_presenter.showsAccess(Kind::calendars));
    showRow(m_allowCalendars, m_presenter.showsAllowButton(Kind::calendars));
    m_contactsText->setText(m_presenter.sourceText(Kind::contacts));
    m_calendarsText->setText(m_presenter.sourceText(Kind::calendars));
}

} // namespace ostrel
