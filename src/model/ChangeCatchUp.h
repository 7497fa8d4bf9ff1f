#pragma once
// Brings one account's cached messages, and the list on screen, in step with what changed on the
// server since the last pass, and hands the messages that arrived to the new-mail announcement.
//
// JMAP accounts catch up by state: the Email state last applied is kept under stateKey(account id);
// when the server's state differs, one "Email/changes" (at most 500 changes) says what was created,
// updated and destroyed. The messages are written first and the new state last, so a pass that stops
// half-way leaves the old state and the next pass repeats the work instead of skipping it. A server
// with more changes returns an intermediate state, which is saved, and the next pass goes on from it.
// A failed pass drops the saved state and reloads the list: the next pass records where the server
// stands and replays nothing.
//
// IMAP accounts have no change log: a pass drops the cached Inbox messages the server no longer lists,
// then reads the newest 50 of the Inbox; those the cache did not hold before are the new mail.
//
// The passes of one account never overlap. Push can report a change per message (an IMAP server
// announces one EXPUNGE for each message of a large move) and polling, connecting and push ask
// independently: a request made while no pass runs starts one; every request made while a pass runs
// is served by one more pass after it, which they all share.

#include "core/MessageItem.h"
#include "core/SidebarSelection.h"

#include <QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class MailAccount;
class MailLog;
class MailStore;

class ChangeCatchUp {
public:
    using AccountPointer = std::shared_ptr<MailAccount>;

    struct Hooks {
        // The open cache, or none.
        std::function<std::shared_ptr<MailStore>()> store;
        std::function<MailLog &()> log;
        // The list on screen: its rows, the mailboxes it shows and the sidebar selection.
        std::function<QList<MessageItem>()> messages;
        std::function<QSet<QString>()> visibleMailboxIds;
        std::function<std::optional<SidebarSelection>()> selection;
        // Reads the list again from the cache and the server.
        std::function<void()> reloadList;
        // Takes the account's rows of these ids off the list at once, without a reload.
        std::function<void(const QUuid &accountId, const QSet<QString> &ids)> removeRows;
        std::function<QCoro::Task<>(AccountPointer)> syncMailboxes;
        // The new-mail announcement of the created ids, in the server's order.
        std::function<QCoro::Task<>(AccountPointer, QStringList)> announce;
    };

    static constexpr qint64 maxChanges = 500;
    static constexpr qint64 imapPageSize = 50;
    static constexpr qint64 reconcileCap = 20000;

    explicit ChangeCatchUp(Hooks hooks);
    ~ChangeCatchUp();

    // "state.email." followed by the account id in upper case.
    static QString stateKey(const QUuid &accountId);

    // One pass for the account, done when a pass that started after the call has ended. Never fails,
    // and none of the operations below does; those that answer a Boolean say whether they reached the
    // server and did their work (an unchanged state included).
    QCoro::Task<bool> catchUp(AccountPointer account);
    // Applies the changes since the saved state, up to `newState`, the state push announced (saved as
    // it is when no state was saved before). Shares passes with catchUp(): nothing is asked when the
    // pass's turn comes and the saved state is that state already.
    QCoro::Task<bool> applyEmailChanges(AccountPointer account, QString newState);
    // Records the server's current state without applying anything.
    QCoro::Task<bool> refreshEmailState(AccountPointer account);
    // The server's current Email state, asked with a request for no objects; none on any failure.
    QCoro::Task<std::optional<QString>> fetchEmailState(AccountPointer account);
    QCoro::Task<> reconcileIMAPDeletions(AccountPointer account, QString mailbox);
    // How many passes have begun for the account: a caller can tell whether one began since it looked.
    quint64 passesBegun(const QUuid &accountId) const;
    // A pass of the account runs, or one more is due after it.
    bool isCatchingUp(const QUuid &accountId) const;

private:
    struct Passes;
    // Asks for a pass (a whole one, or one up to a pushed state) and waits until one has served it.
    QCoro::Task<bool> requestPass(AccountPointer account, std::optional<QString> pushedState);
    QCoro::Task<> runPasses(AccountPointer account, std::shared_ptr<Passes> passes);
    QCoro::Task<bool> onePass(AccountPointer account, bool whole, std::optional<QString> pushedState);
    QCoro::Task<bool> catchUpJMAP(AccountPointer account);
    QCoro::Task<bool> applyChangesSince(AccountPointer account, QString newState);
    QCoro::Task<bool> catchUpIMAP(AccountPointer account);
    QCoro::Task<std::optional<QString>> savedState(std::shared_ptr<MailStore> store, QUuid accountId);
    void log(const QString &message) const;

    Hooks m_hooks;
    QHash<QUuid, std::shared_ptr<Passes>> m_passes;
    // Tells a pass that waited whether the catch-up (and the model that owns it) still exists.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace ostrel
