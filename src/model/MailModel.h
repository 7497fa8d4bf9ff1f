#pragma once
// The one application model: the state every window reads and the operations they call. It lives on
// the main thread for the life of the process. Each concern of the model has a file of its own
// (MailModelStartup.cpp, MailboxSync.cpp, MailModelListContext.cpp, ...); a concern with real logic is
// a class the model owns (MailboxSync), which tests drive directly.
//
// Observation: every observed property notifies through changed(Property) at the moment of the store.
// A store of a value equal to the current one is silent, except for `accounts`, `pendingSend`,
// `visibleSections` and `ruleDocument`, which notify on every store. Internal properties never
// notify. The side effects of storing `selection`, `messages`, `filters`, `category` and
// `rulesAccount` are decided by comparing old and new values, independent of notification.

#include "compose/ComposeDraft.h"
#include "core/Cancellation.h"
#include "core/DateGrouping.h"
#include "core/EmailAddress.h"
#include "core/FlagColor.h"
#include "core/MailCategory.h"
#include "core/MessageFilters.h"
#include "core/MessageItem.h"
#include "core/MessageKeyIndex.h"
#include "core/MessageRows.h"
#include "core/SidebarSelection.h"
#include "jmap/PushConnection.h"
#include "jmap/SieveScript.h"
#include "model/MailAccount.h"
#include "model/MailModelServices.h"
#include "model/MissingArchive.h"
#include "model/NewestLoad.h"

#include "model/OfflineSync.h"
#include "pim/CalendarEvent.h"
#include "pim/ContactIndex.h"
#include "pim/MailCalendar.h"
#include "pim/MailContact.h"
#include "rules/JunkList.h"
#include "rules/RuleDocument.h"
#include "search/SearchQuery.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <QtCore/QTimeZone>
#include <QtCore/QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace ostrel {

class AsyncCondition;
class LocalDirectory;
class PendingMarks;

class ChangeCatchUp;
class MailboxSync;
class MailStore;
class ReminderScheduler;
class RulesBook;

class JMAPClient;
class MailboxSync;
class MailStore;
class UndoSend;
struct MailtoLink;
struct MethodCall;

class MailModel : public QObject {
    Q_OBJECT
public:
    // The observed properties, in declared order.
    enum class Property {
        accounts,
        selection,
        messages,
        selectedMessageIds,
        openedMessage,
        searchText,
        filters,
        category,
        pendingSend,
        isLoadingList,
        isLoadingMessage,
        totalInMailbox,
        errorMessage,
        progressNote,
        visibleMessages,
        visibleSections,
        shownContact,
        categoryUnread,
        addressBook,
        macContacts,
        allContacts,
        ruleDocument,
        isLoadingRules,
        rulesAreForeign,
        foreignRulesScript,
        rulesAccountId,
        rulesAccount,
        supportsRules,
        calendars,
        events,
        isLoadingEvents,
        hiddenCalendarIds,
        missingArchive,

        offlineProgress,

        pendingCompose,
        inlineCompose,
    };
    Q_ENUM(Property)

    // The message waiting out the undo-send delay. No equality: every store of it notifies.
    struct PendingSend {
        QUuid id;
        QString subject;
        QDateTime deadline;
    };

    using AccountPointer = std::shared_ptr<MailAccount>;
    using Section = DateSection<MessageItem, MessageRows>;

    // Rows of a list page and the rows asked for per page.
    static constexpr qint64 pageSize = 60;

    // Opens no cache and loads no account: start() does.
    explicit MailModel(MailModelServices services = {}, QObject *parent = nullptr);
    ~MailModel() override;

    // --- Start-up and connection ---------------------------------------------------------------
    // Opens the cache, builds the saved accounts, shows what the cache knows, connects every account
    // at once and then starts the badge, polling and the background activity. Runs once per process
    // model: a second call returns at once, so reopening the main window does not connect twice.
    // Cancelling `token` cancels the connections; the closing steps run all the same.
    QCoro::Task<> start(std::stop_token token = {});
    // Brings one account online and fills it from its server. Never fails: a failure becomes the
    // account's status.
    QCoro::Task<> connect(AccountPointer account, std::stop_token token = {});
    // The status text of an account's connection or loading failure; for JMAP errors other than a
    // transport failure it also sets errorMessage, unless not `alerting`. Logged in the area "status".
    // An account already shown offline keeps its text when the server cannot be reached again.
    QString friendly(const std::exception &error, const MailAccount &account, bool alerting = true);
    // A background step could not reach the account's server (refused, unreachable, timed out): its
    // status says so, with no alert. False, and nothing done, for any other error.
    bool serverUnreachable(const AccountPointer &account, const std::exception_ptr &error);
    void serverUnreachable(const AccountPointer &account, const QString &what);
    // The server answered: an account shown offline is connected again, and what arrived while it was
    // not is looked for.
    void serverReached(const AccountPointer &account);

    // --- Mailbox synchronisation ---------------------------------------------------------------
    // Brings the account's mailbox list in the cache and on the account in step with the server.
    // Never fails: failures are reported.
    QCoro::Task<> syncMailboxes(AccountPointer account, bool forcingFullList);
    MailboxSync &mailboxSync() { return *m_mailboxSync; }

    // --- List context and errors ---------------------------------------------------------------
    // Turns an error into errorMessage; passing IMAP link trouble is only logged.
    void report(const std::exception &error);
    void report(const std::exception_ptr &error);
    AccountPointer selectedAccount() const;
    std::optional<Mailbox> selectedMailbox() const;
    std::optional<Mailbox> mailbox(const MailboxRef &ref) const;
    QString listTitle() const;
    QString listSubtitle() const;
    // The unread count of what the sidebar has selected, from the mailbox counts; none when unknown.
    std::optional<qint64> selectionUnread() const;
    // Lowers totalInMailbox after rows left the list, never below the visible rows.
    void reduceTotal(qint64 removed);

