/*
 * Builds the model and holds the setters of its observed state. The constructor hands the owned
 * helpers lambdas that look up the store, rows and selection when called, so the helpers see the
 * current values rather than those at construction. Setters go through assign, which is silent on
 * an equal value, or assignAlways; its result decides whether side effects such as a reload run.
 * Loaded rows pass from setMessages through storeMessages, which lays waiting marks over them, to
 * refreshVisible, which derives what is shown. Derived indexes are reset before a change is
 * signalled, because directly connected observers run inside the emit.
 */
#include "model/MailModel.h"

#include "core/AccountList.h"
#include "core/Clock.h"
#include "core/MailLog.h"
#include "imap/AsyncCondition.h"
#include "model/AppActivity.h"
#include "model/ChangeCatchUp.h"
#include "model/MailboxSync.h"
#include "model/OfflineSync.h"
#include "model/PendingMarks.h"
#include "model/UndoSend.h"
#include "pim/ReminderScheduler.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

namespace ostrel {

// A service left null falls back to the process-wide instance. The fallbacks read m_services, not
// the parameter, which has been moved from by then; this relies on m_services being declared
// before the pointers in the class.
MailModel::MailModel(MailModelServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_preferences(m_services.preferences ? m_services.preferences : &Preferences::shared())
    , m_accountDefaults(m_services.accountDefaults ? m_services.accountDefaults : &AccountList::sharedDefaults())
    , m_clock(m_services.clock ? m_services.clock : &Clock::system())
    , m_log(m_services.log ? m_services.log : &MailLog::shared())
    , m_activity(m_services.activity ? m_services.activity : &AppActivity::shared())
{
    m_mailboxSync = std::make_unique<MailboxSync>(MailboxSync::Hooks {
        [this] { return m_store; },
        [this](const AccountPointer &account, const std::exception_ptr &error) {
            // A server out of reach is said once, in the account's status, however often the
            // background tries it; anything else is worth an alert.
            if (!serverUnreachable(account, error))
                report(error);
        },
        [this](const AccountPointer &account) {
            serverReached(account);
            updateBadge();
            refreshReminders(account);
        },
        [this](const AccountPointer &) {
            // The first list of an account started without a cached one: its Inbox loads now, without
            // waiting for the counts, the rest of the connection or the other accounts.
            if (m_selection)
                return;
            // Restoring may leave nothing selected, so the selection is tested again before a load
            // is started for it.
            restoreSelection();
            if (m_selection)
                reloadList();
        },
    });
    setUpReminders();
    // The helpers are built in the constructor body rather than the initialiser list:
    // m_unavailableBodies is declared after m_offlineSync, and only here is it certain to be
    // constructed.
    m_offlineSync = std::make_unique<OfflineSync>(
        OfflineSync::Hooks {
            [this] { return m_store; },
            [this](const std::optional<OfflineProgress> &progress) { setOfflineProgress(progress); },
            [this](const QUuid &accountId, const QSet<QString> &gone) { forgetGoneMessages(accountId, gone); },
        },
        m_unavailableBodies);
    m_catchUp = std::make_unique<ChangeCatchUp>(ChangeCatchUp::Hooks {
        [this] { return m_store; },
        [this]() -> MailLog & { return *m_log; },
        [this] { return m_messages; },
        [this] { return visibleMailboxIds(); },
        [this] { return m_selection; },
        [this] { reloadList(); },
        [this](const QUuid &accountId, const QSet<QString> &ids) {
            // A row goes only when both account and id match, since two servers may use the same
            // message id. With 60 rows loaded and 2 of them named, 58 are kept and removed is 2;
            // with none named, removed is 0 and the comparison in storeMessages avoids a needless
            // notice.
            QList<MessageItem> kept;
            kept.reserve(m_messages.size());
            for (const MessageItem &row : std::as_const(m_messages))
                if (row.accountId != accountId || !ids.contains(row.email.id))
                    kept.append(row);
            const qint64 removed = m_messages.size() - kept.size();
            storeMessages(std::move(kept));
            reduceTotal(removed);
            refreshVisible();
        },
        [this](AccountPointer account) { return syncMailboxes(std::move(account), false); },
        [this](AccountPointer account, QStringList created) {
            // New mail brings new correspondents for the address book.
            if (!created.isEmpty())
                queueAddressBook();
            return announce(std::move(account), std::move(created));
        },
    });
    // The error is optional because a draft also comes back when its sending is undone, not only
    // when it fails.
    m_undoSend = std::make_unique<UndoSend>(*m_clock,
        UndoSend::Hooks {
            [this](ComposeDraft draft) { return send(std::move(draft)); },
            [this](const std::optional<PendingSend> &pending) { setPendingSend(pending); },
            [this](const ComposeDraft &draft, const std::optional<QString> &error) { handBackDraft(draft, error); },
        });
    // storeMessages and setOpenedMessage use m_pendingMarks without a null check, so no earlier
    // step of the constructor may store rows or open a message.
    m_pendingMarks = std::make_unique<PendingMarks>();
    m_marksSent = std::make_unique<AsyncCondition>();
}

// Defined here, where the helper types are complete: the header only forward-declares several of
// them, and unique_ptr needs the full type to delete its object.
MailModel::~MailModel() = default;

// The handle is created on first use, so an empty optional keeps meaning that no task of the kind
// was ever started.
std::stop_token MailModel::renew(std::optional<TaskHandle> &handle)
{
    if (!handle)
        handle.emplace();
    return handle->renew();
}

// The account is taken by value so that the coroutine's frame keeps it alive across the
// suspension.
QCoro::Task<> MailModel::syncMailboxes(AccountPointer account, bool forcingFullList)
{
    co_await m_mailboxSync->run(std::move(account), forcingFullList);
}

// Null both for no id and for an id that no account has, so callers must test the result.
MailModel::AccountPointer MailModel::account(const std::optional<QUuid> &id) const
{
    if (!id)
        return nullptr;
    for (const AccountPointer &account : m_accounts)
        if (account->id() == *id)
            return account;
    return nullptr;
}

// Two tests are needed: isRemoved() catches an account on its way out while it is still listed,
// and the lookup catches one that has left the list. The lookup goes by id, not by pointer.
bool MailModel::accountLives(const AccountPointer &owner) const
{
    return owner && !owner->isRemoved() && account(owner->id());
}

// Null means either that there is no cache or that the account is gone; in both cases the caller
// skips its write.
std::shared_ptr<MailStore> MailModel::storeFor(const AccountPointer &owner) const
{
    return accountLives(owner) ? m_store : nullptr;
}

// Only a selection of exactly one message counts: with none or with two selected the answer is
// empty.
std::optional<QString> MailModel::selectedMessageId() const
{
    if (m_selectedMessageIds.size() != 1)
        return std::nullopt;
    return *m_selectedMessageIds.cbegin();
}

std::optional<Email> MailModel::openedEmail() const
{
    if (!m_openedMessage)
        return std::nullopt;
    return m_openedMessage->email;
}

bool MailModel::groupByThread() const
{
    return m_preferences->groupByThread();
}

void MailModel::setGroupByThread(bool value)
{
    m_preferences->setGroupByThread(value);
}

bool MailModel::searchesEverywhere() const
{
    return m_preferences->searchesEverywhere();
}

void MailModel::setSearchesEverywhere(bool value)
{
    if (value == m_preferences->searchesEverywhere())
        return;
    // Stored before the reload, so that the load reads the new scope.
    m_preferences->setSearchesEverywhere(value);
    reloadList();
}

bool MailModel::wasCancelled(const std::exception &error)
{
    // The HTTP and socket layers turn an aborted request into CancellationError themselves, so one
    // type covers both the task's own cancellation and a cancelled load.
    return dynamic_cast<const CancellationError *>(&error) != nullptr;
}

// An exception_ptr can only be examined by rethrowing it. A null pointer, or something thrown that
// is not a std::exception, counts as not cancelled.
bool MailModel::wasCancelled(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return wasCancelled(e);
    } catch (...) {
        return false;
    }
}

// --- Observed state ----------------------------------------------------------------------------

void MailModel::setAccounts(const QList<AccountPointer> &accounts)
{
    // The list holds pointers, so it compares equal even when an account behind one of them has
    // changed; the notice is therefore sent on every store.
    assignAlways(m_accounts, accounts, Property::accounts);
}

// Observers hear of the new selection while the old selected keys and opened message are still in
// place; those are cleared next, each with its own notice, before the reload.
void MailModel::setSelection(const std::optional<SidebarSelection> &selection)
{
    if (!assign(m_selection, selection, Property::selection))
        return;
    setSelectedMessageIds({});
    setOpenedMessage(std::nullopt);
    reloadList();
}

void MailModel::setMessages(QList<MessageItem> messages)
{
    setMessages(std::move(messages), false);
}

void MailModel::setMessages(QList<MessageItem> messages, bool knownChanged)
{
    // Classified before they are stored, where the category bar shows: the rows are changed in the
    // list handed over, not copied once more once stored.
    if (showsCategoryBar())
        classify(messages);
    storeMessages(std::move(messages), knownChanged);
    // Runs even when storeMessages found the list equal and stayed silent.
    refreshVisible();
}

// Qt lists share their data until one is written to, so the shown rows are dropped first to leave
// m_messages the sole holder; otherwise the edit would copy the whole list. The drop itself sends
// no property notice: refreshVisible fills the shown rows again at the end. The change is
// announced without a comparison, as the caller is expected to have altered something.
void MailModel::editMessages(const std::function<void(QList<MessageItem> &)> &edit, bool rowsStay)
{
    // While the rows shown are being worked out from the list, it is changed on a copy.
    if (m_isRefreshingVisible) {
        // Writing to this copy detaches it, so the rows being read for the refresh stay untouched.
        QList<MessageItem> rows = m_messages;
        edit(rows);
        setMessages(std::move(rows), true);
        return;
    }
    emit messagesWillChange();
    m_visibleMessages = {};
    m_visibleSections.clear();
    m_visibleRows.reset();
    m_selectionIds.reset();
    edit(m_messages);
    // Rows that stay where they were keep their index.
    if (!rowsStay)
        m_messageRows.reset();
    emit changed(Property::messages);
    refreshVisible();
}

// Marks are applied before the comparison. If a waiting mark shows a message as read and a page
// still says unread, the mark makes the two rows equal again, and an otherwise unchanged list
// causes no notice. Returns true when the rows were stored and announced.
bool MailModel::storeMessages(QList<MessageItem> messages, bool knownChanged)
{
    // Rows read from the cache or a server before their marks reached it show the marks all the same.
    if (!m_pendingMarks->isEmpty())
        m_pendingMarks->applyTo(messages);
    // Compared whole, a long list costs a pass over every field of every row up to the first change.
    if (!knownChanged && m_messages == messages)
        return false;
    m_messages = std::move(messages);
    // The index maps keys to positions in the old list, so it has to go before observers look rows
    // up.
    m_messageRows.reset();
    emit changed(Property::messages);
    return true;
}

void MailModel::setSelectedMessageIds(const QSet<QString> &ids)
{
    if (m_selectedMessageIds == ids)
        return;
    m_selectedMessageIds = ids;
    m_selectionIds.reset();
    emit changed(Property::selectedMessageIds);
}

// The message is copied only when its account has marks waiting. An empty value skips that branch
// and closes the reader.
void MailModel::setOpenedMessage(const std::optional<MessageItem> &message)
{
    if (message && !m_pendingMarks->isEmpty(message->accountId)) {
        MessageItem marked = *message;
        m_pendingMarks->applyTo(marked);
        assign(m_openedMessage, std::optional<MessageItem>(std::move(marked)), Property::openedMessage);
        return;
    }
    assign(m_openedMessage, message, Property::openedMessage);
}

// Only parses and stores; the search itself is started elsewhere. The terms are replaced before
// the text is announced. Going from "a" to "a " still notifies, though the trimmed input to the
// parser is the same.
void MailModel::setSearchText(const QString &text)
{
    // Whoever follows the text sees its highlight terms too.
    if (text != m_searchText)
        m_parsedSearch = SearchQuery::parse(text.trimmed(), m_clock->timeZone());
    assign(m_searchText, text, Property::searchText);
}

void MailModel::setFilters(MessageFilters filters)
{
    if (!assign(m_filters, filters, Property::filters))
        return;
    // Applies the new filters to the rows already loaded at once, before the reload brings others.
    refreshVisible();
    reloadList();
}

// Unlike the filters, a category only picks among the loaded rows, so nothing is loaded again.
void MailModel::setCategory(MailCategory category)
{
    if (!assign(m_category, category, Property::category))
        return;
    setSelectedMessageIds({});
    setOpenedMessage(std::nullopt);
    refreshVisible();
}

void MailModel::setPendingSend(const std::optional<PendingSend> &pending)
{
    assignAlways(m_pendingSend, pending, Property::pendingSend);
}

void MailModel::setIsLoadingList(bool loading)
{
    assign(m_isLoadingList, loading, Property::isLoadingList);
}

void MailModel::setIsLoadingMessage(bool loading)
{
    assign(m_isLoadingMessage, loading, Property::isLoadingMessage);
}

void MailModel::setTotalInMailbox(const std::optional<qint64> &total)
{
    assign(m_totalInMailbox, total, Property::totalInMailbox);
}

void MailModel::setErrorMessage(const std::optional<QString> &message)
{
    // Showing the same text twice notifies once, unless the message was cleared in between.
    assign(m_errorMessage, message, Property::errorMessage);
}

void MailModel::setProgressNote(const std::optional<QString> &note)
{
    assign(m_progressNote, note, Property::progressNote);
}

void MailModel::setVisibleMessages(const MessageRows &messages)
{
    if (m_visibleMessages == messages)
        return;
    m_visibleMessages = messages;
    m_visibleRows.reset();
    m_selectionIds.reset();
    emit changed(Property::visibleMessages);
}

void MailModel::setVisibleSections(const QList<Section> &sections)
{
    // editMessages empties the sections without a notice. Were equal values silent here, an edit
    // that leaves no sections would compare empty with empty, and viewers would keep the old ones.
    assignAlways(m_visibleSections, sections, Property::visibleSections);
}

void MailModel::setShownContact(const std::optional<MailContact> &contact)
{
    assign(m_shownContact, contact, Property::shownContact);
}

void MailModel::setCategoryUnread(const QMap<MailCategory, qint64> &counts)
{
    assign(m_categoryUnread, counts, Property::categoryUnread);
}

void MailModel::setAddressBook(const QList<EmailAddress> &book)
{
    assign(m_addressBook, book, Property::addressBook);
}

void MailModel::setMacContacts(const QList<MailContact> &contacts)
{
    assign(m_macContacts, contacts, Property::macContacts);
}

void MailModel::setAllContacts(const QList<MailContact> &contacts)
{
    assign(m_allContacts, contacts, Property::allContacts);
}

void MailModel::setRuleDocument(const std::optional<RuleDocument> &document)
{
    assignAlways(m_ruleDocument, document, Property::ruleDocument);
}

void MailModel::setIsLoadingRules(bool loading)
{
    assign(m_isLoadingRules, loading, Property::isLoadingRules);
}

void MailModel::setRulesAreForeign(bool foreign)
{
    assign(m_rulesAreForeign, foreign, Property::rulesAreForeign);
}

void MailModel::setForeignRulesScript(const std::optional<QString> &script)
{
    assign(m_foreignRulesScript, script, Property::foreignRulesScript);
}

void MailModel::setRulesAccountId(const std::optional<QUuid> &id)
{
    assign(m_rulesAccountId, id, Property::rulesAccountId);
}

// Does by hand what assign does, because the rules state must be emptied between the store and the
// notice.
void MailModel::setRulesAccount(const std::optional<QUuid> &id)
{
    if (m_rulesAccount == id)
        return;
    m_rulesAccount = id;
    // The rules state is emptied before anyone hears of the change, so a load started by an observer
    // is not emptied after it.
    rulesAccountDidChange();
    emit changed(Property::rulesAccount);
}

// Two fields share one notice, so both are stored before it is sent. A reason given along with
// supported is dropped; while rules stay unsupported, a new reason alone is enough to notify.
void MailModel::setSupportsRules(bool supported, std::optional<QString> unavailable)
{
    if (supported)
        unavailable.reset();
    if (m_supportsRules == supported && m_rulesUnavailable == unavailable)
        return;
    m_supportsRules = supported;
    m_rulesUnavailable = std::move(unavailable);
    emit changed(Property::supportsRules);
}

void MailModel::setCalendars(const QList<MailCalendar> &calendars)
{
    assign(m_calendars, calendars, Property::calendars);
}

void MailModel::setEvents(const QList<CalendarEvent> &events)
{
    assign(m_events, events, Property::events);
}

void MailModel::setIsLoadingEvents(bool loading)
{
    assign(m_isLoadingEvents, loading, Property::isLoadingEvents);
}

void MailModel::setHiddenCalendarIds(const QSet<QString> &ids)
{
    assign(m_hiddenCalendarIds, ids, Property::hiddenCalendarIds);
}

void MailModel::setMissingArchive(const std::optional<MissingArchive> &offer)
{
    assign(m_missingArchive, offer, Property::missingArchive);
}

void MailModel::setOfflineProgress(const std::optional<OfflineProgress> &progress)
{
    // The progress doubles as the running flag: isOfflineSyncRunning() is true exactly while a
    // value is held, so storing an empty one also marks the download as ended.
    assign(m_offlineProgress, progress, Property::offlineProgress);
}

} // namespace ostrel
