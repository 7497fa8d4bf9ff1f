#pragma once
// What the toolbar and the message context menu share: the start of a model operation from a click,
// the move targets of a set of messages, their flag state and the flag menu's entries.

#include "app/MenuEntry.h"
#include "core/FlagColor.h"
#include "core/MailboxRef.h"

#include <QCoroTask>
#include <QtCore/QStringList>
#include <functional>
#include <optional>

namespace ostrel {

class MailModel;

class MessageCommands {
public:
    // The message keys a command acts on, read from the model when its task starts.
    using Keys = std::function<QStringList(const MailModel &)>;

    // launch() for an operation that takes the model: it starts at once, the click does not wait for
    // the server, and a failure that escapes it is reported.
    static void start(MailModel &model, std::function<QCoro::Task<>(MailModel &)> work);
    // A command over keys: start(model, work(keys(model))), the keys read when it runs.
    static std::function<void()> onKeys(
        MailModel &model, Keys keys, std::function<QCoro::Task<>(MailModel &, QStringList)> work);

    // The mailboxes of the first key's account that accept new messages, in sidebar order; none when
    // there are no keys, or the first key's message or its account is not found.
    static QList<MailboxRef> moveTargets(const MailModel &model, const QStringList &keys);
    // One entry per target still found in its account, titled with its name verbatim; each moves the
    // keys of the moment to that target. `withSymbols` gives each the mailbox's image.
    static QList<MenuEntry> moveEntries(
        MailModel &model, const QList<MailboxRef> &targets, Keys keys, bool withSymbols);

    // The colour of the first key whose message carries one.
    static std::optional<FlagColor> flagColor(const MailModel &model, const QStringList &keys);
    // Every key resolves to a message marked completed; `ifEmpty` for no keys.
    static bool allCompleted(const MailModel &model, const QStringList &keys, bool ifEmpty);
    // Some resolving message is flagged or completed.
    static bool hasFlag(const MailModel &model, const QStringList &keys);

    // The flag menu: the six selectable colours, a divider, the completion item and "Remove Flag".
    // `withSymbols` gives the last two their images (the toolbar's menu); "Remove Flag" is disabled
    // unless `removeEnabled`.
    static QList<MenuEntry> flagEntries(
        MailModel &model, Keys keys, bool allCompleted, bool ifEmpty, bool withSymbols, bool removeEnabled);
};

} // namespace ostrel