    // --- Push, change catch-up, new mail and polling ---------------------------------------------
    // The catch-up of JMAP states and of the IMAP Inbox (ChangeCatchUp.h).
    ChangeCatchUp &changeCatchUp() { return *m_catchUp; }
    // Turns one pushed state change of the account into mailbox sync, rules reload and mail changes.
    QCoro::Task<> handlePush(PushConnection::StateChange change, QUuid accountId);
    // Raises a due reminder for a calendar alert the account's server pushed.
    QCoro::Task<> handleCalendarAlert(PushConnection::CalendarAlert alert, QUuid accountId);
    // The start of the occurrence a recurrence id ("yyyy-MM-ddTHH:mm:ss", anything after ignored) names,
    // in the zone of that name when the time-zone database knows it, else in `fallback`.
    static std::optional<QDateTime> occurrenceStart(
        const QString &recurrenceId, const std::optional<QString> &zone, const QTimeZone &fallback);
    // One banner per new unread message in scope (of the first five), then one sound, the
    // newMessages() signal and the badge, all only when a banner was asked for.
    QCoro::Task<> announce(AccountPointer account, QStringList created);
    // The mailboxes the list shows: the selected one, or the Inbox of every account.
    QSet<QString> visibleMailboxIds() const;
    // Get New Mail (every account) and Synchronize (one account): mailboxes, then changes, then a
    // list reload.
    QCoro::Task<> refresh();
    QCoro::Task<> refresh(AccountPointer account);

    // --- Message list, search and reading (MailModelList.cpp, MailModelReading.cpp) ---------------
    // The weekly categories report: loaded rows of the last seven days by category.
    struct CategoryReport {
        qint64 total = 0;
        QMap<MailCategory, qint64> counts;
        QMap<MailCategory, qint64> senderCounts;
        QMap<MailCategory, QStringList> examples;
    };
    // Cached rows of the selection first, then the newest server page; cancels the reload before.
    void reloadList();
    // Asks for the next page when `currentItem` is among the last visible rows and more exist.
    void loadMoreIfNeeded(const MessageItem &currentItem);
    // The server filter of a list load of the mailbox (none: every mailbox) and query text.
    std::optional<MailFilter> filter(const std::optional<QString> &mailboxId, const QString &query) const;
    // The cached rows of the mailbox (or the search matches of the mailbox or account) that pass the
    // quick filters, newest first; empty when the cache is missing or fails.
    // `limit` bounds the rows read without a query.
    QCoro::Task<QList<MessageItem>> cachedMatches(
        AccountPointer account, QString mailboxId, QString query, qint64 limit = cachedListLimit);
    static constexpr qint64 cachedListLimit = 50000;
    // Drops the rows of the account's mailbox that the answer to a first page without search or filters
    // shows to be gone from the server (MessageListMerge::goneRows), from the list and the cache.
    QCoro::Task<> reconcile(QList<Email> page, std::optional<qint64> total, AccountPointer account, QString mailboxId,
        std::function<bool(const QString &)> isGone = {});
    // Folds fetched rows into the list, keeping categories, marks and refined previews; new rows re-sort it.
    void merge(const QList<MessageItem> &fetched);
    // The rows in the list's one order (MessageListMerge), messages of one date in the accounts' order.
    void sortNewestFirst(QList<MessageItem> &rows) const;
    // The fetched rows less those a move or deletion took out of the list after `since` (the count
    // of removals when the page was asked for): such a page was answered before the server saw the
    // change, and would bring the message back.
    QList<MessageItem> withoutRemovedSince(QList<MessageItem> fetched, quint64 since) const;
    // The rows with the refined previews the list or the cache knows for them.
    QCoro::Task<QList<MessageItem>> carryingPreviews(QList<MessageItem> rows);
    const SearchQuery &parsedSearch() const { return m_parsedSearch; }
    QList<SearchSuggestion> searchSuggestions() const;
    // Answers the search text from the cache at once and reloads from the server once typing pauses.
    void scheduleSearch();
    static constexpr std::chrono::milliseconds searchDelay { 250 };

    bool showsCategoryBar() const;
    bool groupsListByDate() const;
    QSet<QString> myAddresses() const;
    void refreshGrouping() { refreshVisible(); }
    bool isCollapsed(DateGroup group) const;
    void toggleCollapsed(DateGroup group);
    qint64 unreadCount(MailCategory category) const { return m_categoryUnread.value(category, 0); }
    MailCategory categoryOf(const Email &email) const;
    void categorizeSender(const MessageItem &item, MailCategory category);
    void categorizeSender(const QString &address, MailCategory category);
    void invalidateCategories();
    CategoryReport categoryReport() const;
    void showContact(const MailContact &contact) { setShownContact(contact); }

    // Fetches bodies of the account's unrefined rows in batches and fills in their previews.
    void refinePreviews(const AccountPointer &account);
    // Rebuilds the visible rows and date sections of the loaded list; loads nothing.
    void refreshVisible();
    // Opens the one selected message in the reader, or closes the reader.
    void openSelectedMessage();
    void openMessage(const std::optional<QString> &id);
    QCoro::Task<std::optional<MessageItem>> loadMessage(MessageRef ref);
    void focus(const MessageItem &item) { setOpenedMessage(item); }
    QCoro::Task<> reveal(MessageRef ref);
    // The whole message as text; fails without an account or when the server fails.
    QCoro::Task<QString> rawSource(MessageRef ref);
    static QString decodedSource(const QByteArray &bytes);
    static QString headerBlock(const QString &raw);
    // The reader's HTML: images inline from the cache of the message's account, search terms marked.
    // The account is the opened message's when none is given.
    std::optional<QString> renderedHTML(const Email &email, std::optional<QUuid> accountId = std::nullopt) const;
    // The same without the search marks: the message as it was written, for quoting in a reply or forward.
    std::optional<QString> htmlWithImages(const Email &email, std::optional<QUuid> accountId = std::nullopt) const;
    QCoro::Task<QByteArray> attachmentData(EmailBodyPart part, std::optional<QUuid> accountId = std::nullopt,
        std::optional<QString> emailId = std::nullopt);

