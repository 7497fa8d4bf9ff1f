#pragma once
// The context menus of the sidebar as plain data: an account's menu (on its section header) and a
// mailbox's menu (on its row, in the favourites and the account trees alike), which ends with its
// account's items. They show no dialog of their own: they raise one of the main window's sheets.

#include "app/MenuEntry.h"
#include "core/Mailbox.h"
#include "core/MailboxRef.h"
#include "ui/main/MailboxSheet.h"

#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class MailAccount;
class MailModel;

// Sets the main window's sheet.
using RaiseSheet = std::function<void(const MailboxSheet &)>;

class AccountMenu {
public:
    AccountMenu(MailModel &model, std::shared_ptr<MailAccount> account, RaiseSheet raise);

    QList<MenuEntry> entries() const;

private:
    MailModel &m_model;
    std::shared_ptr<MailAccount> m_account;
    RaiseSheet m_raise;
};

class MailboxMenu {
public:
    // Asks where to save an export, proposing a file name; none when the user cancels.
    using ChooseFile = std::function<std::optional<QUrl>(const QString &proposedName)>;

    MailboxMenu(MailModel &model, MailboxRef ref, Mailbox mailbox, bool isFavorite, RaiseSheet raise,
        ChooseFile chooseFile = {});

    QList<MenuEntry> entries() const;
    // Runs the save panel and, when it gives a file, starts the export.
    void exportMailbox() const;

    // The file name an export proposes: the mailbox's name and ".mbox"; a slash, which would make
    // the name a path, becomes "_".
    static QString exportFileName(const QString &mailboxName);
    // A role text the model knows (the ten lower-case role names, compared exactly).
    static bool hasKnownRole(const Mailbox &mailbox);
    // Refused only when the mailbox has rights and that right is present and false.
    static bool refuses(const Mailbox &mailbox, std::optional<bool> Mailbox::Rights::*right);

private:
    // Raises the empty confirmation of the account's mailbox of that role under a fixed name.
    std::function<void()> eraseRole(MailboxRole role, const QString &name) const;

    MailModel &m_model;
    MailboxRef m_ref;
    Mailbox m_mailbox;
    bool m_isFavorite;
    RaiseSheet m_raise;
    ChooseFile m_chooseFile;
};

} // namespace ostrel
