/*
 * Works out the toolbar's items from the model's selection, flags, accounts and menu bar commands,
 * and stores nothing but a reference to the model. items() reads the selection for the look of the
 * items, while the click actions go back to the model when they run; the model must therefore
 * outlive the items. Titles, kinds, groups and order are the same on each call, which lets the
 * toolbar update its buttons in place. Only symbols, colours, help texts, enabled states and menus
 * follow the model.
 */
#include "ui/main/MailToolbarPresenter.h"

#include "app/MailCommands.h"
#include "model/MailModel.h"
#include "ui/main/MessageCommands.h"

namespace ostrel {

namespace {

// Handed to the commands as a function rather than a list of ids, so that they can ask for the
// selection at the click and not depend on the one the items were built from.
QStringList selection(const MailModel &model)
{
    return model.selectionIds();
}

} // namespace

MailToolbarPresenter::MailToolbarPresenter(MailModel &model)
    : m_model(model)
{
}

QString MailToolbarPresenter::help(const QList<CommandMenu> &menus, const QString &title, const QString &menuTitle)
{
    // The menu bar is the one owner of the shortcuts; the help text only names them.
    QKeySequence keys;
    // The search runs on after a hit: if two commands share the title, the last one's shortcut
    // counts, even when it is empty.
    for (const CommandMenu &menu : menus)
        for (const MenuCommand &command : menu.items)
            if (!command.separator && command.title == menuTitle)
                keys = command.shortcut;
    if (keys.isEmpty())
        return title;
    // With the title "Reply" and the shortcut Ctrl+R this gives "Reply (Ctrl+R)", in the desktop's
    // own way of writing keys.
    return title + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) + u')';
}

MailToolbarPresenter::Image MailToolbarPresenter::flagImage() const
{
    const QStringList keys = m_model.selectionIds();
    // The order decides: when the completed test holds, the green check mark wins and no flag
    // colour is looked up.
    if (MessageCommands::allCompleted(m_model, keys, false))
        return { QStringLiteral("checkmark.circle.fill"), QStringLiteral("green") };
    if (const std::optional<FlagColor> color = MessageCommands::flagColor(m_model, keys))
        return { QStringLiteral("flag.fill"), color->color() };
    return { QStringLiteral("flag"), QString() };
}

QList<MailboxRef> MailToolbarPresenter::moveTargets() const
{
    return MessageCommands::moveTargets(m_model, m_model.selectionIds());
}

QList<ToolbarItem> MailToolbarPresenter::items() const
{
    MailModel &model = m_model;
    const QStringList keys = model.selectionIds();
    const bool selected = !keys.isEmpty();
    const MessageCommands::Keys current = selection;
    // Built once per call and shared by all the help texts. The lambda below holds the list by
    // reference, so it must not be kept beyond this call.
    const QList<CommandMenu> menus = MailCommands(model, model.preferences(), {}).menus();
    auto help = [&menus](const QString &title, const QString &menuTitle) {
        return MailToolbarPresenter::help(menus, title, menuTitle);
    };

    // Leaves the kind at its default, a plain button; the two menus below start from it and then
    // change their kind.
    auto button
        = [](QString title, QString symbol, QString help, bool enabled, std::function<void()> action, int group) {
              ToolbarItem item;
              item.title = std::move(title);
              item.symbol = std::move(symbol);
              item.help = std::move(help);
              item.enabled = enabled;
              item.action = std::move(action);
              item.group = group;
              return item;
          };
    // Appended twice, after New Message and at the end, so that the message buttons stand between
    // two stretches of equal claim.
    ToolbarItem space;
    space.kind = ToolbarItem::Kind::flexibleSpace;

    QList<ToolbarItem> items;
    // The one button that depends on there being an account instead of on a selection.
    items << button(
        QStringLiteral("New Message"), QStringLiteral("square.and.pencil"),
        help(QStringLiteral("New Message"), QStringLiteral("New Message")), !model.accounts().isEmpty(),
        [&model] { model.beginCompose(); }, 1);
    items << space;
    // The reply commands act on the opened message, else the one selected message; they are offered
    // for any selection and do nothing when neither exists.
    items << button(
        QStringLiteral("Reply"), QStringLiteral("arrowshape.turn.up.left"),
        help(QStringLiteral("Reply"), QStringLiteral("Reply")), selected, [&model] { model.beginReply(false); }, 3);
    items << button(
        QStringLiteral("Reply All"), QStringLiteral("arrowshape.turn.up.left.2"),
        help(QStringLiteral("Reply All"), QStringLiteral("Reply All")), selected, [&model] { model.beginReply(true); },
        3);
    items << button(
        QStringLiteral("Forward"), QStringLiteral("arrowshape.turn.up.right"),
        help(QStringLiteral("Forward"), QStringLiteral("Forward")), selected, [&model] { model.beginForward(); }, 3);
    items << button(QStringLiteral("Archive"), QStringLiteral("archivebox"),
        help(QStringLiteral("Archive"), QStringLiteral("Archive")), selected,
        MessageCommands::onKeys(
            model, current, [](MailModel &m, QStringList ids) { return m.archive(std::move(ids)); }),
        4);
    items << button(QStringLiteral("Delete"), QStringLiteral("trash"),
        help(QStringLiteral("Delete"), QStringLiteral("Delete")), selected,
        MessageCommands::onKeys(
            model, current, [](MailModel &m, QStringList ids) { return m.deleteMessages(std::move(ids)); }),
        4);
    // The menu bar calls this command "Move to Junk", and help() compares titles exactly, so the
    // lookup needs that name and not the button's.
    items << button(QStringLiteral("Junk"), QStringLiteral("xmark.bin"),
        help(QStringLiteral("Move to Junk"), QStringLiteral("Move to Junk")), selected,
        MessageCommands::onKeys(
            model, current, [](MailModel &m, QStringList ids) { return m.markJunk(std::move(ids)); }),
        4);

    const QList<MailboxRef> targets = MessageCommands::moveTargets(model, keys);
    // The empty action makes the toolbar open the menu on a click anywhere on the button. Without
    // a target mailbox the button is greyed even when messages are selected.
    ToolbarItem move = button(QStringLiteral("Move to Folder"), QStringLiteral("folder"),
        QStringLiteral("Move to Folder"), selected && !targets.isEmpty(), {}, 5);
    move.kind = ToolbarItem::Kind::menu;
    move.menu = MessageCommands::moveEntries(model, targets, current, true);
    items << move;

    const bool completed = MessageCommands::allCompleted(model, keys, false);
    const Image image = flagImage();
    ToolbarItem flag
        = button(QStringLiteral("Flag"), image.symbol, help(QStringLiteral("Flag"), QStringLiteral("Flag")), selected,
            MessageCommands::onKeys(
                model, current, [](MailModel &m, QStringList ids) { return m.toggleFlag(std::move(ids)); }),
            6);
    // Unlike the move menu this one keeps its action, so the button part toggles the flag and only
    // the arrow beside it opens the menu.
    flag.kind = ToolbarItem::Kind::menu;
    flag.symbolColor = image.color;
    flag.menu = MessageCommands::flagEntries(model, current, completed, false, true, true);
    items << flag;
    items << space;
    return items;
}

} // namespace ostrel