    // --- Operations of later concerns that this one calls -------------------------------------
    void updateBadge();
    void restartPolling();
    // The wait between polling passes as it stands now (the push state of the accounts counts for the
    // automatic interval); none when mail is checked only by hand.
    std::optional<double> pollInterval() const;

    // --- Message actions and mailbox management ------------------------------------------------
    // Messages are named by their keys (MessageItem::id()); a key whose message the model holds
    // neither in the list nor in the reader is passed over. None of these fail to their caller: a
    // refusal is logged and reported, and the local change stays.
    struct AccountGroup {
        QUuid accountId;
        QStringList emailIds;
    };
    // The opened message when its key matches, else the first listed row with the key.
    std::optional<MessageItem> message(const QString &id) const;
    // The same without a copy; null when the model holds neither. Valid until the model next changes.
    const MessageItem *messageItem(const QString &id) const;
    // The first listed row with the key, else the opened message when its key matches; null when the
    // model holds neither. Found through the list's index, without copying the message.
    const MessageItem *heldMessage(const QString &id) const;
    // The selected keys that are visible, in visible order. Worked out once per change of the
    // selection or of the visible rows, whatever the length of the list.
    QStringList selectionIds() const;
    // The selection when the row acted on is selected, else that row alone.
    QStringList actionIds(const QString &anchoredAt) const;
    // The patch engine (MailModelActions.cpp): changes the model's copy at once, then sends the patch
    // to each connected account's back end in turn and re-reads the mailboxes of those that accept.
    // A keyword change an account's server could not take, for being out of reach, waits for it to be
    // back (PendingMarks); a refused move is taken back from the model's copy.
    QCoro::Task<> update(QStringList ids, Patch patch);
    void applyLocalPatch(const QStringList &ids, const Patch &patch);
    // Email ids by account, accounts in the order first met, ids in the order of the keys.
    QList<AccountGroup> grouped(const QStringList &ids) const;

    QCoro::Task<> markRead(QStringList ids, bool read);
    QCoro::Task<> toggleUnread(QStringList ids);
    QCoro::Task<> toggleFlag(QStringList ids);
    QCoro::Task<> setFlag(QStringList ids, FlagColor color);
    QCoro::Task<> clearFlag(QStringList ids);
    QCoro::Task<> markCompleted(QStringList ids, bool completed);
    // Up to 500 unread messages of the mailbox marked read on the server, then the list reloaded.
    QCoro::Task<> markAllRead(MailboxRef in);

    // Moves (MailModelMoves.cpp). Only messages of the destination's account move.
    QCoro::Task<> move(QStringList ids, MailboxRef to);
    QCoro::Task<> archive(QStringList ids);
    QCoro::Task<> createArchiveAndMove(MissingArchive offer);
    void dismissMissingArchive() { setMissingArchive(std::nullopt); }
    QCoro::Task<> markJunk(QStringList ids);
    QCoro::Task<> markNotJunk(QStringList ids);
    // Into each account's discard mailbox; destroyed for good only when the sidebar shows that very
    // account's discard mailbox. An account without a discard mailbox keeps its messages.
    QCoro::Task<> deleteMessages(QStringList ids);
    const std::optional<MissingArchive> &missingArchive() const { return m_missingArchive; }
    void setMissingArchive(const std::optional<MissingArchive> &offer);

    // Mailboxes (MailModelMailboxes.cpp, MailModelExport.cpp).
    QCoro::Task<bool> createMailbox(QString name, std::optional<MailboxRef> in, QUuid accountId);
    QCoro::Task<> renameMailbox(MailboxRef mailbox, QString to);
    QCoro::Task<> deleteMailbox(MailboxRef mailbox);
    // Destroys every message of the mailbox, listing it again until nothing is left.
    QCoro::Task<> eraseContents(MailboxRef of);
    // Writes the mailbox's messages to the local file in the mbox layout.
    QCoro::Task<> exportMailbox(MailboxRef mailbox, QUrl to);

    // --- Contacts, calendars and reminders (MailModelContacts.cpp, MailModelCalendar.cpp) --------
    // Contacts of the current source: the computer's, else every account's in account order.
    QList<MailContact> contactList() const;
    bool usesMacContacts() const;
    bool usesMacCalendars() const;
    // The servers contacts and calendars are read from, named by their accounts (those that use JMAP,
    // in account order): "server of “Work”", "servers of “Work” and “Home”"; empty without one.
    QString personalDataServers() const;
    // The contact holding the address, whatever its case; no trimming.
    std::optional<MailContact> contact(const QString &address) const;
    // At most `limit` address-book entries matching the typed text, best first.
    QList<EmailAddress> addressSuggestions(const QString &matching, int limit) const;
    // Reloads contacts and calendars from the chosen sources. Never fails.
    QCoro::Task<> reloadPersonalData();
    // Changes go to a server; failures become errorMessage.
    QCoro::Task<> addContact(QString name, QString email, AccountPointer to = nullptr);
    QCoro::Task<bool> saveContact(MailContact contact, AccountPointer to = nullptr);
    QCoro::Task<> deleteContact(MailContact contact, AccountPointer from = nullptr);
    // Re-reads one account's server contacts; a failed read keeps those it had.
    QCoro::Task<> reloadContacts(AccountPointer account);
    // The account a change goes to: the one given, else the first holding the contact's id, else the
    // selected mailbox's when the contacts window lists its address book, else the first account whose
    // book it lists; with none listed, the selected mailbox's, else the first.
    AccountPointer contactsAccount(const AccountPointer &account, const std::optional<MailContact> &holding) const;

