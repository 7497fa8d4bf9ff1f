#pragma once
// Keeps one account's mailbox list (names, tree, roles, rights, counts) in the cache and on the account
// in step with the server. A JMAP account with a saved mailbox state asks only what changed since
// ("Mailbox/changes"); an IMAP account, a JMAP account without a saved state and a pass told to start
// afresh read the whole list, which is stored in one transaction. Either way the account then shows
// what the cache holds. Counts the back end leaves out of a whole list to give it sooner are read
// after the list is on the account, and stored and shown as they come; until then a mailbox shows
// the counts the cache had for it.
//
// The saved state lives under stateKey(account id). A full JMAP listing saves the state that came with
// that very listing, so a change made on the server while the pass ran is fetched by the next pass.
// When the server cannot calculate the changes from the saved state, the pass reads the whole list
// once more and says nothing. When passes of one account overlap, only the one that started last
// stores and shows what its server said. Every other failure goes to the report hook and leaves the account's
// list as it was.

#include "core/Mailbox.h"
#include "model/NewestLoad.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

namespace ostrel {

class MailAccount;
class MailStore;

class MailboxSync {
public:
    struct Hooks {
        // The open cache, or none (the pass then does nothing).
        std::function<std::shared_ptr<MailStore>()> store;
        // Where failures go (the model's report, or the account's status when its server is out of reach).
        std::function<void(const std::shared_ptr<MailAccount> &, const std::exception_ptr &)> report;
        // Called after the account's list was stored (the model updates its badge; the server answered).
        std::function<void(const std::shared_ptr<MailAccount> &)> didUpdate;
        // Called as soon as a listing is on the account, before the counts the back end left out are
        // read (the model may show the list meanwhile); none: nothing is called.
        std::function<void(const std::shared_ptr<MailAccount> &)> listed;
    };

    explicit MailboxSync(Hooks hooks);
    ~MailboxSync();

    // "state.mailbox." followed by the account id in upper case.
    static QString stateKey(const QUuid &accountId);
    // Stores (or, with none, deletes) a saved state. Saved states only steer the next pass, so a
    // failed write is ignored: the next pass then repeats work.
    static QCoro::Task<> setStateQuietly(std::shared_ptr<MailStore> store, QString key, std::optional<QString> value);

    // One pass for the account. Never fails: answers whether the pass reached the server and stored
    // what it said (false without a cache, on a failure or a cancellation).
    QCoro::Task<bool> run(std::shared_ptr<MailAccount> account, bool forcingFullList);

    // Puts a list read from the cache on the account, in display order (a long list is sorted on the
    // thread pool); nothing once the account is removed.
    static QCoro::Task<> show(std::shared_ptr<MailAccount> account, QList<Mailbox> mailboxes);

private:
    QCoro::Task<> pass(std::shared_ptr<MailAccount> account, std::shared_ptr<MailStore> store, bool forcingFullList);

    Hooks m_hooks;
    NewestLoad m_passes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace ostrel
