/*
 * Builds the sidebar's context menus as entries whose actions raise a sheet, change the favourites
 * or start work on the model. Enabled states are fixed when the entries are built, from the
 * mailbox as it was passed in and the account as the model has it then. The actions carry their
 * own copies of the ids, names and callbacks they use, so the menu object may be gone when one
 * runs, as the temporary AccountMenu in MailboxMenu::entries() is.
 */
#include "ui/main/MailboxMenus.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/main/MessageCommands.h"

#include <QtCore/QPointer>

namespace ostrel {

namespace {

QString quoted(const QString &name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// The sheet is complete when the menu is built; the click only hands it over. Without a callback
// the action is left empty, since wrapping it would call an empty std::function, which throws.
std::function<void()> raising(const RaiseSheet &raise, const MailboxSheet &sheet)
{
    if (!raise)
        return {};
    return [raise, sheet] { raise(sheet); };
}

} // namespace

AccountMenu::AccountMenu(MailModel &model, std::shared_ptr<MailAccount> account, RaiseSheet raise)
    : m_model(model)
    , m_account(std::move(account))
    , m_raise(std::move(raise))
{
}

// The account must not be null: it is used here without a check, and MailboxMenu::entries() makes
// this menu only for an account it has found.
QList<MenuEntry> AccountMenu::entries() const
{
    const QString name = m_account->label();
    const QUuid id = m_account->id();
    QPointer<MailModel> model(&m_model);
    // Held weakly, so that an open menu does not keep a removed account alive.
    std::weak_ptr<MailAccount> account = m_account;
    return {
        MenuEntry::item(QStringLiteral("New Mailbox…"), raising(m_raise, MailboxSheet::newMailbox(id, std::nullopt)),
            QStringLiteral("plus.rectangle.on.folder")),
        // Mailboxes, then changes, then the visible list; the account shows "Connected" afterwards only
        // when its server was reached, so a failure stays on show.
        MenuEntry::item(
            QStringLiteral("Synchronize ") + quoted(name),
            [model, account] {
                // The started work takes this strong pointer along, so the account lives for as
                // long as that work holds its function.
                const std::shared_ptr<MailAccount> live = account.lock();
                if (model && live)
                    MessageCommands::start(*model, [live](MailModel &m) { return m.refresh(live); });
            },
            QStringLiteral("arrow.clockwise")),
        MenuEntry::item(QStringLiteral("Edit ") + quoted(name) + QStringLiteral("…"),
            raising(m_raise, MailboxSheet::editAccount(id)), QStringLiteral("at")),
        MenuEntry::item(QStringLiteral("Get Account Info"), raising(m_raise, MailboxSheet::accountInfo(id)),
            QStringLiteral("info.circle")),
    };
}

MailboxMenu::MailboxMenu(
    MailModel &model, MailboxRef ref, Mailbox mailbox, bool isFavorite, RaiseSheet raise, ChooseFile chooseFile)
    : m_model(model)
    , m_ref(std::move(ref))
    , m_mailbox(std::move(mailbox))
    , m_isFavorite(isFavorite)
    , m_raise(std::move(raise))
    , m_chooseFile(std::move(chooseFile))
{
}

// "Work/Bills" becomes "Work_Bills.mbox".
QString MailboxMenu::exportFileName(const QString &mailboxName)
{
    QString name = mailboxName;
    name.replace(u'/', u'_');
    return name + QStringLiteral(".mbox");
}

// A role text the model does not know counts like no role at all, so entries() can still offer to
// rename or delete such a mailbox.
bool MailboxMenu::hasKnownRole(const Mailbox &mailbox)
{
    return mailbox.role && MailboxRole::fromRawValue(*mailbox.role).has_value();
}

// The caller names the right by member pointer, such as mayRename. The comparison with false
// matters: an empty optional is not equal to false, so a right the server left out refuses
// nothing, whereas a plain "!" would test whether the right is present.
bool MailboxMenu::refuses(const Mailbox &mailbox, std::optional<bool> Mailbox::Rights::*right)
{
    return mailbox.myRights && ((*mailbox.myRights).*right) == false;
}

void MailboxMenu::exportMailbox() const
{
    if (!m_chooseFile)
        return;
    const std::optional<QUrl> file = m_chooseFile(exportFileName(m_mailbox.name));
    // An empty address is treated like a cancelled panel.
    if (!file || file->isEmpty())
        return;
    const MailboxRef ref = m_ref;
    MessageCommands::start(m_model, [ref, url = *file](MailModel &m) { return m.exportMailbox(ref, url); });
}

std::function<void()> MailboxMenu::eraseRole(MailboxRole role, const QString &name) const
{
    if (!m_raise)
        return {};
    QPointer<MailModel> model(&m_model);
    const QUuid accountId = m_ref.accountId;
    return [model, accountId, role, name, raise = m_raise] {
        // Looked up again at the click: the mailbox may have gone since the menu was built.
        if (!model)
            return;
        const MailModel::AccountPointer account = model->account(accountId);
        if (!account)
            return;
        // The sheet gets the id of the mailbox that has the role at the click; if none has it any
        // more, nothing is raised.
        if (const std::optional<Mailbox> found = account->mailbox(role))
            raise(MailboxSheet::eraseMailbox(MailboxRef { account->id(), found->id }, name));
    };
}

QList<MenuEntry> MailboxMenu::entries() const
{
    const bool known = hasKnownRole(m_mailbox);
    const MailModel::AccountPointer account = m_model.account(m_ref.accountId);
    QList<MenuEntry> entries;
    // Passes this mailbox as the parent, whereas the account's entry of the same title passes
    // none.
    entries << MenuEntry::item(QStringLiteral("New Mailbox…"),
        raising(m_raise, MailboxSheet::newMailbox(m_ref.accountId, m_ref)), QStringLiteral("plus.rectangle.on.folder"));
    QPointer<MailModel> model(&m_model);
    const MailboxRef ref = m_ref;
    entries << MenuEntry::item(
        m_isFavorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
        [model, ref] {
            if (model)
                model->preferences().toggleFavorite(ref);
        },
        m_isFavorite ? QStringLiteral("bookmark.slash") : QStringLiteral("bookmark"));
    // A known role rules out renaming and deleting whatever the rights say. Without one, both are
    // offered unless the matching right is present and false.
    entries << MenuEntry::item(QStringLiteral("Rename Mailbox…"),
        raising(m_raise, MailboxSheet::renameMailbox(m_ref, m_mailbox.name)), QStringLiteral("pencil"),
        !known && !refuses(m_mailbox, &Mailbox::Rights::mayRename));
    entries << MenuEntry::item(QStringLiteral("Delete Mailbox…"),
        raising(m_raise, MailboxSheet::deleteMailbox(m_ref, m_mailbox.name)), QStringLiteral("trash"),
        !known && !refuses(m_mailbox, &Mailbox::Rights::mayDelete));
    entries << MenuEntry::item(
        QStringLiteral("Export Mailbox…"), [menu = *this] { menu.exportMailbox(); }, QStringLiteral("folder"));
    entries << MenuEntry::separator();
    // An unknown unread count is taken as 0, which greys the entry.
    entries << MenuEntry::item(
        QStringLiteral("Mark All as Read"),
        [model, ref] {
            if (model)
                MessageCommands::start(*model, [ref](MailModel &m) { return m.markAllRead(ref); });
        },
        QStringLiteral("envelope.open"), m_mailbox.unreadEmails.value_or(0) > 0);
    // With 12 messages and no rights given the entry is enabled; with an unknown total, or with
    // mayRemoveItems false, it is greyed.
    entries << MenuEntry::item(QStringLiteral("Empty ") + quoted(m_mailbox.name) + QStringLiteral("…"),
        raising(m_raise, MailboxSheet::eraseMailbox(m_ref, m_mailbox.name)), QStringLiteral("arrow.up.trash"),
        m_mailbox.totalEmails.value_or(0) > 0 && !refuses(m_mailbox, &Mailbox::Rights::mayRemoveItems));
    // The account may be null when the model no longer has it; the test comes first so that the
    // lookup is skipped and the entry greyed.
    entries << MenuEntry::item(QStringLiteral("Erase Deleted Items…"),
        eraseRole(MailboxRole::trash, QStringLiteral("Deleted Items")), QStringLiteral("trash"),
        account && account->mailbox(MailboxRole::trash).has_value());
    entries << MenuEntry::item(QStringLiteral("Erase Junk Mail…"),
        eraseRole(MailboxRole::junk, QStringLiteral("Junk Mail")), QStringLiteral("xmark.bin"),
        account && account->mailbox(MailboxRole::junk).has_value());
    entries << MenuEntry::separator();
    if (account)
        entries << AccountMenu(m_model, account, m_raise).entries();
    return entries;
}

} // namespace ostrel
