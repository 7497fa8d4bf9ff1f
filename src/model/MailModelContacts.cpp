// Contacts: the lists derived from the contacts of the current source, the address suggestions drawn
// from them, their reload, and the changes a user makes (which always go to a server).
#include "model/MailModel.h"

#include "core/MailBackend.h"
#include "core/MailError.h"
#include "core/Uuid.h"
#include "jmap/JMAPClient.h"
#include "pim/AddressMatch.h"
#include "pim/LocalDirectory.h"
#include "pim/ReminderScheduler.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

#include <QtCore/QTimer>

namespace ostrel {

namespace {

const QString macSaveText = QStringLiteral("Contacts on this computer are read-only here. Edit their files in the "
                                           "contacts folder, or switch the source to your server in Settings.");
const QString macDeleteText = QStringLiteral("Contacts on this computer are read-only here. Delete their files in the "
                                             "contacts folder, or switch the source to your server in Settings.");

// The lists of MailModel::m_loads this concern replaces.
const QString macContactList = QStringLiteral("macContacts");
const QString addressBookList = QStringLiteral("addressBook");

// The server source lists the contacts read over JMAP from each account that has connected.
bool listsContacts(const MailAccount &account)
{
    return account.usesJMAP() && account.jmapAccountId().has_value();
}

QString contactListOf(const MailAccount &account)
{
    return QStringLiteral("contacts.") + uuidText(account.id());
}

} // namespace

QString MailModel::described(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MailError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

QCoro::Task<bool> MailModel::change(std::function<QCoro::Task<>()> work, QString failureText)
{
    const QPointer<MailModel> self(this);
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        if (!wasCancelled(failure))
            setErrorMessage(failureText + described(failure));
        co_return false;
    }
    co_return true;
}

LocalDirectory &MailModel::localDirectory() const
{
    return m_services.localDirectory ? *m_services.localDirectory : LocalDirectory::shared();
}

bool MailModel::usesMacContacts() const
{
    return m_preferences->contactsSource() == PersonalDataSource::mac;
}

QString MailModel::personalDataServers() const
{
    QStringList names;
    for (const AccountPointer &account : m_accounts)
        if (account->usesJMAP())
            names.append(QStringLiteral("“") + account->label() + QStringLiteral("”"));
    if (names.isEmpty())
        return QString();
    if (names.size() == 1)
        return QStringLiteral("server of ") + names.first();
    const QString last = names.takeLast();
    return QStringLiteral("servers of ") + names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

bool MailModel::usesMacCalendars() const
{
    return m_preferences->calendarsSource() == PersonalDataSource::mac;
}

QList<MailContact> MailModel::contactList() const
{
    if (usesMacContacts())
        return m_macContacts;
    QList<MailContact> contacts;
    for (const AccountPointer &account : m_accounts)
        contacts.append(account->contacts());
    return contacts;
}

std::optional<MailContact> MailModel::contact(const QString &address) const
{
    return m_contactsByAddress.contact(address);
}

QList<EmailAddress> MailModel::addressSuggestions(const QString &matching, int limit) const
{
    return AddressMatch::suggestions(m_addressBook, matching, limit);
}

void MailModel::rebuildContactIndex()
{
    const QList<MailContact> contacts = contactList();
    m_contactsByAddress = ContactIndex(contacts);
    setAllContacts(ContactIndex::sortedByName(contacts));
}

QCoro::Task<> MailModel::refreshAddressBook(AccountPointer account)
{
    Q_UNUSED(account) // every account's cached addresses are read again: the book lists them all
    const QPointer<MailModel> self(this);
    const NewestLoad::Ticket ticket = m_loads.start();
    const QList<AccountPointer> accounts = m_accounts;
    QList<QList<EmailAddress>> cached { m_sentTo };
    if (const std::shared_ptr<MailStore> store = m_store) {
        for (const AccountPointer &each : accounts) {
            try {
                cached.append(
                    co_await store->knownAddresses(uuidText(each->id()), ContactIndex::cachedAddressesPerAccount));
            } catch (...) {
                cached.append(QList<EmailAddress>()); // a cache that cannot answer offers no addresses
            }
            if (!self)
                co_return;
        }
    }
    if (m_loads.accept(ticket, addressBookList))
        setAddressBook(ContactIndex::addressBook(contactList(), cached));
}

void MailModel::queueAddressBook()
{
    if (std::exchange(m_addressBookQueued, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_addressBookQueued = false;
        refreshAddressBook(nullptr);
    });
}

void MailModel::seedFavoritesIfNeeded(const AccountPointer &account)
{
    if (m_preferences->seededAccounts().contains(account->id()))
        return;
    // Without mailboxes there is nothing to seed; the next connection tries again.
    if (account->mailboxes().isEmpty())
        return;
    m_preferences->changeSeededAccounts([&](QSet<QUuid> &ids) { ids.insert(account->id()); });
    QList<MailboxRef> added;
    for (const MailboxRole role :
        { MailboxRole::inbox, MailboxRole::drafts, MailboxRole::sent, MailboxRole::junk, MailboxRole::trash }) {
        const std::optional<Mailbox> found = account->mailbox(role);
        if (!found)
            continue;
        const MailboxRef ref = account->ref(found->id);
        if (!m_preferences->favorites().contains(ref) && !added.contains(ref))
            added.append(ref);
    }
    if (!added.isEmpty())
        m_preferences->changeFavorites([&](QList<MailboxRef> &favorites) { favorites += added; });
}

QCoro::Task<> MailModel::readMacContacts()
{
    const QPointer<MailModel> self(this);
    const NewestLoad::Ticket ticket = m_loads.start();
    const QList<MailContact> contacts = co_await localDirectory().contacts();
    if (self && m_loads.accept(ticket, macContactList))
        setMacContacts(contacts);
}

QCoro::Task<> MailModel::readServerContacts(AccountPointer account, QString jmapAccountId, bool keepingOnFailure)
{
    const QPointer<MailModel> self(this);
    const NewestLoad::Ticket ticket = m_loads.start();
    // Held across the wait: the back end owns the client, and new settings replace the back end.
    const std::shared_ptr<MailBackend> backend = account->backend();
    JMAPClient *client = backend ? backend->jmap() : nullptr;
    std::optional<QList<MailContact>> contacts;
    if (client) {
        try {
            contacts = co_await client->contacts(jmapAccountId);
        } catch (...) {
            contacts.reset();
        }
    }
    // An account that uses IMAP, or a server that cannot answer, has no contacts to show.
    if (!contacts && !keepingOnFailure)
        contacts.emplace();
    if (self && contacts && m_loads.accept(ticket, contactListOf(*account)))
        account->setContacts(*contacts);
}

QCoro::Task<> MailModel::reloadPersonalData()
{
    const QPointer<MailModel> self(this);
    if (usesMacContacts()) {
        co_await readMacContacts();
        if (!self)
            co_return;
    } else {
        m_loads.supersede(macContactList);
        setMacContacts({});
        const QList<AccountPointer> accounts = m_accounts;
        for (const AccountPointer &account : accounts) {
            if (const std::optional<QString> jmapAccountId = account->jmapAccountId()) {
                co_await readServerContacts(account, *jmapAccountId, false);
                if (!self)
                    co_return;
            }
        }
    }
    rebuildContactIndex();
    if (!m_accounts.isEmpty()) {
        co_await refreshAddressBook(m_accounts.first());
        if (!self)
            co_return;
    }
    setCalendars({});
    setEvents({});
    co_await loadCalendars();
    if (!self)
        co_return;
    // The reminders' own range is read again from the source now chosen.
    if (m_reminders->isRunning())
        co_await m_reminders->refresh();
}

MailModel::AccountPointer MailModel::contactsAccount(
    const AccountPointer &account, const std::optional<MailContact> &holding) const
{
    if (account)
        return account;
    if (holding)
        if (AccountPointer owner = contactOwner(*holding))
            return owner;
    // A new contact goes to an address book the contacts window lists. The selected mailbox may
    // belong to an account that keeps none (one that connects over IMAP) while the window shows another
    // account's: its own book when it is listed, else the first listed one.
    const AccountPointer selected = selectedAccount();
    if (selected && listsContacts(*selected))
        return selected;
    for (const AccountPointer &each : m_accounts)
        if (listsContacts(*each))
            return each;
    if (selected)
        return selected;
    return m_accounts.isEmpty() ? nullptr : m_accounts.first();
}

MailModel::AccountPointer MailModel::contactOwner(const MailContact &contact) const
{
    for (const AccountPointer &account : m_accounts)
        for (const MailContact &held : account->contacts())
            if (held.id == contact.id)
                return account;
    return nullptr;
}

QCoro::Task<> MailModel::addContact(QString name, QString email, AccountPointer to)
{
    co_await saveContact(MailContact(QString(), name, email), std::move(to));
}

QCoro::Task<bool> MailModel::saveContact(MailContact contact, AccountPointer to)
{
    const QPointer<MailModel> self(this);
    if (usesMacContacts()) {
        setErrorMessage(macSaveText);
        co_return false;
    }
    AccountPointer target = to;
    if (!target) {
        if (contact.id.isEmpty())
            target = contactsAccount(nullptr, std::nullopt);
        else if (m_accounts.size() == 1)
            target = m_accounts.first();
        else
            // An update reaches only the account whose server holds the contact, never another one.
            target = contactOwner(contact);
    }
    if (!target || !target->jmapAccountId()) {
        setErrorMessage(QStringLiteral("No account is available to save the contact to."));
        co_return false;
    }
    std::function<QCoro::Task<>()> save = [target, contact]() -> QCoro::Task<> {
        co_await target->jmapClient().saveContact(*target->jmapAccountId(), contact);
    };
    const bool saved = co_await change(std::move(save), QStringLiteral("Could not save the contact: "));
    if (!self || !saved)
        co_return false;
    co_await reloadContacts(target);
    co_return true;
}

QCoro::Task<> MailModel::deleteContact(MailContact contact, AccountPointer from)
{
    const QPointer<MailModel> self(this);
    if (contact.id.isEmpty())
        co_return;
    if (usesMacContacts()) {
        setErrorMessage(macDeleteText);
        co_return;
    }
    AccountPointer target = from;
    if (!target)
        // Only the account that holds the id: with several accounts, a contact no account holds any
        // more is deleted nowhere rather than on whichever mailbox happens to be selected.
        target = m_accounts.size() == 1 ? m_accounts.first() : contactOwner(contact);
    if (!target || !target->jmapAccountId())
        co_return;
    std::function<QCoro::Task<>()> remove = [target, id = contact.id]() -> QCoro::Task<> {
        co_await target->jmapClient().deleteContact(*target->jmapAccountId(), id);
    };
    const bool deleted = co_await change(std::move(remove), QStringLiteral("Could not delete the contact: "));
    if (!self || !deleted)
        co_return;
    co_await reloadContacts(target);
}

QCoro::Task<> MailModel::reloadContacts(AccountPointer account)
{
    const QPointer<MailModel> self(this);
    const std::optional<QString> jmapAccountId = account->jmapAccountId();
    if (!jmapAccountId)
        co_return;
    // A failed re-read keeps the contacts the account had.
    co_await readServerContacts(account, *jmapAccountId, true);
    if (!self)
        co_return;
    rebuildContactIndex();
    co_await refreshAddressBook(account);
}

} // namespace ostrel
