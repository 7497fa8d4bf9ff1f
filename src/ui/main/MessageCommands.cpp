/*
 * Supplies the menu entries and state checks for commands on a set of messages. Commands go
 * through onKeys(), which yields a function that, when called, starts a task on the model and only
 * then works out which messages it concerns. Entries can thus be built early and run late without
 * holding stale keys. The state checks read the model at the moment of the call and serve titles,
 * enabled states and the completion toggle.
 */
#include "ui/main/MessageCommands.h"

#include "model/MailModel.h"
#include "model/ModelTask.h"

#include <QtCore/QPointer>

namespace ostrel {

namespace {

// Missing rights, or rights that do not mention adding items, count as permission; only an
// explicit false shuts a mailbox out.
bool acceptsMessages(const Mailbox &mailbox)
{
    return !mailbox.myRights || mailbox.myRights->mayAddItems.value_or(true);
}

} // namespace

void MessageCommands::start(MailModel &model, std::function<QCoro::Task<>(MailModel &)> work)
{
    launch(model, [&model, work = std::move(work)] { return work(model); });
}

// The returned function does nothing once the model is destroyed, as the QPointer is then null.
std::function<void()> MessageCommands::onKeys(
    MailModel &model, Keys keys, std::function<QCoro::Task<>(MailModel &, QStringList)> work)
{
    QPointer<MailModel> target(&model);
    return [target, keys = std::move(keys), work = std::move(work)] {
        if (!target)
            return;
        // `keys` and `work` are copied rather than moved, so the same entry can be run more than
        // once.
        start(*target, [keys, work](MailModel &m) { return work(m, keys(m)); });
    };
}

// The first key's account decides: with messages of accounts A and B, in that order, only A's
// mailboxes are offered. No keys, an unknown message or an unknown account gives an empty list.
QList<MailboxRef> MessageCommands::moveTargets(const MailModel &model, const QStringList &keys)
{
    if (keys.isEmpty())
        return {};
    const std::optional<MessageItem> first = model.message(keys.first());
    if (!first)
        return {};
    const MailModel::AccountPointer account = model.account(first->accountId);
    if (!account)
        return {};
    QList<Mailbox> accepting;
    for (const Mailbox &mailbox : account->mailboxes())
        if (acceptsMessages(mailbox))
            accepting.append(mailbox);
    MailAccount::sortMailboxes(accepting);
    QList<MailboxRef> targets;
    targets.reserve(accepting.size());
    for (const Mailbox &mailbox : std::as_const(accepting))
        targets.append(MailboxRef { account->id(), mailbox.id });
    return targets;
}

QList<MenuEntry> MessageCommands::moveEntries(
    MailModel &model, const QList<MailboxRef> &targets, Keys keys, bool withSymbols)
{
    QList<MenuEntry> entries;
    for (const MailboxRef &target : targets) {
        const MailModel::AccountPointer account = model.account(target.accountId);
        const std::optional<Mailbox> mailbox = account ? account->mailbox(target.mailboxId) : std::nullopt;
        // A mailbox or account that has gone since the targets were listed is skipped, so there
        // may be fewer entries than targets.
        if (!mailbox)
            continue;
        entries.append(MenuEntry::item(mailbox->name,
            onKeys(model, keys, [target](MailModel &m, QStringList ids) { return m.move(std::move(ids), target); }),
            withSymbols ? mailbox->symbol() : QString()));
    }
    return entries;
}

// Gives the first colour found in key order: if the first message has none and the next two have
// different ones, the second message's colour is returned.
std::optional<FlagColor> MessageCommands::flagColor(const MailModel &model, const QStringList &keys)
{
    for (const QString &key : keys)
        if (const std::optional<MessageItem> item = model.message(key))
            if (const std::optional<FlagColor> color = item->email.flagColor())
                return color;
    return std::nullopt;
}

// A key without a message makes the result false, whereas hasFlag() passes over it. For no keys
// the caller chooses the answer through `ifEmpty`.
bool MessageCommands::allCompleted(const MailModel &model, const QStringList &keys, bool ifEmpty)
{
    if (keys.isEmpty())
        return ifEmpty;
    for (const QString &key : keys) {
        const std::optional<MessageItem> item = model.message(key);
        if (!item || !item->email.isCompleted())
            return false;
    }
    return true;
}

bool MessageCommands::hasFlag(const MailModel &model, const QStringList &keys)
{
    for (const QString &key : keys)
        if (const std::optional<MessageItem> item = model.message(key); item && item->email.hasFlagMark())
            return true;
    return false;
}

// `completed` picks only the title and `removeEnabled` only the state of the last entry; both are
// fixed when the entries are built.
QList<MenuEntry> MessageCommands::flagEntries(
    MailModel &model, Keys keys, bool completed, bool ifEmpty, bool withSymbols, bool removeEnabled)
{
    QList<MenuEntry> entries;
    for (const FlagColor color : FlagColor::selectable()) {
        MenuEntry entry = MenuEntry::item(color.title(),
            onKeys(model, keys, [color](MailModel &m, QStringList ids) { return m.setFlag(std::move(ids), color); }),
            FlagColor::menuSymbol());
        entry.symbolColor = color.color();
        entries.append(entry);
    }
    entries.append(MenuEntry::separator());
    // The completion is worked out again when the task runs: the selection may have changed since.
    entries.append(
        MenuEntry::item(completed ? QStringLiteral("Mark as Not Completed") : QStringLiteral("Mark as Completed"),
            onKeys(model, keys,
                [ifEmpty](MailModel &m, QStringList ids) {
                    // Must come before the next line, which moves `ids` away. If two of three
                    // messages are completed this is false and all three are marked completed; if
                    // all three are, the mark is taken off.
                    const bool now = allCompleted(m, ids, ifEmpty);
                    return m.markCompleted(std::move(ids), !now);
                }),
            withSymbols ? QStringLiteral("checkmark.circle") : QString()));
    entries.append(MenuEntry::item(QStringLiteral("Remove Flag"),
        onKeys(model, keys, [](MailModel &m, QStringList ids) { return m.clearFlag(std::move(ids)); }),
        withSymbols ? QStringLiteral("flag.slash") : QString(), removeEnabled));
    return entries;
}

} // namespace ostrel
