/*
 * Decides what the tab says and shows, and starts the reading of personal data when a source or a
 * permission changes. It keeps the last permissions it read, and refresh() is the one place that
 * updates them. Sources are read from the preferences on each call and never stored here. A
 * permission request runs as a coroutine that may outlast this object.
 */
#include "ui/settings/PersonalDataSettingsPresenter.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"

#include <QtCore/QPointer>

namespace ostrel {

PersonalDataSettingsPresenter::PersonalDataSettingsPresenter(
    MailModel &model, Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    // A change of source, here or anywhere else, reads the personal data again.
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::contactsSource || key == Preferences::Keys::calendarsSource)
            reload();
        // Sent for every key, since the view shows other preferences than the sources too. After a
        // change of source, refresh() may already have sent it once.
        emit changed();
    });
    // The server source names the accounts, which come and go.
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::accounts)
            emit changed();
    });
}

void PersonalDataSettingsPresenter::refresh()
{
    const Access contacts = m_model.localDirectory().contactsAccess();
    const Access calendars = m_model.localDirectory().calendarAccess();
    // Without a difference no signal goes out, so calling this each time the program comes to the
    // front costs the view nothing.
    if (contacts == m_contactsAccess && calendars == m_calendarAccess)
        return;
    m_contactsAccess = contacts;
    m_calendarAccess = calendars;
    emit changed();
}

void PersonalDataSettingsPresenter::reload()
{
    refresh();
    // Not waited for: the reload continues after this returns.
    m_model.reloadPersonalData();
}

QCoro::Task<> PersonalDataSettingsPresenter::allowContacts()
{
    return allow(LocalDirectory::Kind::contacts);
}

QCoro::Task<> PersonalDataSettingsPresenter::allowCalendars()
{
    return allow(LocalDirectory::Kind::calendars);
}

QCoro::Task<> PersonalDataSettingsPresenter::allow(LocalDirectory::Kind kind)
{
    // The user may take any time to answer, and the tab or the model can be gone by then. Members
    // are therefore used only before the first wait or behind these guards.
    const QPointer<PersonalDataSettingsPresenter> self(this);
    const QPointer<MailModel> model(&m_model);
    LocalDirectory &directory = m_model.localDirectory();
    if (kind == LocalDirectory::Kind::contacts)
        co_await directory.requestContactsAccess();
    else
        co_await directory.requestCalendarAccess();
    if (self)
        refresh();
    // Tested apart from self: the model reloads with the new permission even if the tab was closed
    // meanwhile.
    if (model)
        co_await model->reloadPersonalData();
}

bool PersonalDataSettingsPresenter::showsAccess(LocalDirectory::Kind kind) const
{
    const PersonalDataSource source
        = kind == LocalDirectory::Kind::contacts ? m_preferences.contactsSource() : m_preferences.calendarsSource();
    return source == PersonalDataSource::mac;
}

bool PersonalDataSettingsPresenter::showsAllowButton(LocalDirectory::Kind kind) const
{
    const Access access = kind == LocalDirectory::Kind::contacts ? m_contactsAccess : m_calendarAccess;
    // Any state but granted keeps the button, a refusal included.
    return showsAccess(kind) && access != Access::granted;
}

QString PersonalDataSettingsPresenter::sourceLabel(PersonalDataSource source) const
{
    QString servers = m_model.personalDataServers();
    // The empty check also protects the access to the first character below.
    if (source != PersonalDataSource::server || servers.isEmpty())
        return source.label();
    // The model's text is made to stand inside a sentence. "example server" becomes "Example
    // server" in the picker, and "the example server" in sourceText().
    servers[0] = servers.at(0).toUpper();
    return servers;
}

QString PersonalDataSettingsPresenter::sourceText(LocalDirectory::Kind kind) const
{
    QString servers = m_model.personalDataServers();
    if (servers.isEmpty())
        servers = QStringLiteral("your account's server");
    else
        servers.prepend(QStringLiteral("the "));
    if (kind == LocalDirectory::Kind::contacts) {
        // The computer as source is read-only, so its notes send the user to the other app and
        // name no server.
        if (showsAccess(kind))
            return QStringLiteral(
                "Contacts on this computer are shown but never changed — add, edit and delete them in "
                "your contacts app. Your server's address book stays untouched.");
        return QStringLiteral("Contacts are read from and saved to the address book on ") + servers
            + QStringLiteral(", so other JMAP clients see the same list.");
    }
    if (showsAccess(kind))
        return QStringLiteral(
            "Events from your calendar app are shown here, but not changed — create and edit them in that app.");
    return QStringLiteral("Events come from the calendars on ") + servers
        + QStringLiteral(" over JMAP, and can be created and edited here. A server without calendar support simply "
                         "shows nothing.");
}

} // namespace ostrel
