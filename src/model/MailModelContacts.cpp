// Contacts: the contact index, the address book offered when addressing, and the first favourites of
// an account. The contacts themselves are loaded by the connection.
#include "model/MailModel.h"

#include "core/Uuid.h"
#include "model/ContactIndex.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

namespace ostrel {

namespace {

// The contacts of the chosen source: the computer's, or every account's server contacts in account
// order.
QList<MailContact> contactList(const MailModel &model)
{
    if (model.usesMacContacts())
        return model.macContacts();
    QList<MailContact> contacts;
    for (const MailModel::AccountPointer &account : model.accounts())
        contacts += account->contacts();
    return contacts;
}

} // namespace

bool MailModel::usesMacContacts() const
{
    return m_preferences->contactsSource() == PersonalDataSource::mac;
}

std::optional<MailContact> MailModel::contact(const QString &forAddress) const
{
    const auto found = m_contactsByAddress.constFind(forAddress.toLower());
    if (found == m_contactsByAddress.cend())
        return std::nullopt;
    return *found;
}

void MailModel::rebuildContactIndex()
{
    const QList<MailContact> contacts = contactList(*this);
    setAllContacts(ContactIndex::sorted(contacts));
    m_contactsByAddress = ContactIndex::byAddress(contacts);
}

QCoro::Task<> MailModel::refreshAddressBook(AccountPointer account)
{
    Q_UNUSED(account) // the book is always rebuilt from every account
    const QPointer<MailModel> self(this);
    const QList<MailContact> contacts = contactList(*this);
    QList<EmailAddress> correspondents;
    if (const std::shared_ptr<MailStore> store = m_store) {
        const QList<AccountPointer> accounts = m_accounts;
        for (const AccountPointer &each : accounts) {
            try {
                correspondents += co_await store->knownAddresses(uuidText(each->id()), 500);
            } catch (const std::exception &) {
                // That account adds no correspondents.
            }
            if (!self)
                co_return;
        }
    }
    // Assigned once, whole: observers never see a book half built.
    setAddressBook(ContactIndex::addressBook(contacts, correspondents));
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

} // namespace ostrel
