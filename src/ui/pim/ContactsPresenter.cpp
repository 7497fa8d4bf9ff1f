/*
 * Holds the state of a contacts view and derives what it shows from that state and the model.
 * Setters and actions alter the search, selection, draft or flags and then emit changed(), after
 * which a view reads the derived values anew. A draft being present is what puts the editor in the
 * detail pane. Saving and deleting are coroutines that wait for the model and then check that the
 * presenter still exists. The helpers at the end work on one contact and keep no state.
 */
#include "ui/pim/ContactsPresenter.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/pim/EventEditorPresenter.h"

#include <QtCore/QPointer>

namespace ostrel {

ContactsPresenter::ContactsPresenter(MailModel &model, Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    // The model reports many kinds of change through one signal; just the contacts and the
    // accounts affect what is derived here.
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::allContacts || property == MailModel::Property::accounts)
            emit changed();
    });
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::compactContactList)
            emit changed();
        if (key == Preferences::Keys::contactsSource) {
            // The computer's contacts are not edited: an edit under way ends.
            if (isReadOnly())
                m_draft.reset();
            emit changed();
        }
    });
}

void ContactsPresenter::update()
{
    emit changed();
}

void ContactsPresenter::setSearch(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    update();
}

// Selecting the id that is already selected returns early and so keeps a draft, while moving to
// another contact or to none discards it.
void ContactsPresenter::setSelected(const std::optional<QString> &id)
{
    if (m_selected == id)
        return;
    m_selected = id;
    m_draft.reset();
    m_isNew = false;
    update();
}

void ContactsPresenter::setDraft(const MailContact &contact)
{
    // A write that arrives after the editor has closed is dropped. Storing it would open the
    // editor again, since detail() goes by the draft.
    if (!m_draft)
        return;
    m_draft = contact;
    update();
}

// Filters by a case-insensitive substring of the display name, company or any address, keeping the
// model's order. The search is trimmed first: " ACME " finds the company "Acme Ltd", and a search
// of blanks alone shows everyone.
QList<MailContact> ContactsPresenter::shown() const
{
    const QString query = trimmedBlanks(m_search).toLower();
    if (query.isEmpty())
        return m_model.allContacts();
    QList<MailContact> found;
    for (const MailContact &contact : m_model.allContacts()) {
        bool matches
            = contact.displayName().toLower().contains(query) || contact.organization.toLower().contains(query);
        if (!matches)
            for (const QString &address : contact.addresses())
                if (address.toLower().contains(query)) {
                    matches = true;
                    break;
                }
        if (matches)
            found.append(contact);
    }
    return found;
}

// Looks the selected id up in the model each time, so the result is up to date. It is empty when
// the contact has gone from the model, even though m_selected still holds its id.
std::optional<MailContact> ContactsPresenter::current() const
{
    if (!m_selected)
        return std::nullopt;
    for (const MailContact &contact : m_model.allContacts())
        if (contact.id == *m_selected)
            return contact;
    return std::nullopt;
}

// Goes by the counts, not by whether a search is set: 3 matches among 12 give "3 of 12", but a
// search that matches all 12 gives "12 contacts".
QString ContactsPresenter::countLine() const
{
    const qsizetype total = m_model.allContacts().size();
    const qsizetype count = shown().size();
    if (count != total)
        return QString::number(count) + QStringLiteral(" of ") + QString::number(total);
    return total == 1 ? QStringLiteral("1 contact") : QString::number(total) + QStringLiteral(" contacts");
}

bool ContactsPresenter::isReadOnly() const
{
    return m_model.usesMacContacts();
}

QString ContactsPresenter::emptyText() const
{
    if (isReadOnly())
        return QStringLiteral("Showing the contacts on this computer, which are read only here.");
    const QString servers = m_model.personalDataServers();
    if (servers.isEmpty())
        return QStringLiteral("Showing the contacts on your account's server.");
    return QStringLiteral("Showing the contacts on the ") + servers + QLatin1Char('.');
}

bool ContactsPresenter::showsEmptyOverlay() const
{
    return m_model.allContacts().isEmpty();
}

// The draft is asked first, so a new contact gets the editor even with nothing selected.
ContactsPresenter::Detail ContactsPresenter::detail() const
{
    if (m_draft)
        return Detail::editor;
    return current() ? Detail::card : Detail::none;
}

ContactsPresenter::Row ContactsPresenter::row(const MailContact &contact)
{
    const QString name = contact.displayName();
    const QStringList addresses = contact.addresses();
    // When the name is itself the first address, the address stays empty so that the row does not
    // show the same text twice.
    const QString address = addresses.isEmpty() || addresses.first() == name ? QString() : addresses.first();
    return { contact.id, name, address };
}

