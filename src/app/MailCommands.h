#pragma once
// The menu bar's behaviour as plain data: the menus, their items in order with titles, key sequences,
// enabled states, checkmarks and what each does. Built afresh from the model and the settings each
// time the menu bar is shown, so nothing here holds mail state. MailMenuBar shows it.

#include "core/MailboxRef.h"
#include "core/MessageRef.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QKeySequence>
#include <functional>
#include <optional>

namespace ostrel {

class MailModel;
class Preferences;

// What the commands call outside the menus. An empty member is a command whose window or model
// operation does not exist yet: its item is shown, disabled.
struct MailCommandActions {
    // Opens a window by identifier ("ostrel-settings", "ostrel-contacts", "ostrel-calendar",
    // "ostrel-source" with a message). Contacts and calendars of this computer show in the program's
    // own windows too.
    std::function<void(const QString &identifier, const std::optional<MessageRef> &value)> openWindow;
    // The window's sidebar: whether it is shown, and showing or hiding it.
    std::function<bool()> sidebarShown;
    std::function<void()> toggleSidebar;
    std::function<void()> beginCompose;
    std::function<void(bool all)> beginReply;
    std::function<void()> beginForward;
    std::function<void(const QStringList &ids)> toggleUnread;
    std::function<void(const QStringList &ids)> toggleFlag;
    std::function<void(const QStringList &ids)> archive;
    std::function<void(const QStringList &ids)> markNotJunk;
    std::function<void(const QStringList &ids)> markJunk;
    std::function<void(const QStringList &ids)> deleteMessages;
    std::function<void()> refresh;
    std::function<void(const MailboxRef &mailbox)> markAllRead;
    // Posts "OstrelNewMailbox" or "OstrelAddAccount" for the main window.
    std::function<void(const QString &name)> post;
    std::function<void()> openHelp;
    std::function<void()> quit;
};

struct MenuCommand {
    bool separator = false;
    QString title;
    QKeySequence shortcut;
    bool enabled = true;
    // Set for a toggle: whether it shows its checkmark.
    std::optional<bool> checked;
    std::function<void()> action;
    // Whether the key acts while a text field has the focus (where the field does not use it itself).
    bool fromTextFields = true;

    static MenuCommand line() { return MenuCommand { true, {}, {}, false, {}, {} }; }
};

struct CommandMenu {
    QString title;
    QList<MenuCommand> items;
};

class MailCommands {
public:
    static inline const QString newMailboxNotification = QStringLiteral("OstrelNewMailbox");
    static inline const QString addAccountNotification = QStringLiteral("OstrelAddAccount");
    static inline const QString helpAddress = QStringLiteral("https://ostrel.com/help");

    MailCommands(MailModel &model, Preferences &preferences, MailCommandActions actions);

    // The menus in menu-bar order, worked out from the model and the settings now.
    QList<CommandMenu> menus() const;
    // One line per item ("Menu > Title | keys | enabled|disabled [| on|off]"), for tests and logs.
    static QString dump(const QList<CommandMenu> &menus);

    // The selected message keys in list order, read when a command runs.
    QStringList selectionIds() const;
    static QStringList selectionIds(const MailModel &model);

private:
    std::function<void()> onSelection(const std::function<void(const QStringList &)> &operation) const;

    MailModel &m_model;
    Preferences &m_preferences;
    MailCommandActions m_actions;
};

} // namespace ostrel