    // The shown events (hidden calendars left out), a calendar's title, where new events go. Calendars
    // are told apart by their keys (MailCalendar::key(), account and id): hiddenCalendarIds holds keys.
    QList<CalendarEvent> visibleEvents() const;
    QString calendarTitle(const QString &calendarId) const;
    // The title of the event's own calendar (of its account).
    QString calendarTitle(const CalendarEvent &event) const;
    // The calendar's title, followed by its account's label when another account's calendar has the
    // same title.
    QString calendarLabel(const MailCalendar &calendar) const;
    std::optional<QString> defaultCalendarId() const;
    std::optional<MailCalendar> defaultCalendar() const;
    bool canEditEvents() const;
    QCoro::Task<> loadCalendars();
    // Replaces `events` with those of the range, unless a load that started later replaced them
    // already, and switches the reminder schedule on or off (on: it reads its own range again).
    QCoro::Task<> loadEvents(QDateTime from, QDateTime to);
    QCoro::Task<bool> saveEvent(CalendarEvent event);
    QCoro::Task<> deleteEvent(CalendarEvent event);
    // The account that receives a change to an event of the calendar: the one that holds it.
    AccountPointer calendarAccount(const QString &calendarId) const;
    ReminderScheduler &reminders() const { return *m_reminders; }

    // --- Accounts, contact index and offline download -----------------------------------------
    // Saves the account (password to the keyring), adds it and connects it; then repairs the selection
    // and reloads the list. Never fails: a connection failure becomes the account's status, a keyring
    // failure the error text.
    QCoro::Task<> addAccount(AccountCredentials credentials);
    // Saves the new settings, stops the account's push and back end, gives it a back end for the new
    // settings and connects it again. Never fails.
    QCoro::Task<> updateAccount(AccountPointer account, AccountCredentials credentials);
    // Stops the account, drops it from the saved list, the keyring, the sidebar settings, the cache
    // and the model, and repairs the selection. Never fails.
    QCoro::Task<> removeAccount(AccountPointer account);
    // Restarts the offline download when it is switched on (cancelling the run before); otherwise
    // cancels nothing and hides the progress.
    void syncOfflineCache();
    // Stops the offline download and hides its progress.
    void cancelOfflineSync();
    bool isOfflineSyncRunning() const { return m_offlineProgress.has_value(); }
    // The offline part of the cache; none without a cache.
    QCoro::Task<std::optional<OfflineCacheSummary>> offlineCacheSummary();
    OfflineSync &offlineSync() { return *m_offlineSync; }
    // The state key of the validity remembered for an account's mailbox whose back end tells one
    // (MailBackend::setValidityHook): "state.validity.", the account id in upper case, ".", the
    // mailbox id.
    static QString validityKey(const QUuid &accountId, const QString &mailboxId);
    // The validity hook of the account's back end: remembers the first validity told for a mailbox;
    // when another one is told, drops what the cache and the loaded rows hold of the mailbox's ids
    // (rows, bodies, previews, the offline listing's cursor and finished mark) before remembering it.
    // Fails when the cache fails, so that the back end tells it again.
    QCoro::Task<> keepValidity(
        AccountPointer account, QString mailboxId, QString value, std::function<bool(const QString &)> names);

    // --- Derived values ------------------------------------------------------------------------
    bool isConfigured() const { return !m_accounts.isEmpty(); }
    AccountPointer account(const std::optional<QUuid> &id) const;
    std::optional<QString> selectedMessageId() const;
    std::optional<Email> openedEmail() const;
    // Kept in the preferences; writing it does nothing more.
    bool groupByThread() const;
    void setGroupByThread(bool value);
    // Kept in the preferences; writing a different value reloads the list.
    bool searchesEverywhere() const;
    void setSearchesEverywhere(bool value);

    // The one test for cancelled work.
    static bool wasCancelled(const std::exception_ptr &error);
    static bool wasCancelled(const std::exception &error);