// The separator appears only between two groups. A contact without an address gets edit and remove
// alone, and in a read-only source it gets an empty menu.
QList<ContactsPresenter::MenuItem> ContactsPresenter::menu(const MailContact &contact) const
{
    QList<MenuItem> items;
    if (contact.emailAddress())
        items << MenuItem::newEmail << MenuItem::copyAddress << MenuItem::searchMessages;
    if (isReadOnly())
        return items;
    if (!items.isEmpty())
        items << MenuItem::separator;
    items << MenuItem::edit << MenuItem::remove;
    return items;
}

bool ContactsPresenter::isCompact() const
{
    return m_preferences.compactContactList();
}

// The symbol stands for the current density, while densityHelp() describes what switching would
// do.
QString ContactsPresenter::densitySymbol() const
{
    return isCompact() ? QStringLiteral("rectangle.compress.vertical") : QStringLiteral("rectangle.expand.vertical");
}

QString ContactsPresenter::densityHelp() const
{
    return isCompact() ? QStringLiteral("Show more detail") : QStringLiteral("Fit more on screen");
}

QString ContactsPresenter::deleteTitle() const
{
    // With nothing selected the quotes are left empty.
    const std::optional<MailContact> contact = current();
    return QStringLiteral("Delete “") + (contact ? contact->displayName() : QString()) + QStringLiteral("”?");
}

QString ContactsPresenter::deleteMessage()
{
    return QStringLiteral("This removes the contact from your server's address book.");
}

MailContact ContactsPresenter::blankContact()
{
    MailContact contact;
    contact.emails.append(MailContact::Labelled(QStringLiteral("work"), QString()));
    contact.phones.append(MailContact::Labelled(QStringLiteral("mobile"), QString()));
    return contact;
}

// The selection is left as it was, so cancelling goes back to the card shown before.
void ContactsPresenter::newContact()
{
    if (isReadOnly())
        return;
    m_draft = blankContact();
    m_isNew = true;
    update();
}

void ContactsPresenter::editCurrent()
{
    const std::optional<MailContact> contact = current();
    if (!contact || isReadOnly())
        return;
    m_draft = *contact;
    m_isNew = false;
    update();
}

void ContactsPresenter::edit(const MailContact &contact)
{
    if (isReadOnly())
        return;
    // Selecting comes first, because a change of selection discards the draft set on the next
    // line.
    setSelected(contact.id);
    m_draft = contact;
    m_isNew = false;
    update();
}

// Only raises the confirmation; confirmDelete() does the deleting and works on the current
// selection. A contact passed in must therefore be selected here, which discards a draft when it
// was not selected before. Without one, the existing selection is meant.
void ContactsPresenter::requestDelete(const std::optional<MailContact> &contact)
{
    if (isReadOnly())
        return;
    if (contact)
        setSelected(contact->id);
    m_confirmingDelete = true;
    update();
}

void ContactsPresenter::cancelDelete()
{
    m_confirmingDelete = false;
    update();
}

void ContactsPresenter::cancelEditing()
{
    m_draft.reset();
    m_isNew = false;
    update();
}

void ContactsPresenter::toggleDensity()
{
    // No update() here: the switch reaches views through the compactContactList branch in the
    // constructor.
    m_preferences.setCompactContactList(!m_preferences.compactContactList());
}

void ContactsPresenter::newEmail(const MailContact &contact)
{
    if (const std::optional<EmailAddress> address = contact.emailAddress())
        m_model.compose(*address);
}

void ContactsPresenter::searchMessages(const MailContact &contact)
{
    if (const std::optional<EmailAddress> address = contact.emailAddress())
        m_model.search(*address);
}

QString ContactsPresenter::copiedAddress(const MailContact &contact)
{
    return contact.primaryAddress().value_or(QString());
}

// Saves a copy of the draft and closes the editor once the model reports success. After a failure
// the draft stays, so the user's input is still there to try again.
QCoro::Task<> ContactsPresenter::save()
{
    if (!m_draft)
        co_return;
    // The presenter can be destroyed while the coroutine waits, so no member may be touched after
    // the wait until this pointer has been checked.
    const QPointer<ContactsPresenter> self(this);
    // The draft can be edited or reset during the wait; the copy keeps what was sent, and its name
    // is needed afterwards.
    const MailContact saving = *m_draft;
    m_isSaving = true;
    update();
    const bool saved = co_await m_model.saveContact(saving);
    if (!self)
        co_return;
    m_isSaving = false;
    if (saved) {
        m_draft.reset();
        m_isNew = false;
        const QString name = saving.displayName();
        // The list is read again after the save and the selection moves to the entry found. If
        // none matches, the selection stays as it was.
        for (const MailContact &contact : m_model.allContacts())
            if (contact.displayName() == name) {
                m_selected = contact.id;
                break;
            }
    }
    update();
}

