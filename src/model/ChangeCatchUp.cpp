/*
 * Brings an account's cached messages up to date with its server and announces the new ones.
 * Requests are numbered per account and served by one pass at a time. For JMAP, a pass asks for
 * the changes since the Email state saved in the store; for IMAP, it compares the first page and
 * the id list of the inbox with the cache. Both write the store first, then reload the list if
 * needed, sync the mailboxes and announce last. The object may go away during any wait, so the
 * coroutines test a weak copy of m_alive before they touch members again.
 */
#include "model/ChangeCatchUp.h"

#include "core/MailBackend.h"
#include "core/MailError.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/AsyncCondition.h"
#include "jmap/ChangesResponse.h"
#include "jmap/GetResponse.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPSession.h"
#include "model/MailAccount.h"
#include "model/MailboxSync.h"
#include "store/MailStore.h"

namespace ostrel {

namespace {

const QString syncArea = QStringLiteral("sync");

// Gives the log a text even when the error carries none.
QString describe(const std::exception_ptr &error)
{
    const QString text = errorMessage(error);
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// A mailbox counts only when its entry is true, so { A: false, B: true } matches a set holding B
// but not one holding only A. An email without mailbox ids matches nothing.
bool inAnyOf(const Email &email, const QSet<QString> &mailboxIds)
{
    if (!email.mailboxIds)
        return false;
    for (auto it = email.mailboxIds->cbegin(); it != email.mailboxIds->cend(); ++it)
        if (it.value() && mailboxIds.contains(it.key()))
            return true;
    return false;
}

} // namespace

ChangeCatchUp::ChangeCatchUp(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

ChangeCatchUp::~ChangeCatchUp() = default;

// Reading and writing must both go through this key, which keeps one Email state per account; a
// different key would make the next pass believe that nothing was saved.
QString ChangeCatchUp::stateKey(const QUuid &accountId)
{
    return QStringLiteral("state.email.") + uuidText(accountId);
}

void ChangeCatchUp::log(const QString &message) const
{
    m_hooks.log().write(syncArea, message);
}

// A missing store and a failed read answer like a state never saved, so callers fall back to
// recording the server's present state. The store is taken by value, which keeps it alive across
// the wait.
QCoro::Task<std::optional<QString>> ChangeCatchUp::savedState(std::shared_ptr<MailStore> store, QUuid accountId)
{
    if (!store)
        co_return std::nullopt;
    try {
        co_return co_await store->state(stateKey(accountId));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// The queue of one account. Waiting requests and the running pass share it by pointer, so it
// outlives the catch-up and can still tell them that it ended. A request is done once `served`
// reaches its ticket.
struct ChangeCatchUp::Passes {
    bool running = false;
    quint64 asked = 0; // requests made so far
    quint64 served = 0; // requests the finished passes served
    quint64 begun = 0; // passes begun
    bool whole = false; // a waiting request asks for a whole pass
    std::optional<QString> pushedState; // the newest state push announced since the last pass began
    bool lastResult = false;
    bool ended = false; // the catch-up went away: no pass comes any more
    AsyncCondition finished;
};

// Without a pushed state the request counts as whole: the pass asks the server where it stands.
QCoro::Task<bool> ChangeCatchUp::catchUp(AccountPointer account)
{
    return requestPass(std::move(account), std::nullopt);
}

// Lets the pass skip the question for the current state, as the push has already told it, unless a
// whole pass is asked for as well.
QCoro::Task<bool> ChangeCatchUp::applyEmailChanges(AccountPointer account, QString newState)
{
    return requestPass(std::move(account), std::move(newState));
}

// Takes a ticket, starts the passes if none run, and waits until a pass has served the ticket. The
// answer is the result of the latest finished pass, which may have served several requests
// together.
QCoro::Task<bool> ChangeCatchUp::requestPass(AccountPointer account, std::optional<QString> pushedState)
{
    std::shared_ptr<Passes> &slot = m_passes[account->id()];
    if (!slot)
        slot = std::make_shared<Passes>();
    // A copy, as the reference into the map may not survive another account's insertion during the
    // wait.
    const std::shared_ptr<Passes> passes = slot;
    const quint64 ticket = ++passes->asked;
    // A newer push replaces an older one still waiting: one pass up to the newest state covers
    // both.
    if (pushedState)
        passes->pushedState = std::move(pushedState);
    else
        passes->whole = true;
    if (!passes->running) {
        // Set before the call, because the task starts running at once and further requests must
        // find it marked.
        passes->running = true;
        runPasses(account, passes); // runs on its own; this request waits below like any other
    }
    // Only the shared record is used from here on, since the catch-up may be gone when the wait
    // ends.
    while (passes->served < ticket && !passes->ended)
        co_await passes->finished.wait();
    co_return !passes->ended && passes->lastResult;
}

// Example: request 1 starts a pass that serves up to 1; requests 2 and 3 arrive meanwhile, and the
// second pass serves up to 3, so two passes answer three requests.
QCoro::Task<> ChangeCatchUp::runPasses(AccountPointer account, std::shared_ptr<Passes> passes)
{
    const std::weak_ptr<int> alive = m_alive;
    // Each pass serves every request made before it began; those made during it wait for the next.
    while (passes->served < passes->asked) {
        // Fixed before the pass begins: requests made during it may concern changes it has already
        // missed, so they must not count as served.
        const quint64 serving = passes->asked;
        ++passes->begun;
        // Both wishes are taken out and cleared together, so whatever is set during the pass
        // belongs to the next one.
        const bool whole = std::exchange(passes->whole, false);
        std::optional<QString> pushed = std::exchange(passes->pushedState, std::nullopt);
        bool result = false;
        try {
            result = co_await onePass(account, whole, std::move(pushed));
        } catch (...) {
            result = false; // the passes handle their failures; nothing may leave this detached task
        }
        // The object is gone, so no further pass can run; the waiting requests are woken to answer
        // false instead of waiting forever.
        if (alive.expired()) {
            passes->ended = true;
            passes->finished.notifyAll();
            co_return;
        }
        // Result and count are stored before the wake-up, because the woken requests read both.
        passes->lastResult = result;
        passes->served = serving;
        passes->finished.notifyAll();
    }
    // Nothing suspends between the failed loop test and this line, so no request can slip in
    // between and be left without a pass.
    passes->running = false;
}

// Looks the account up without creating an entry; one that never made a request counts 0.
quint64 ChangeCatchUp::passesBegun(const QUuid &accountId) const
{
    const std::shared_ptr<Passes> passes = m_passes.value(accountId);
    return passes ? passes->begun : 0;
}

bool ChangeCatchUp::isCatchingUp(const QUuid &accountId) const
{
    const std::shared_ptr<Passes> passes = m_passes.value(accountId);
    return passes && passes->running;
}

// Chooses the way to catch up. IMAP takes the same path for each request, and for JMAP a whole
// request outranks a pushed state.
QCoro::Task<bool> ChangeCatchUp::onePass(AccountPointer account, bool whole, std::optional<QString> pushedState)
{
    if (!account->usesJMAP())
        co_return co_await catchUpIMAP(std::move(account));
    if (whole || !pushedState)
        co_return co_await catchUpJMAP(std::move(account));
    // Only pushed states: a pass that ran meanwhile may have brought the cache there already.
    if (account->jmapAccountId()) {
        const std::weak_ptr<int> alive = m_alive;
        const std::optional<QString> saved = co_await savedState(m_hooks.store(), account->id());
        if (alive.expired())
            co_return false;
        // States can only be compared for equality, not for age. With nothing saved the two
        // differ, and the pass goes on.
        if (saved == pushedState)
            co_return true;
    }
    co_return co_await applyChangesSince(std::move(account), std::move(*pushedState));
}

// Compares the saved state with the server's and fetches changes only when they differ. An unknown
// JMAP account or an unanswered question gives false, so the caller knows that nothing was
// checked.
QCoro::Task<bool> ChangeCatchUp::catchUpJMAP(AccountPointer account)
{
    if (!account->jmapAccountId())
        co_return false;
    // A back end that speaks no JMAP keeps no Email state to follow: nothing to catch up with.
    if (!account->client())
        co_return true;
    const std::weak_ptr<int> alive = m_alive;
    const std::optional<QString> saved = co_await savedState(m_hooks.store(), account->id());
    if (alive.expired())
        co_return false;
    // The first pass of an account only records where the server stands: nothing is announced.
    if (!saved)
        co_return co_await refreshEmailState(std::move(account));
    const std::optional<QString> current = co_await fetchEmailState(account);
    if (alive.expired() || !current)
        co_return false;
    if (*current == *saved)
        co_return true;
    co_return co_await applyChangesSince(std::move(account), *current);
}

// Every failure, from a missing client to an unreadable answer, comes back as no state.
QCoro::Task<std::optional<QString>> ChangeCatchUp::fetchEmailState(AccountPointer account)
{
    const std::optional<QString> jmapAccountId = account->jmapAccountId();
    // Holding the back end keeps its client alive across the wait.
    const std::shared_ptr<MailBackend> backend = account->backend();
    JMAPClient *client = backend ? backend->jmap() : nullptr;
    if (!jmapAccountId || !client)
        co_return std::nullopt;
    // Asks for no objects: only the state that comes with the answer.
    const QStringList capabilities { JMAPCapability::core, JMAPCapability::mail };
    JSONObject arguments;
    arguments.insert(QStringLiteral("accountId"), *jmapAccountId);
    arguments.insert(QStringLiteral("ids"), JSONArray());
    arguments.insert(QStringLiteral("properties"), JSONArray { QStringLiteral("id") });
    QList<MethodCall> calls;
    calls.append(MethodCall(QStringLiteral("Email/get"), std::move(arguments), QStringLiteral("0")));
    try {
        const QList<Invocation> responses = co_await client->callChecked(capabilities, std::move(calls));
        if (responses.isEmpty())
            co_return std::nullopt;
        co_return responses.first().result<GetResponse<JSON>>().state;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Stores the server's present state as the starting point for later passes, without fetching any
// message.
QCoro::Task<bool> ChangeCatchUp::refreshEmailState(AccountPointer account)
{
    const std::weak_ptr<int> alive = m_alive;
    const std::optional<QString> state = co_await fetchEmailState(account);
    if (alive.expired() || !state)
        co_return false;
    if (std::shared_ptr<MailStore> store = m_hooks.store())
        co_await MailboxSync::setStateQuietly(std::move(store), stateKey(account->id()), state);
    co_return true;
}

// Fetches the difference since the saved state, stores it, then updates what is on screen.
// `newState` is saved only when there is no state to start from; otherwise the state that came
// with the changes is saved, which may be an intermediate one.
QCoro::Task<bool> ChangeCatchUp::applyChangesSince(AccountPointer account, QString newState)
{
    const std::shared_ptr<MailStore> store = m_hooks.store();
    const std::optional<QString> jmapAccountId = account->jmapAccountId();
    if (!store || !jmapAccountId)
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    const QString key = stateKey(account->id());
    const QString accountKey = uuidText(account->id());

    const std::optional<QString> since = co_await savedState(store, account->id());
    if (alive.expired())
        co_return false;
    // Without a starting point no difference can be asked for, so the list is reloaded as a whole
    // and later passes count from here.
    if (!since) {
        co_await MailboxSync::setStateQuietly(store, key, newState);
        if (alive.expired())
            co_return false;
        m_hooks.reloadList();
        co_return true;
    }

    const std::shared_ptr<MailBackend> backend = account->backend();
    // A message the user deletes while its envelope is on its way is not stored again.
    const quint64 mark = store->deletionMark();
    ChangesResponse changes;
    QList<Email> stored;
    // Kept for after the block, since a catch handler may not contain co_await.
    std::exception_ptr failure;
    try {
        if (!backend || !backend->jmap())
            throw MailError(QStringLiteral("This account has no JMAP client."));
        // One call per pass whatever hasMoreChanges says: a longer backlog is worked off over passes,
        // each from the intermediate state the one before saved.
        changes = co_await backend->jmap()->emailChanges(*jmapAccountId, *since, maxChanges);
        // Each id is asked for once, created ones first: created [a, b] and updated [b, c] give
        // [a, b, c].
        QStringList ids;
        QSet<QString> seen;
        for (const QStringList *list : { &changes.created, &changes.updated })
            for (const QString &id : *list)
                if (!seen.contains(id)) {
                    seen.insert(id);
                    ids.append(id);
                }
        if (!ids.isEmpty()) {
            stored = co_await backend->envelopes(ids);
            // An account removed during the fetch must not get its messages written back into the
            // cache.
            if (account->isRemoved())
                co_return false;
            co_await store->saveListed(stored, accountKey, mark);
        }
        // Runs after the save, so a message that was both fetched and destroyed ends up deleted.
        if (!changes.destroyed.isEmpty())
            co_await store->deleteEmails(accountKey, changes.destroyed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return false;
    // Dropping the state makes the next pass start from where the server then stands, instead of
    // failing again from the same one.
    if (failure) {
        log(account->label() + QStringLiteral(": changes failed, ") + describe(failure));
        co_await MailboxSync::setStateQuietly(store, key, std::nullopt);
        if (!alive.expired())
            m_hooks.reloadList();
        co_return false;
    }

    // Last, after the messages: a pass that stops before this line is repeated, never skipped.
    co_await MailboxSync::setStateQuietly(store, key, changes.newState);
    if (alive.expired())
        co_return false;
    log(account->label() + QStringLiteral(": ") + QString::number(changes.created.size()) + QStringLiteral(" created, ")
        + QString::number(changes.updated.size()) + QStringLiteral(" updated, ")
        + QString::number(changes.destroyed.size()) + QStringLiteral(" destroyed"));

    // New and deleted messages reload the list whatever is shown; mere updates have to touch
    // something visible.
    bool reload = !changes.created.isEmpty() || !changes.destroyed.isEmpty();
    if (!reload) {
        const QSet<QString> visible = m_hooks.visibleMailboxIds();
        reload
            = std::any_of(stored.cbegin(), stored.cend(), [&](const Email &email) { return inAnyOf(email, visible); });
    }
    // Catches messages that left the visible mailboxes: their new mailbox ids no longer match, but
    // their rows are still on screen.
    if (!reload) {
        const QSet<QString> updated(changes.updated.cbegin(), changes.updated.cend());
        const QList<MessageItem> rows = m_hooks.messages();
        reload = std::any_of(
            rows.cbegin(), rows.cend(), [&](const MessageItem &row) { return updated.contains(row.email.id); });
    }
    if (reload)
        m_hooks.reloadList();

    co_await m_hooks.syncMailboxes(account);
    if (alive.expired())
        co_return false;
    // Updated messages are not announced, only created ones.
    co_await m_hooks.announce(account, changes.created);
    co_return true;
}

// Removes what vanished from the inbox, then reads its first page and treats the ids the cache did
// not hold as new. Only the inbox is looked at.
QCoro::Task<bool> ChangeCatchUp::catchUpIMAP(AccountPointer account)
{
    const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox);
    const std::shared_ptr<MailStore> store = m_hooks.store();
    if (!inbox || !store) {
        log(QStringLiteral("IMAP catch-up skipped: no inbox"));
        co_return false;
    }
    const std::weak_ptr<int> alive = m_alive;
    const QString accountKey = uuidText(account->id());
    co_await reconcileIMAPDeletions(account, inbox->id);
    if (alive.expired())
        co_return false;

    const std::shared_ptr<MailBackend> backend = account->backend();
    // Taken before the page is asked for: a message the user moves or deletes while the page is on its
    // way is listed on it, and must not come back into the cache, the list or the announcement.
    const quint64 mark = store->deletionMark();
    MailBackend::QueryPage page;
    std::exception_ptr failure;
    try {
        if (!backend)
            throw MailError(QStringLiteral("This account has no back end."));
        page = co_await backend->query(MailFilter::inMailbox(inbox->id), 0, imapPageSize, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired() || account->isRemoved())
        co_return false;
    if (failure) {
        log(account->label() + QStringLiteral(": IMAP catch-up failed, ") + describe(failure));
        co_return false;
    }
    if (page.emails.isEmpty())
        co_return true;

    QStringList onPage;
    for (const Email &email : std::as_const(page.emails))
        onPage.append(email.id);
    // Must be read before the page is saved; afterwards every message on it would be known and
    // none would be announced.
    QSet<QString> known;
    try {
        known = co_await store->existingIds(accountKey, onPage);
    } catch (const std::exception &) {
        known.clear(); // then every message of the page counts as new
    }
    // Asked again right before the write: the account may have been removed while the cache answered.
    if (alive.expired() || account->isRemoved())
        co_return false;
    // Ids that the save reports as left out are dropped from the page below. If the save fails,
    // the set stays empty and the pass goes on with the full page.
    QSet<QString> leftOut;
    try {
        leftOut = co_await store->saveListed(page.emails, accountKey, mark);
    } catch (const std::exception &) {
    }
    if (alive.expired())
        co_return false;
    onPage.removeIf([&](const QString &id) { return leftOut.contains(id); });
    // Example: page [1, 2, 3] with 3 left out and 1 known gives fresh [2].
    QStringList fresh;
    for (const QString &id : std::as_const(onPage))
        if (!known.contains(id))
            fresh.append(id);

    // Limited to this account, because the list may show rows of several.
    QSet<QString> shown;
    for (const MessageItem &row : m_hooks.messages())
        if (row.accountId == account->id())
            shown.insert(row.email.id);
    const QSet<QString> pageIds(onPage.cbegin(), onPage.cend());
    const bool added = !(pageIds - shown).isEmpty();
    // A full page may end before older rows on screen, so only a shorter one can show rows as gone.
    const bool gone = page.emails.size() < imapPageSize && !(shown - pageIds).isEmpty();
    const std::optional<SidebarSelection> selection = m_hooks.selection();
    const bool inboxShown = selection
        && (selection->kind() == SidebarSelection::Kind::allMailboxes
            || (selection->mailboxRef() && selection->mailboxRef()->mailboxId == inbox->id));
    // A difference between rows and page means something only while the inbox is on screen; with
    // another mailbox shown the two would differ anyway.
    if (!fresh.isEmpty() || (inboxShown && (added || gone)))
        m_hooks.reloadList();

    co_await m_hooks.syncMailboxes(account);
    if (alive.expired())
        co_return false;
    if (fresh.isEmpty())
        co_return true;
    log(account->label() + QStringLiteral(": ") + QString::number(fresh.size()) + QStringLiteral(" new over IMAP"));
    co_await m_hooks.announce(account, fresh);
    co_return true;
}

// Deletes from the cache what the server no longer lists: cached {1, 2, 3} against server [2, 3,
// 4] removes 1, while 4 is left to the page query of the caller.
QCoro::Task<> ChangeCatchUp::reconcileIMAPDeletions(AccountPointer account, QString mailbox)
{
    const std::shared_ptr<MailStore> store = m_hooks.store();
    if (!store)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const QString accountKey = uuidText(account->id());
    const std::shared_ptr<MailBackend> backend = account->backend();

    QStringList server;
    try {
        if (!backend)
            throw MailError(QStringLiteral("This account has no back end."));
        server = co_await backend->allIds(mailbox, reconcileCap);
    } catch (const std::exception &) {
        if (!alive.expired())
            log(mailbox + QStringLiteral(": could not list ids to reconcile"));
        // Going on with an empty list after a failure would make every cached message look
        // deleted.
        co_return;
    }
    if (alive.expired())
        co_return;
    // A capped list cannot show that a message is gone.
    if (server.size() >= reconcileCap) {
        log(mailbox + QStringLiteral(": id list was capped, not reconciling"));
        co_return;
    }
    QSet<QString> cached;
    try {
        cached = co_await store->emailIds(accountKey, mailbox);
    } catch (const std::exception &) {
        co_return;
    }
    if (alive.expired())
        co_return;
    const QSet<QString> onServer(server.cbegin(), server.cend());
    const QSet<QString> gone = cached - onServer;
    if (gone.isEmpty())
        co_return;
    log(mailbox + QStringLiteral(": ") + QString::number(onServer.size()) + QStringLiteral(" on server, ")
        + QString::number(cached.size()) + QStringLiteral(" cached, ") + QString::number(gone.size())
        + QStringLiteral(" gone"));
    log(account->label() + QStringLiteral(": ") + QString::number(gone.size()) + QStringLiteral(" gone from ")
        + mailbox);
    try {
        co_await store->deleteEmails(accountKey, QStringList(gone.cbegin(), gone.cend()));
    } catch (const std::exception &) {
    }
    if (alive.expired())
        co_return;
    // Reached even when the cache could not delete the messages, so the rows disappear from the
    // screen in either case.
    m_hooks.removeRows(account->id(), gone);
    co_await m_hooks.syncMailboxes(account);
}

} // namespace ostrel