    // --- Observed state --------------------------------------------------------------------------
    const QList<AccountPointer> &accounts() const { return m_accounts; }
    void setAccounts(const QList<AccountPointer> &accounts);
    const std::optional<SidebarSelection> &selection() const { return m_selection; }
    void setSelection(const std::optional<SidebarSelection> &selection);
    const QList<MessageItem> &messages() const { return m_messages; }
    void setMessages(QList<MessageItem> messages);
    const QSet<QString> &selectedMessageIds() const { return m_selectedMessageIds; }
    void setSelectedMessageIds(const QSet<QString> &ids);
    const std::optional<MessageItem> &openedMessage() const { return m_openedMessage; }
    void setOpenedMessage(const std::optional<MessageItem> &message);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    MessageFilters filters() const { return m_filters; }
    void setFilters(MessageFilters filters);
    MailCategory category() const { return m_category; }
    void setCategory(MailCategory category);
    const std::optional<PendingSend> &pendingSend() const { return m_pendingSend; }
    void setPendingSend(const std::optional<PendingSend> &pending);
    bool isLoadingList() const { return m_isLoadingList; }
    void setIsLoadingList(bool loading);
    // Loads of the list that have not ended yet; isLoadingList goes down as soon as cached rows show,
    // while the server's answer may still be on its way.
    int listLoadsRunning() const { return m_listLoadsRunning; }
    bool isLoadingMessage() const { return m_isLoadingMessage; }
    void setIsLoadingMessage(bool loading);
    const std::optional<qint64> &totalInMailbox() const { return m_totalInMailbox; }
    void setTotalInMailbox(const std::optional<qint64> &total);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);
    const std::optional<QString> &progressNote() const { return m_progressNote; }
    void setProgressNote(const std::optional<QString> &note);
    const MessageRows &visibleMessages() const { return m_visibleMessages; }
    void setVisibleMessages(const MessageRows &messages);
    void setVisibleMessages(const QList<MessageItem> &messages) { setVisibleMessages(MessageRows(messages)); }
    const QList<Section> &visibleSections() const { return m_visibleSections; }
    void setVisibleSections(const QList<Section> &sections);
    const std::optional<MailContact> &shownContact() const { return m_shownContact; }
    void setShownContact(const std::optional<MailContact> &contact);
    const QMap<MailCategory, qint64> &categoryUnread() const { return m_categoryUnread; }
    void setCategoryUnread(const QMap<MailCategory, qint64> &counts);
    const QList<EmailAddress> &addressBook() const { return m_addressBook; }
    void setAddressBook(const QList<EmailAddress> &book);
    const QList<MailContact> &macContacts() const { return m_macContacts; }
    void setMacContacts(const QList<MailContact> &contacts);
    const QList<MailContact> &allContacts() const { return m_allContacts; }
    void setAllContacts(const QList<MailContact> &contacts);
    const std::optional<RuleDocument> &ruleDocument() const { return m_ruleDocument; }
    void setRuleDocument(const std::optional<RuleDocument> &document);
    bool isLoadingRules() const { return m_isLoadingRules; }
    void setIsLoadingRules(bool loading);
    bool rulesAreForeign() const { return m_rulesAreForeign; }
    void setRulesAreForeign(bool foreign);
    const std::optional<QString> &foreignRulesScript() const { return m_foreignRulesScript; }
    void setForeignRulesScript(const std::optional<QString> &script);
    const std::optional<QUuid> &rulesAccountId() const { return m_rulesAccountId; }
    void setRulesAccountId(const std::optional<QUuid> &id);
    const std::optional<QUuid> &rulesAccount() const { return m_rulesAccount; }
    void setRulesAccount(const std::optional<QUuid> &id);
    bool supportsRules() const { return m_supportsRules; }
    // Without rules, why, when it is no lack of the server's (its rules server could not be reached);
    // none otherwise. Told with supportsRules.
    const std::optional<QString> &rulesUnavailable() const { return m_rulesUnavailable; }
    void setSupportsRules(bool supported, std::optional<QString> unavailable = std::nullopt);
    const QList<MailCalendar> &calendars() const { return m_calendars; }
    void setCalendars(const QList<MailCalendar> &calendars);
    const QList<CalendarEvent> &events() const { return m_events; }
    void setEvents(const QList<CalendarEvent> &events);
    bool isLoadingEvents() const { return m_isLoadingEvents; }
    void setIsLoadingEvents(bool loading);
    const QSet<QString> &hiddenCalendarIds() const { return m_hiddenCalendarIds; }
    void setHiddenCalendarIds(const QSet<QString> &ids);
    const std::optional<OfflineProgress> &offlineProgress() const { return m_offlineProgress; }
    void setOfflineProgress(const std::optional<OfflineProgress> &progress);

    // --- Compose and send (MailModelCompose*.cpp) ---------------------------------------------------
    // An account and one of its identities, for the From picker.
    struct IdentityChoice {
        AccountPointer account;
        Identity identity;
    };
    AccountPointer composingAccount() const;
    std::optional<Identity> defaultIdentity(const AccountPointer &account) const;
    QList<IdentityChoice> identityChoices() const;
    static bool isAlias(const Identity &identity, const MailAccount &account);
    void compose(const EmailAddress &to);
    void beginCompose();
    void compose(const MailtoLink &link);
    void beginReply(bool all);
    void beginForward();
    std::optional<ComposeDraft> takePendingCompose();
    AccountPointer account(const ComposeDraft &draft) const;
    void applySignature(ComposeDraft &draft) const;
    // Reads the file now; a JMAP account's file is uploaded, an IMAP account's is read again at sending.
    QCoro::Task<ComposeAttachment> uploadAttachment(QUrl url, ComposeDraft draft);
    void search(const EmailAddress &from);
    // Holds the draft for the undo-send delay, then delivers it; a failure reopens it.
    void scheduleSend(const ComposeDraft &draft);
    void undoPendingSend();
    UndoSend &undoSend() { return *m_undoSend; }
    // Sends one finished draft now: JMAP submission, or SMTP for an IMAP account. A failure is logged
    // before it reaches the caller.
    QCoro::Task<> send(ComposeDraft draft);
    // The one request of a JMAP send: message creation in Drafts and its submission.
    static QList<MethodCall> sendRequest(const ComposeDraft &draft, const Identity &identity,
        const QString &jmapAccountId, const QString &draftsId, const std::optional<QString> &sentId);
    // Stores the draft in the account's Drafts mailbox; a failure is logged before it reaches the caller.
    QCoro::Task<> saveDraft(ComposeDraft draft);
    QCoro::Task<std::optional<ComposeDraft>> editingDraft(MessageItem item);
    void beginEditingDraft(const MessageItem &item);
    const std::optional<ComposeDraft> &pendingCompose() const { return m_pendingCompose; }
    void setPendingCompose(const std::optional<ComposeDraft> &draft);
    const std::optional<ComposeDraft> &inlineCompose() const { return m_inlineCompose; }
    void setInlineCompose(const std::optional<ComposeDraft> &draft);
    // Gives the user back a draft that is stored nowhere (a send that failed or was undone, a save that
    // failed once its window had gone): it opens again as the pending draft. The error, when there is
    // one, goes with the draft rather than to the error text: the view that shows the draft again says
    // it over its own window (takeHandBackError), wherever the draft opens and however late. Such a
    // draft counts as unsaved until it is saved: closing it asks first, whatever changed since it opened.
    void handBackDraft(const ComposeDraft &draft, const std::optional<QString> &error);
    bool isHandedBack(const QUuid &draftId) const { return m_handedBack.contains(draftId); }
    // Why the draft came back, once: the first view to show it takes it.
    std::optional<QString> takeHandBackError(const QUuid &draftId);

    // --- Rules and junk lists (MailModelRules.cpp) ----------------------------------------------
    struct JunkMembership {
        bool allowed = false;
        bool blocked = false;
        friend bool operator==(const JunkMembership &, const JunkMembership &) = default;
    };
    // The account whose rules are shown and edited: the picked one, else the sidebar's, else the first.
    AccountPointer rulesTarget() const;
    QList<MailRule> rules() const;
    // Whether the rules state on show was read for the rules target: false while another account's
    // rules are still shown (the target moved on and its load has not answered).
    bool rulesShownForTarget() const;
    QCoro::Task<> loadRules();
    QCoro::Task<bool> saveRules(RuleDocument document);
    QCoro::Task<bool> adoptForeignRules();
    QStringList ruleMailboxNames() const;
    QStringList allowedSenders() const;
    QStringList blockedSenders() const;
    bool junkMarksAsRead() const;
    // The Sieve name of the rules target's junk mailbox (its full name), else "Junk".
    QString junkMailboxName() const;
    QCoro::Task<bool> saveJunkLists(QStringList blocked, QStringList allowed, bool marksAsRead);
    std::optional<JunkMembership> junkMembership(const QString &address, std::optional<QUuid> account = {}) const;
    QCoro::Task<bool> refreshJunkLists(std::optional<QUuid> account = {});
    QCoro::Task<bool> setJunkMembership(
        QString address, JunkRuleRole list, bool member, std::optional<QUuid> account = {});
    QCoro::Task<std::optional<qint64>> trustContacts();
    // The computer's contacts and calendars (their permissions, for the settings tabs).
    LocalDirectory &localDirectory() const;
    RulesBook &rulesBook();

    // --- Internal state (never notifies) ---------------------------------------------------------
    // The cache; none before start() and when it could not be opened (every use is then skipped).
    const std::shared_ptr<MailStore> &store() const { return m_store; }
    // The cache for writing what a fetch for `owner` brought back: none once the account is removed
    // (or is no longer the model's), so a late page, body or catch-up never outlives its account's
    // purge. Asked right before each write: the cache runs its writes in the order they are given.
    std::shared_ptr<MailStore> storeFor(const AccountPointer &owner) const;
    // Whether `owner` is still one of the model's accounts and not on its way out.
    bool accountLives(const AccountPointer &owner) const;
    Preferences &preferences() const { return *m_preferences; }
    Clock &clock() const { return *m_clock; }
    MailLog &log() const { return *m_log; }
    // Task handles: none until the first task of a kind starts; starting one cancels the one before,
    // and a handle keeps its last task after it ended.
    std::optional<TaskHandle> &listTask() { return m_listTask; }
    std::optional<TaskHandle> &previewTask() { return m_previewTask; }
    std::optional<TaskHandle> &searchTask() { return m_searchTask; }
    std::optional<TaskHandle> &messageTask() { return m_messageTask; }
    std::optional<TaskHandle> &pollTask() { return m_pollTask; }
    std::optional<TaskHandle> &offlineTask() { return m_offlineTask; }
    std::optional<TaskHandle> &pendingSendTask() { return m_pendingSendTask; }
    qint64 loadedPages() const { return m_loadedPages; }
    void setLoadedPages(qint64 pages) { m_loadedPages = pages; }
    const std::optional<SidebarSelection> &loadedSelection() const { return m_loadedSelection; }
    void setLoadedSelection(const std::optional<SidebarSelection> &selection) { m_loadedSelection = selection; }
    // Image bytes by account, then blob id: one account's part never shows in another's message.
    QHash<QUuid, QHash<QString, QByteArray>> &inlineImages() { return m_inlineImages; }
    bool isRefreshingVisible() const { return m_isRefreshingVisible; }
    const ContactIndex &contactsByAddress() const { return m_contactsByAddress; }
    std::optional<SieveScript> &activeScript() { return m_activeScript; }
    QSet<QString> &unavailableBodies() { return m_unavailableBodies; }
    std::optional<std::pair<QDateTime, QDateTime>> &loadedEventRange() { return m_loadedEventRange; }

