/*
 * Builds the entries as closures that own copies of the address and account and hold the model
 * weakly, so they outlive the AddressMenu that made them and do nothing once the model is gone.
 * Titles and visibility are fixed when the list is built, while the junk action reads the
 * membership again when it is clicked. junkRows() serves both the first build and the later
 * refresh, so both follow the same rule.
 */
#include "ui/message/AddressMenu.h"

#include "pim/MailContact.h"
#include "preferences/Preferences.h"
#include "ui/message/MessageViewServices.h"
#include "ui/message/ViewTask.h"

namespace ostrel {

AddressMenu::AddressMenu(MailModel &model, EmailAddress address, bool isSender, std::optional<QUuid> accountId)
    : m_model(&model)
    , m_address(std::move(address))
    , m_isSender(isSender)
    , m_accountId(accountId)
{
}

QString AddressMenu::junkTitle(JunkRuleRole list, bool member)
{
    return (member ? QStringLiteral("Remove from ") : QStringLiteral("Add to "))
        + (list == JunkRuleRole::allowed ? QStringLiteral("Allowed Senders") : QStringLiteral("Blocked Senders"));
}

// A list's row is hidden only when the address is in the other list alone. Allowed only gives
// "Remove from Allowed Senders" and hides the blocked row; in both lists, both rows offer removal;
// in neither, or not known yet, both offer "Add to".
AddressMenu::JunkRows AddressMenu::junkRows(const std::optional<MailModel::JunkMembership> &membership)
{
    const bool allowed = membership && membership->allowed;
    const bool blocked = membership && membership->blocked;
    return { junkTitle(JunkRuleRole::allowed, allowed), blocked && !allowed, junkTitle(JunkRuleRole::blocked, blocked),
        allowed && !blocked };
}

bool AddressMenu::junkUnknown() const
{
    // Without a model the answer is false, as there is nothing to refresh from.
    return m_model && !m_model->junkMembership(m_address.email, m_accountId);
}

void AddressMenu::refreshJunk(std::function<void(const JunkRows &)> apply) const
{
    // Copied out of the object because the task can finish after this AddressMenu is destroyed, as
    // it is when the chip's buildMenu() returns.
    QPointer<MailModel> model = m_model;
    const QString email = m_address.email;
    const std::optional<QUuid> account = m_accountId;
    startViewTask([model, email, account, apply]() -> QCoro::Task<> {
        // The model is checked on both sides of the wait, since it can go while the lists are
        // being read; a failed read leaves the rows as they were.
        if (!model || !co_await model->refreshJunkLists(account) || !model)
            co_return;
        apply(junkRows(model->junkMembership(email, account)));
    });
}

QList<MenuEntry> AddressMenu::entries() const
{
    QList<MenuEntry> list;
    MailModel *model = m_model.data();
    if (!model)
        return list;
    QPointer<MailModel> weak = m_model;
    const EmailAddress address = m_address;
    const std::optional<QUuid> account = m_accountId;

    // The order here fixes allowedEntry and blockedEntry: label 0, separator 1, copy 2, new email
    // 3, separator 4, contact 5, then the junk rows at 6 and 7. An entry added or removed before
    // them must change those constants too.
    list << MenuEntry::label(address.email) << MenuEntry::separator();
    list << MenuEntry::item(
        QStringLiteral("Copy Address"), [address] { MessageViewServices::shared().copyText(address.email); });
    list << MenuEntry::item(QStringLiteral("New Email"), [weak, address] {
        if (weak)
            weak->compose(address);
    });
    list << MenuEntry::separator();
    // Either branch adds exactly one entry, which keeps the junk positions the same with or
    // without a contact.
    if (const std::optional<MailContact> contact = model->contact(address.email)) {
        list << MenuEntry::item(QStringLiteral("Show Contact Card"), [weak, contact] {
            if (weak)
                weak->showContact(*contact);
        });
    } else {
        list << MenuEntry::item(QStringLiteral("Add to Contacts"), [weak, address, account] {
            startViewTask([weak, address, account]() -> QCoro::Task<> {
                if (!weak)
                    co_return;
                // Named before the wait: g++ 12 destroys a conditional's temporary twice when it stands
                // inside a co_await, which released the account under the model's feet.
                MailModel::AccountPointer owner = account ? weak->account(account) : nullptr;
                MailContact contact(QString(), address.displayName(), address.email);
                co_await weak->saveContact(std::move(contact), std::move(owner));
            });
        });
    }
    const auto junkAction = [weak, address, account](JunkRuleRole role) {
        return [weak, address, account, role] {
            startViewTask([weak, address, account, role]() -> QCoro::Task<> {
                if (!weak)
                    co_return;
                const std::optional<MailModel::JunkMembership> now = weak->junkMembership(address.email, account);
                // Toggles the membership as it stands now, which may differ from the title if the
                // lists changed since. A membership still unknown counts as not in the list, so
                // the click adds.
                const bool member = now && (role == JunkRuleRole::allowed ? now->allowed : now->blocked);
                co_await weak->setJunkMembership(address.email, role, !member, account);
            });
        };
    };
    const JunkRows rows = junkRows(model->junkMembership(address.email, account));
    MenuEntry allowed = MenuEntry::item(rows.allowedTitle, junkAction(JunkRuleRole::allowed));
    // A hidden row is still put in the list, so the positions hold and a refresh can show it
    // later.
    allowed.hidden = rows.allowedHidden;
    MenuEntry blocked = MenuEntry::item(rows.blockedTitle, junkAction(JunkRuleRole::blocked));
    blocked.hidden = rows.blockedHidden;
    list << allowed << blocked << MenuEntry::separator();
    list << MenuEntry::item(
        QStringLiteral("Search for “") + address.displayName() + QStringLiteral("”"), [weak, address] {
            if (weak)
                weak->search(address);
        });
    if (m_isSender && model->showsCategoryBar()) {
        QList<MenuEntry> categories;
        for (const MailCategory category : MailCategory::classifiable())
            categories << MenuEntry::item(category.title(), [weak, address, category] {
                if (!weak)
                    return;
                // Stored before the categories are invalidated, so that working them out again can
                // find the new choice.
                weak->preferences().categorize(address.email, category);
                weak->invalidateCategories();
            });
        list << MenuEntry::separator() << MenuEntry::submenu(QStringLiteral("Categorize Sender"), categories);
    }
    return list;
}

} // namespace ostrel
