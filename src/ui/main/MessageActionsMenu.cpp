/*
 * Describes the menu for one clicked row, the anchor, without touching any widget. Titles and
 * enabled states are worked out from the target keys when entries() runs, whereas the commands
 * built with onKeys() ask the model for the keys again when they are chosen. The two can therefore
 * differ if the selection changes while the menu is open. The closures hold their own copies of
 * the anchor, so they outlive this object, which callers may build as a temporary.
 */
#include "ui/main/MessageActionsMenu.h"

#include "model/MailModel.h"
#include "ui/main/MessageCommands.h"

#include <QtCore/QPointer>

namespace ostrel {

MessageActionsMenu::MessageActionsMenu(MailModel &model, QString anchor, OpenWindow openWindow)
    : m_model(model)
    , m_anchor(std::move(anchor))
    , m_openWindow(std::move(openWindow))
{
}

QStringList MessageActionsMenu::targetKeys() const
{
    return m_model.actionIds(m_anchor);
}

// One unread message is enough: with three targets of which one is unread the menu offers "Mark as
// Read". Keys the model no longer knows are skipped.
bool MessageActionsMenu::isUnread() const
{
    for (const QString &key : targetKeys())
        if (const std::optional<MessageItem> item = m_model.message(key); item && item->email.isUnread())
            return true;
    return false;
}

// True only if every target is completed; no targets count as completed, matching the `true` that
// entries() passes to flagEntries().
bool MessageActionsMenu::isCompleted() const
{
    return MessageCommands::allCompleted(m_model, targetKeys(), true);
}

bool MessageActionsMenu::hasFlag() const
{
    return MessageCommands::hasFlag(m_model, targetKeys());
}

// Without an opener the result is an empty function, not one that does nothing.
std::function<void()> MessageActionsMenu::openWindow(const QString &identifier) const
{
    if (!m_openWindow)
        return {};
    QPointer<MailModel> model(&m_model);
    // Captures copies and never `this`, since the menu object may be gone when the entry is
    // chosen.
    return [model, anchor = m_anchor, open = m_openWindow, identifier] {
        // The anchor alone, whatever is selected; a row that has left the list opens nothing.
        if (!model)
            return;
        if (const std::optional<MessageItem> item = model->message(anchor))
            open(identifier, MessageRef { item->accountId, item->email.id });
    };
}

QList<MenuEntry> MessageActionsMenu::entries() const
{
    MailModel &model = m_model;
    const QString anchor = m_anchor;
    const QStringList keys = targetKeys();
    // Takes the anchor by value and is copied into each command, so the keys are looked up afresh
    // at each run.
    const MessageCommands::Keys targets = [anchor](const MailModel &m) { return m.actionIds(anchor); };
    // Captures locals by reference, which holds because `on` is called only while the entries are
    // being built; onKeys() takes its own copy of `targets`.
    auto on = [&model, &targets](std::function<QCoro::Task<>(MailModel &, QStringList)> work) {
        return MessageCommands::onKeys(model, targets, std::move(work));
    };

    QList<MenuEntry> entries;
    const QStringList selection = model.selectionIds();
    // With three rows selected and one of them clicked the heading reads "3 messages selected". A
    // click on a fourth row gives no heading, as the commands then act on that row alone.
    if (model.selectedMessageIds().contains(anchor) && selection.size() >= 2) {
        entries << MenuEntry::label(QString::number(keys.size()) + QStringLiteral(" messages selected"));
        entries << MenuEntry::separator();
    }
    entries << MenuEntry::item(QStringLiteral("Reply"), [&model] { model.beginReply(false); });
    entries << MenuEntry::item(QStringLiteral("Reply All"), [&model] { model.beginReply(true); });
    entries << MenuEntry::item(QStringLiteral("Forward"), [&model] { model.beginForward(); });
    entries << MenuEntry::separator();
    entries << MenuEntry::item(QStringLiteral("Open in New Window"), openWindow(QStringLiteral("ostrel-message")));
    entries << MenuEntry::item(QStringLiteral("View Raw Source"), openWindow(QStringLiteral("ostrel-source")));
    entries << MenuEntry::separator();
    entries << MenuEntry::item(isUnread() ? QStringLiteral("Mark as Read") : QStringLiteral("Mark as Unread"),
        on([](MailModel &m, QStringList ids) { return m.toggleUnread(std::move(ids)); }));
    entries << MenuEntry::submenu(
        QStringLiteral("Flag"), MessageCommands::flagEntries(model, targets, isCompleted(), true, false, hasFlag()));

    if (model.showsCategoryBar() && !keys.isEmpty()) {
        // Only the first target's sender is categorized, however many rows are targeted. The
        // message is copied into each entry, so the choice applies to the sender seen when the
        // menu was built, even if the row has since left the list.
        if (const std::optional<MessageItem> held = model.message(keys.first())) {
            QList<MenuEntry> categories;
            QPointer<MailModel> target(&model);
            for (const MailCategory category : MailCategory::classifiable()) {
                const MessageItem item = *held;
                categories << MenuEntry::item(
                    category.title(),
                    [target, item, category] {
                        if (target)
                            target->categorizeSender(item, category);
                    },
                    category.symbol());
            }
            entries << MenuEntry::submenu(QStringLiteral("Categorize Sender as"), categories);
            entries << MenuEntry::separator();
        }
    }

    // The mailboxes offered are fixed now from the present keys; the messages moved are those
    // targeted when one is chosen.
    entries << MenuEntry::submenu(QStringLiteral("Move to"),
        MessageCommands::moveEntries(model, MessageCommands::moveTargets(model, keys), targets, false));
    entries << MenuEntry::item(
        QStringLiteral("Archive"), on([](MailModel &m, QStringList ids) { return m.archive(std::move(ids)); }));
    entries << MenuEntry::item(
        QStringLiteral("Move to Junk"), on([](MailModel &m, QStringList ids) { return m.markJunk(std::move(ids)); }));
    entries << MenuEntry::separator();
    MenuEntry remove = MenuEntry::item(
        QStringLiteral("Delete"), on([](MailModel &m, QStringList ids) { return m.deleteMessages(std::move(ids)); }));
    // Set after construction, so the entry is held in a variable before it joins the list.
    remove.destructive = true;
    entries << remove;
    return entries;
}

} // namespace ostrel