// Lowers the flag before the wait, so the confirmation closes at once and not when the model is
// done. The contact is held as a copy, which a change of the model's list during the wait does not
// affect.
QCoro::Task<> ContactsPresenter::confirmDelete()
{
    m_confirmingDelete = false;
    update();
    const std::optional<MailContact> contact = current();
    if (!contact)
        co_return;
    const QPointer<ContactsPresenter> self(this);
    co_await m_model.deleteContact(*contact);
    if (self)
        setSelected(std::nullopt);
}

// Leaves out what is empty, so the card has no blank lines: "Engineer" and "Acme" give the
// subtitle "Engineer, Acme", the company alone gives "Acme". Entries without a value, such as the
// two a blank contact starts with, are dropped, and a missing label becomes "email" or "phone".
ContactCardContent ContactCardContent::of(const MailContact &contact)
{
    ContactCardContent card;
    card.name = contact.displayName();
    if (!contact.nickname.isEmpty())
        card.nickname = QStringLiteral("“") + contact.nickname + QStringLiteral("”");
    QStringList work;
    if (!contact.jobTitle.isEmpty())
        work << contact.jobTitle;
    if (!contact.organization.isEmpty())
        work << contact.organization;
    card.subtitle = work.join(QStringLiteral(", "));
    for (const MailContact::Labelled &email : contact.emails)
        if (!email.value.isEmpty())
            card.emails.append({ email.label.isEmpty() ? QStringLiteral("email") : email.label, email.value });
    for (const MailContact::Labelled &phone : contact.phones)
        if (!phone.value.isEmpty())
            card.phones.append({ phone.label.isEmpty() ? QStringLiteral("phone") : phone.label, phone.value });
    card.note = contact.note;
    return card;
}

EmailAddress ContactCardContent::composeAddress(const MailContact &contact, const QString &value)
{
    const QString full = contact.fullName();
    // An empty full name becomes no name at all, so the recipient is the bare address.
    return EmailAddress { full.isEmpty() ? std::nullopt : std::optional<QString>(full), value };
}

QString ContactEditorRules::title(bool isNew)
{
    return isNew ? QStringLiteral("New Contact") : QStringLiteral("Edit Contact");
}

QString ContactEditorRules::saveTitle(bool isNew)
{
    return isNew ? QStringLiteral("Add") : QStringLiteral("Save");
}

// The order counts: the first label is the one addEntry() gives a new entry, and the list is also
// the order of the choices.
QStringList ContactEditorRules::labels(Kind kind)
{
    if (kind == Kind::email)
        return { QStringLiteral("work"), QStringLiteral("private"), QStringLiteral("other") };
    return { QStringLiteral("mobile"), QStringLiteral("work"), QStringLiteral("private"), QStringLiteral("fax"),
        QStringLiteral("other") };
}

QString ContactEditorRules::placeholder(Kind kind)
{
    return kind == Kind::email ? QStringLiteral("name@example.com") : QStringLiteral("+1 555 0100");
}

QList<ContactEditorRules::LabelChoice> ContactEditorRules::labelChoices(Kind kind, const QString &current)
{
    QList<LabelChoice> choices;
    const QStringList set = labels(kind);
    for (const QString &label : set)
        choices.append({ label, label });
    // An unlisted label is offered last, so opening the editor does not alter it. An empty one is
    // titled "label" but keeps its empty value, so the title is not stored as a label.
    if (!set.contains(current))
        choices.append({ current.isEmpty() ? QStringLiteral("label") : current, current });
    return choices;
}

// A display name or an address is enough. Refusing during a save keeps a second one from being
// started by the button.
bool ContactEditorRules::canSave(const MailContact &contact, bool isSaving)
{
    return !isSaving && !(contact.displayName().isEmpty() && contact.addresses().isEmpty());
}

// Returns the contact's own list, so writing through the reference changes the contact. It is
// valid no longer than the contact is.
QList<MailContact::Labelled> &ContactEditorRules::entries(MailContact &contact, Kind kind)
{
    return kind == Kind::email ? contact.emails : contact.phones;
}

void ContactEditorRules::addEntry(MailContact &contact, Kind kind)
{
    entries(contact, kind).append(MailContact::Labelled(labels(kind).first(), QString()));
}

void ContactEditorRules::removeEntry(MailContact &contact, Kind kind, const QUuid &id)
{
    QList<MailContact::Labelled> &list = entries(contact, kind);
    // An unknown id matches nothing and leaves the list as it is.
    list.removeIf([&](const MailContact::Labelled &entry) { return entry.id == id; });
}

} // namespace ostrel