signals:
    void changed(MailModel::Property property);
    // The loaded rows are about to change where they stand: whoever holds them (the rows shown share
    // the loaded list) lets go now, or the list is copied whole for the change. The rows shown are
    // told anew (visibleSections) before the change's call returns.
    void messagesWillChange();
    // New mail was announced (the process-wide "OstrelNewMessages" notice).
    void newMessages();

private:
    // Stores and notifies unless equal; true when the value changed.
    template <class T> bool assign(T &field, const T &value, Property property)
    {
        if (field == value)
            return false;
        field = value;
        emit changed(property);
        return true;
    }
    template <class T> void assignAlways(T &field, const T &value, Property property)
    {
        field = value;
        emit changed(property);
    }
    // Stores the loaded rows (their index goes with them) and notifies unless equal. Rows the caller
    // knows to differ (it changed or removed some, row by row) are stored without comparing the lists.
    bool storeMessages(QList<MessageItem> messages, bool knownChanged = false);
    // setMessages, for rows known to differ from the loaded ones when `knownChanged`.
    void setMessages(QList<MessageItem> messages, bool knownChanged);
    // Changes the loaded rows in place (see messagesWillChange), then re-derives what is shown: a
    // change of a few rows, or a removal, costs no copy of the whole list. `rowsStay` when the edit
    // leaves every row where it was, with its key.
    void editMessages(const std::function<void(QList<MessageItem> &)> &edit, bool rowsStay);

    // The loaded or the shown rows found by message key (see MessageKeyIndex).
    class RowIndex : public MessageKeyIndex {
    public:
        // The first row with the key; -1 when none.
        template <typename Rows> qsizetype find(const Rows &rows, const QString &key) const
        {
            qsizetype found = -1;
            forEach(rows, key, [&found](qsizetype row) {
                if (found < 0 || row < found)
                    found = row;
            });
            return found;
        }
        // Calls `each` with every row that holds the key, in no particular order.
        template <typename Rows, typename Each> void forEach(const Rows &rows, const QString &key, Each each) const
        {
            MessageKeyIndex::forEach(
                rows.size(), [&rows](qsizetype row) { return &rows.at(row); }, key, each);
        }
    };
    // Cancels the task in the handle and returns the token of the next one.
    static std::stop_token renew(std::optional<TaskHandle> &handle);

    // Start-up steps.
    void restoreSelection();
    // The closing steps of start-up: badge, polling, the background activity and the reminders' events.
    void startBackgroundWork();
    QCoro::Task<> connectAll(std::stop_token token);
    QCoro::Task<> loadContacts(AccountPointer account, QString jmapAccountId);
    // Reads the account's contacts from its server onto the account, unless a later read of them
    // started meanwhile; a failed read leaves those it had when `keepingOnFailure`, else none.
    QCoro::Task<> readServerContacts(AccountPointer account, QString jmapAccountId, bool keepingOnFailure);
    // Reads the computer's contacts into macContacts, unless a later read started meanwhile.
    QCoro::Task<> readMacContacts();

    // Operations of later concerns (their files say what they do today).
    QCoro::Task<> loadList(QString query, qint64 page, bool replacing, std::stop_token token);
    QCoro::Task<> loadPage(QString query, qint64 page);
    QCoro::Task<> searchCache();
    // List and reading steps (MailModelList.cpp, MailModelReading.cpp).
    QCoro::Task<> loadUnified(QString query, bool replacing, std::stop_token token);
    QCoro::Task<> loadRemote(
        AccountPointer account, QString mailboxId, QString query, qint64 page, bool replacing, std::stop_token token);
    QCoro::Task<> loadCachedMessages(AccountPointer account, QString mailboxId, QString query, std::stop_token token);
    QCoro::Task<> loadCachedUnified(QString query, std::stop_token token);
    void classifyIfNeeded();
    // Gives every row without a category its category, in place; false when every row had one.
    bool classify(QList<MessageItem> &rows) const;
    void refreshCategoryCounts();
    void removeRows(const QSet<QString> &keys);
    QList<QUuid> accountOrder() const;
    static QCoro::Task<> refineLoop(
        QPointer<MailModel> model, AccountPointer account, QStringList ids, std::stop_token token);
    QCoro::Task<> applyRefinedPreviews(QList<Email> emails, AccountPointer account);
    // Gives the listed rows of the keys their refined previews where they differ.
    void showRefinedPreviews(const QHash<QString, QString> &byKey);
    QCoro::Task<> loadBody(MessageItem item, std::stop_token token);
    QCoro::Task<> finishOpening(MessageItem item, std::stop_token token);
    QCoro::Task<> loadInlineImages(MessageItem item);
    QCoro::Task<> startPush(AccountPointer account);
    QCoro::Task<> catchUpChanges(AccountPointer account);
    void rebuildContactIndex();
    QCoro::Task<> refreshAddressBook(AccountPointer account);
    // New correspondents reached the cache (or were written to): the address book is read again once
    // the current turn of the event loop is over, however many pages arrived in it.
    void queueAddressBook();
    void rememberSentTo(const QList<EmailAddress> &recipients);
    void seedFavoritesIfNeeded(const AccountPointer &account);
    void primeCalendar();
    // The account's server answered a pass (polling, push, catch-up, a change made here): its events
    // may have changed too, so a running reminder schedule reads its range again when the account
    // keeps calendars.
    void refreshReminders(const AccountPointer &account);
    // Contacts, calendars and reminders.
    // The user-facing sentence of a failure, put after "Could not save the contact: " and the like.
    static QString described(const std::exception_ptr &error);
    // Runs a change on a server; a failure (not a cancellation) becomes errorMessage after `failureText`.
    QCoro::Task<bool> change(std::function<QCoro::Task<>()> work, QString failureText);
    void setUpReminders();
    bool remindersEnabled() const;
    AccountPointer contactOwner(const MailContact &contact) const;
    AccountPointer eventOwner(const CalendarEvent &event) const;
    // The events of the range from the chosen source, sorted by start, with the account each came from
    // (none for the computer's); `events` is left alone.
    struct GatheredEvents {
        QList<CalendarEvent> events;
    };
    QCoro::Task<GatheredEvents> gatherEvents(QDateTime from, QDateTime to);
    void rulesAccountDidChange();
    AccountPointer junkAccount(const std::optional<QUuid> &id) const;
    QCoro::Task<bool> writeRules(AccountPointer target, RuleDocument document);
    static QCoro::Task<> pollLoop(QPointer<MailModel> model, std::stop_token token);
    // Accounts: the account's push, IDLE watcher and back end stop before anything else.
    QCoro::Task<> stopAccount(AccountPointer account);
    void reportKeychain(const std::exception &error);
    void forgetGoneMessages(const QUuid &accountId, const QSet<QString> &gone);

    // Message actions.
    QCoro::Task<> markJunk(QStringList ids, bool junk);
    // Clears the progress note and reports: how a long mailbox operation ends on a failure.
    void endWithFailure(const std::exception_ptr &failure);
    // update(), answering the keys whose accounts took the change (a keyword change that waits for its
    // server counts as not taken).
    QCoro::Task<QStringList> sendPatch(QStringList ids, Patch patch);
    // Sends the account's waiting marks in order, unless a send of them runs already; with `awaited`,
    // returns once that mark is sent, refused or left waiting for the server.
    QCoro::Task<> sendMarks(AccountPointer account, std::optional<quint64> awaited = std::nullopt);
    // Checks the messages of marks that waited for the server against it; false while it is away.
    QCoro::Task<bool> settleDelayedMarks(AccountPointer account);
    // Answers the keys that moved.
    QCoro::Task<QStringList> moveOut(QStringList ids, QString to);
    QCoro::Task<> moveToRole(QStringList ids, QList<MailboxRole> roles, QString missing, bool offeringToCreate);
    void removeFromList(const QStringList &ids);
    std::optional<QString> neighbourId(const QSet<QString> &removed) const;

    QCoro::Task<> startIMAPPush(AccountPointer account);
    // The account's server, or its push, is back after a drop: looks for what arrived meanwhile, unless
    // a catch-up of the account begins before this turn of the event loop ends.
    void catchUpOnReturn(const AccountPointer &account);
    QCoro::Task<bool> refreshAccount(AccountPointer account);

    // Compose and send.
    ComposeStyle composeStyle() const;
    Identity sendingIdentity(const ComposeDraft &draft, const AccountPointer &account, bool standBy) const;
    void openDraft(ComposeDraft draft, const AccountPointer &account);
    QCoro::Task<> sendNow(ComposeDraft draft);
    QCoro::Task<> storeDraft(ComposeDraft draft);
    // Awaits `work`; when it fails, logs `what` and the failure under "compose", then rethrows.
    QCoro::Task<> loggingFailure(QCoro::Task<> work, QString what);
    QCoro::Task<> sendOverSMTP(ComposeDraft draft, AccountPointer account);
    QCoro::Task<QList<ComposeAttachment>> uploadLocalAttachments(
        QList<ComposeAttachment> attachments, AccountPointer account);
    QCoro::Task<> markAnswered(const ComposeDraft &draft);
    QCoro::Task<> retireOriginalDraft(ComposeDraft draft, AccountPointer account);

    MailModelServices m_services;
    Preferences *m_preferences;
    UserDefaults *m_accountDefaults;
    Clock *m_clock;
    MailLog *m_log;
    AppActivity *m_activity;
    std::unique_ptr<MailboxSync> m_mailboxSync;
    std::unique_ptr<OfflineSync> m_offlineSync;

    std::unique_ptr<ChangeCatchUp> m_catchUp;
    bool m_started = false;
    // Start-up found no saved account and so started no background work.
    bool m_servicesWaitForAccount = false;

    // Declared order of the state.
    QList<AccountPointer> m_accounts;
    std::optional<SidebarSelection> m_selection;
    QList<MessageItem> m_messages;
    QSet<QString> m_selectedMessageIds;
    std::optional<MessageItem> m_openedMessage;
    QString m_searchText;
    MessageFilters m_filters;
    MailCategory m_category = MailCategory::primary;
    std::optional<PendingSend> m_pendingSend;
    std::optional<TaskHandle> m_pendingSendTask;
    std::optional<TaskHandle> m_pollTask;
    bool m_isLoadingList = false;
    int m_listLoadsRunning = 0;
    bool m_isLoadingMessage = false;
    std::optional<qint64> m_totalInMailbox;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_progressNote;
    std::shared_ptr<MailStore> m_store;
    QHash<QUuid, QHash<QString, QByteArray>> m_inlineImages;
    SearchQuery m_parsedSearch;
    std::optional<TaskHandle> m_listTask;
    std::optional<TaskHandle> m_previewTask;
    // Keys of the messages whose bodies a preview refinement is fetching.
    QSet<QString> m_refining;
    std::optional<TaskHandle> m_searchTask;
    // The cache is being read for the search text (searchCache).
    bool m_isSearchingCache = false;
    std::optional<TaskHandle> m_messageTask;
    qint64 m_loadedPages = 1;
    // A further page is on its way; a reload meanwhile shows its cached rows and clears isLoadingList.
    bool m_isLoadingPage = false;
    // Counts removeFromList calls; each removed row keeps the count of its removal.
    quint64 m_listRemovals = 0;
    QHash<QString, quint64> m_removedFromList;
    std::optional<SidebarSelection> m_loadedSelection;
    // The search text and quick filters of the last reload, and whether it reads the list already
    // on screen again (the cached side then reads it whole in one step).
    QString m_listQuery;
    MessageFilters m_listFilters;
    bool m_rereadsShownList = false;
    // The rows shown, picked out of m_messages (which they share) by position.
    MessageRows m_visibleMessages;
    QList<Section> m_visibleSections;
    RowIndex m_messageRows;
    RowIndex m_visibleRows;
    // selectionIds() until the selection or the visible rows change.
    mutable std::optional<QStringList> m_selectionIds;
    bool m_isRefreshingVisible = false;
    std::optional<MailContact> m_shownContact;
    QMap<MailCategory, qint64> m_categoryUnread;
    std::optional<TaskHandle> m_offlineTask;
    QSet<QString> m_unavailableBodies;
    QList<EmailAddress> m_addressBook;
    // The recipients of the messages sent in this run, newest first: a copy in Sent reaches the cache
    // only when that mailbox is read.
    QList<EmailAddress> m_sentTo;
    bool m_addressBookQueued = false;
    QList<MailContact> m_macContacts;
    QList<MailContact> m_allContacts;
    ContactIndex m_contactsByAddress;
    std::optional<RuleDocument> m_ruleDocument;
    bool m_isLoadingRules = false;
    bool m_rulesAreForeign = false;
    std::optional<QString> m_foreignRulesScript;
    std::optional<SieveScript> m_activeScript;
    std::optional<QUuid> m_rulesAccountId;
    std::optional<QUuid> m_rulesAccount;
    bool m_supportsRules = false;
    std::optional<QString> m_rulesUnavailable;
    std::shared_ptr<RulesBook> m_rulesBook;
    QList<MailCalendar> m_calendars;
    QList<CalendarEvent> m_events;
    bool m_isLoadingEvents = false;
    std::optional<std::pair<QDateTime, QDateTime>> m_loadedEventRange;
    QSet<QString> m_hiddenCalendarIds;
    // Event loads under way: isLoadingEvents holds while any runs.
    int m_eventLoadsRunning = 0;
    // The loads that replace a list of the model: events, calendars, the computer's contacts, each
    // account's contacts and the address book.
    NewestLoad m_loads;
    std::optional<MissingArchive> m_missingArchive;

    // Which account each loaded calendar and event came from, so that changes reach only their owner.
    std::unique_ptr<ReminderScheduler> m_reminders;

    std::optional<OfflineProgress> m_offlineProgress;

    std::optional<ComposeDraft> m_pendingCompose;
    std::optional<ComposeDraft> m_inlineCompose;
    QSet<QUuid> m_handedBack;
    QHash<QUuid, QString> m_handBackErrors;
    std::unique_ptr<UndoSend> m_undoSend;
    std::unique_ptr<PendingMarks> m_pendingMarks;
    // Accounts whose marks are being sent, and the wake-up after each one sent.
    QSet<QUuid> m_sendingMarks;
    // Accounts whose server was reached again while their marks were on their way.
    QSet<QUuid> m_marksAskedAgain;
    std::unique_ptr<AsyncCondition> m_marksSent;
};

} // namespace ostrel
