/*
 * Builds the program's menus as plain data from the model, the preferences and a set of callbacks.
 * Titles, check marks and enabled states are a snapshot taken when menus() runs, while the actions
 * inside act later, when the user chooses them. A missing callback turns into an empty action,
 * which disables its item. Actions that work on messages or a mailbox are queued through later(),
 * so the menu returns before they start. dump() writes the same data as text.
 */
#include "app/MailCommands.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"

#include <QtCore/QTimer>

namespace ostrel {

namespace {

QKeySequence keys(QKeyCombination combination)
{
    return QKeySequence(combination);
}

// An item is enabled only if it has an action and the caller allows it, so callers pass an empty
// function for something unavailable rather than testing for it themselves.
MenuCommand item(
    const QString &title, const QKeySequence &shortcut, const std::function<void()> &action, bool enabled = true)
{
    return MenuCommand { false, title, shortcut, enabled && bool(action), std::nullopt, action };
}

// Unlike item(), this is always enabled and always carries a checked value, which is what makes
// dump() add "on" or "off".
MenuCommand toggle(const QString &title, const QKeySequence &shortcut, bool checked, std::function<void()> action)
{
    return MenuCommand { false, title, shortcut, true, checked, std::move(action) };
}

// Work that talks to a server starts on its own and the menu returns at once.
void later(std::function<void()> work)
{
    // The timer is bound to the application object, so work still waiting when that object is
    // destroyed is dropped rather than run.
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

} // namespace

// The model and the preferences are held by reference and must outlive this object; the callbacks
// are moved in and owned here.
MailCommands::MailCommands(MailModel &model, Preferences &preferences, MailCommandActions actions)
    : m_model(model)
    , m_preferences(preferences)
    , m_actions(std::move(actions))
{
}

QStringList MailCommands::selectionIds() const
{
    return selectionIds(m_model);
}

QStringList MailCommands::selectionIds(const MailModel &model)
{
    return model.selectionIds();
}

// Wraps an operation so that it receives the selected ids. An empty operation gives an empty
// function, not a wrapper around nothing, because item() judges by that whether to enable the
// command.
std::function<void()> MailCommands::onSelection(const std::function<void(const QStringList &)> &operation) const
{
    if (!operation)
        return {};
    // The queued work may outlive the model; the guarded pointer turns it into a no-op then. The
    // operation is copied, so this path doesn't depend on the MailCommands object.
    QPointer<MailModel> model(&m_model);
    return [model, operation] {
        // The task reads the selection when it starts, not when the menu was built.
        later([model, operation] {
            if (model)
                operation(selectionIds(*model));
        });
    };
}

// Many of the returned actions refer to this object's callbacks, the preferences and the model by
// reference, so the menus must not be used after any of these is gone. Build them again when a
// preference, the opened message or the sidebar changes, as the states in them don't update.
QList<CommandMenu> MailCommands::menus() const
{
    const MailCommandActions &a = m_actions;
    Preferences &preferences = m_preferences;
    MailModel &model = m_model;
    std::function<void()> none;

    // Gives an empty function when there is no window callback, which disables Settings, Contacts
    // and Calendar together.
    auto openWindow = [&a](const QString &identifier) -> std::function<void()> {
        if (!a.openWindow)
            return {};
        return [&a, identifier] { a.openWindow(identifier, std::nullopt); };
    };

    QList<CommandMenu> menus;

    // Linux has no application menu of the system's own: the program's menu comes first.
    menus.append({ QStringLiteral("Ostrel"),
        {
            item(QStringLiteral("Settings…"), keys(Qt::CTRL | Qt::Key_Comma),
                openWindow(QStringLiteral("ostrel-settings"))),
            // Whichever source the settings choose, the program's own window shows the contacts and
            // the calendar.
            item(QStringLiteral("Contacts…"), keys(Qt::ALT | Qt::CTRL | Qt::Key_2),
                openWindow(QStringLiteral("ostrel-contacts"))),
            item(QStringLiteral("Calendar…"), keys(Qt::ALT | Qt::CTRL | Qt::Key_3),
                openWindow(QStringLiteral("ostrel-calendar"))),
            MenuCommand::line(),
            item(QStringLiteral("Quit Ostrel"), keys(Qt::CTRL | Qt::Key_Q), a.quit),
        } });

    menus.append({ QStringLiteral("File"),
        { item(QStringLiteral("New Message"), keys(Qt::CTRL | Qt::Key_N), a.beginCompose) } });

    // The new value is fixed when the menu is built: with a setting that was on, the action writes
    // off however often it is called. Only a freshly built menu switches it back.
    auto setting = [&preferences](void (Preferences::*setter)(bool), bool current) {
        return [&preferences, setter, current] { (preferences.*setter)(!current); };
    };
    // The split view's own command, where the standard View menu holds it.
    const bool sidebarShown = !a.sidebarShown || a.sidebarShown();
    // Without a callback to ask, the sidebar counts as shown and the item reads "Hide Sidebar".
    menus.append({ QStringLiteral("View"),
        {
            item(sidebarShown ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar"),
                keys(Qt::META | Qt::CTRL | Qt::Key_S), a.toggleSidebar),
            MenuCommand::line(),
            toggle(QStringLiteral("Show Contact Photos"), {}, preferences.showContactPhotos(),
                setting(&Preferences::setShowContactPhotos, preferences.showContactPhotos())),
            toggle(QStringLiteral("Always Load Remote Content"), {}, preferences.alwaysLoadRemoteContent(),
                setting(&Preferences::setAlwaysLoadRemoteContent, preferences.alwaysLoadRemoteContent())),
            toggle(QStringLiteral("Warn About Missing Attachments"), {}, preferences.warnAboutMissingAttachments(),
                setting(&Preferences::setWarnAboutMissingAttachments, preferences.warnAboutMissingAttachments())),
        } });

    // Stays empty without a window callback. The item also needs an opened message at build time,
    // so either one missing disables it.
    std::function<void()> rawSource;
    if (a.openWindow)
        rawSource = [&a, &model] {
            // Read again when chosen: the message may have closed since the menu was built.
            if (const auto &opened = model.openedMessage())
                a.openWindow(QStringLiteral("ostrel-source"), opened->ref());
        };
    auto reply = [&a](bool all) -> std::function<void()> {
        if (!a.beginReply)
            return {};
        return [&a, all] { a.beginReply(all); };
    };
    // The loop below finds this menu as the last in the list, so no other menu may be appended
    // between the two.
    menus.append({ QStringLiteral("Message"),
        {
            item(QStringLiteral("Reply"), keys(Qt::CTRL | Qt::Key_R), reply(false)),
            item(QStringLiteral("Reply All"), keys(Qt::SHIFT | Qt::CTRL | Qt::Key_R), reply(true)),
            item(QStringLiteral("Forward"), keys(Qt::SHIFT | Qt::CTRL | Qt::Key_F), a.beginForward),
            MenuCommand::line(),
            item(QStringLiteral("Mark as Unread"), keys(Qt::SHIFT | Qt::CTRL | Qt::Key_U), onSelection(a.toggleUnread)),
            item(QStringLiteral("Flag"), keys(Qt::SHIFT | Qt::CTRL | Qt::Key_L), onSelection(a.toggleFlag)),
            MenuCommand::line(),
            item(QStringLiteral("Archive"), keys(Qt::META | Qt::CTRL | Qt::Key_A), onSelection(a.archive)),
            item(QStringLiteral("Not Junk"), {}, onSelection(a.markNotJunk)),
            item(QStringLiteral("Move to Junk"), keys(Qt::SHIFT | Qt::CTRL | Qt::Key_J), onSelection(a.markJunk)),
            item(QStringLiteral("Delete"), keys(Qt::CTRL | Qt::Key_Backspace), onSelection(a.deleteMessages)),
            MenuCommand::line(),
            toggle(QStringLiteral("Show All Headers"), keys(Qt::SHIFT | Qt::CTRL | Qt::Key_H),
                preferences.showRawHeaders(), setting(&Preferences::setShowRawHeaders, preferences.showRawHeaders())),
            item(QStringLiteral("Raw Source"), keys(Qt::ALT | Qt::CTRL | Qt::Key_U), rawSource,
                model.openedMessage().has_value()),
        } });

    // The Message menu's commands act on the selected or opened messages: while a text field has the
    // focus the user is typing there, and their keys stay with the field.
    for (MenuCommand &command : menus.last().items)
        command.fromTextFields = false;

    // The callback is tested here because the wrapping lambda is never empty: without the test the
    // item would be enabled with nothing to run.
    std::function<void()> refresh;
    if (a.refresh)
        refresh = [&a] { later(a.refresh); };
    std::function<void()> markAllRead;
    if (a.markAllRead)
        markAllRead = [&a, &model] {
            // Only a mailbox row of an account's tree names one mailbox to mark; all inboxes, a
            // favourite or nothing selected do nothing.
            const auto &selection = model.selection();
            if (!selection || selection->kind() != SidebarSelection::Kind::mailbox)
                return;
            // The mailbox is copied when the command is chosen, so a selection that changes before
            // the queued work starts doesn't redirect it. onSelection() does the opposite and
            // reads the selection at the start of the work.
            const MailboxRef ref = *selection->mailboxRef();
            later([&a, ref] { a.markAllRead(ref); });
        };
    auto post = [&a](const QString &name) -> std::function<void()> {
        if (!a.post)
            return {};
        return [&a, name] { a.post(name); };
    };
    const bool byThread = preferences.groupByThread();
    menus.append({ QStringLiteral("Mailbox"),
        {
            item(QStringLiteral("Get New Mail"), keys(Qt::SHIFT | Qt::CTRL | Qt::Key_N), refresh),
            item(QStringLiteral("Mark All Messages as Read"), {}, markAllRead),
            MenuCommand::line(),
            item(QStringLiteral("New Mailbox…"), {}, post(newMailboxNotification)),
            item(QStringLiteral("Add Mailbox Account…"), {}, post(addAccountNotification)),
            MenuCommand::line(),
            toggle(QStringLiteral("Organize by Conversation"), {}, byThread,
                [&preferences, &model, byThread] {
                    // The preference is set before the list reloads, so that a reload reading it
                    // finds the new grouping. As with the other toggles, the value written is the
                    // opposite of the one at build time.
                    preferences.setGroupByThread(!byThread);
                    model.reloadList();
                }),
        } });

    menus.append({ QStringLiteral("Help"), { item(QStringLiteral("Ostrel Help"), {}, a.openHelp) } });
    return menus;
}

// Gives one line per command, such as "File > New Message | Ctrl+N | enabled". A command without a
// shortcut keeps its empty column, and only toggles get a fourth one, as in "View > Show Contact
// Photos |  | enabled | on".
QString MailCommands::dump(const QList<CommandMenu> &menus)
{
    QStringList lines;
    for (const CommandMenu &menu : menus) {
        for (const MenuCommand &command : menu.items) {
            // Separators have no title, shortcut or state worth printing, so they are written as
            // "View > ---" and skip the rest.
            if (command.separator) {
                lines.append(menu.title + QStringLiteral(" > ---"));
                continue;
            }
            QString line = menu.title + QStringLiteral(" > ") + command.title + QStringLiteral(" | ")
                + command.shortcut.toString(QKeySequence::PortableText) + QStringLiteral(" | ")
                + (command.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
            if (command.checked)
                line += *command.checked ? QStringLiteral(" | on") : QStringLiteral(" | off");
            lines.append(line);
        }
    }
    return lines.join(u'\n');
}

} // namespace ostrel
