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

#include "core/Cancellation.h"
#include "core/DateGrouping.h"
#include "core/EmailAddress.h"
#include "core/MailCategory.h"
#include "core/MessageFilters.h"
#include "core/MessageItem.h"
#include "core/SidebarSelection.h"
#include "jmap/SieveScript.h"
#include "model/MailAccount.h"
#include "model/MailModelServices.h"
#include "pim/CalendarEvent.h"
#include "pim/MailCalendar.h"
#include "pim/MailContact.h"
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
#include <QtCore/QUuid>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

namespace ostrel {

class MailboxSync;
class MailStore;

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
    };
    Q_ENUM(Property)

    // The message waiting out the undo-send delay. No equality: every store of it notifies.
    struct PendingSend {
        QUuid id;
        QString subject;
        QDateTime deadline;
    };

    using AccountPointer = std::shared_ptr<MailAccount>;
    using Section = DateSection<MessageItem>;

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
    // transport failure it also sets errorMessage. Logged in the area "status".
    QString friendly(const std::exception &error, const MailAccount &account);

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
    // Lowers totalInMailbox after rows left the list, never below the visible rows.
    void reduceTotal(qint64 removed);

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
    // Drops the rows of the account's mailbox that a first page without search or filters no longer
    // holds, from the list and the cache.
    QCoro::Task<> reconcile(QList<Email> page, std::optional<qint64> total, AccountPointer account, QString mailboxId);
    // Folds fetched rows into the list, keeping categories, marks and refined previews; new rows re-sort it.
    void merge(const QList<MessageItem> &fetched);
    // The rows with the refined previews the list or the cache knows for them.
    QCoro::Task<QList<MessageItem>> carryingPreviews(QList<MessageItem> rows);
    QSet<QString> visibleMailboxIds() const;
    const SearchQuery &parsedSearch() const { return m_parsedSearch; }
    QList<SearchSuggestion> searchSuggestions() const;
    // Answers from the cache at once and reloads from the server once typing pauses.
    void scheduleSearch(const QString &text);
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
    void openSelectedMessage();
    void openMessage(const std::optional<QString> &id);
    QCoro::Task<> markRead(QStringList ids, bool read);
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
    QCoro::Task<QByteArray> attachmentData(EmailBodyPart part, std::optional<QUuid> accountId = std::nullopt,
        std::optional<QString> emailId = std::nullopt);

    // --- Operations of later concerns that this one calls -------------------------------------
    void updateBadge();
    void restartPolling();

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
    void setMessages(const QList<MessageItem> &messages);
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
    bool isLoadingMessage() const { return m_isLoadingMessage; }
    void setIsLoadingMessage(bool loading);
    const std::optional<qint64> &totalInMailbox() const { return m_totalInMailbox; }
    void setTotalInMailbox(const std::optional<qint64> &total);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);
    const std::optional<QString> &progressNote() const { return m_progressNote; }
    void setProgressNote(const std::optional<QString> &note);
    const QList<MessageItem> &visibleMessages() const { return m_visibleMessages; }
    void setVisibleMessages(const QList<MessageItem> &messages);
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
    void setSupportsRules(bool supported);
    const QList<MailCalendar> &calendars() const { return m_calendars; }
    void setCalendars(const QList<MailCalendar> &calendars);
    const QList<CalendarEvent> &events() const { return m_events; }
    void setEvents(const QList<CalendarEvent> &events);
    bool isLoadingEvents() const { return m_isLoadingEvents; }
    void setIsLoadingEvents(bool loading);
    const QSet<QString> &hiddenCalendarIds() const { return m_hiddenCalendarIds; }
    void setHiddenCalendarIds(const QSet<QString> &ids);

    // --- Internal state (never notifies) ---------------------------------------------------------
    // The cache; none before start() and when it could not be opened (every use is then skipped).
    const std::shared_ptr<MailStore> &store() const { return m_store; }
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
    QHash<QString, MailContact> &contactsByAddress() { return m_contactsByAddress; }
    std::optional<SieveScript> &activeScript() { return m_activeScript; }
    QSet<QString> &unavailableBodies() { return m_unavailableBodies; }
    std::optional<std::pair<QDateTime, QDateTime>> &loadedEventRange() { return m_loadedEventRange; }

signals:
    void changed(MailModel::Property property);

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
    // Cancels the task in the handle and returns the token of the next one.
    static std::stop_token renew(std::optional<TaskHandle> &handle);

    // Start-up steps.
    void restoreSelection();
    QCoro::Task<> connectAll(std::stop_token token);
    QCoro::Task<> loadContacts(AccountPointer account, QString jmapAccountId);

    // Operations of later concerns (their files say what they do today).
    QCoro::Task<> loadList(QString query, qint64 page, bool replacing, std::stop_token token);
    void refreshVisible();
    // List and reading steps (MailModelList.cpp, MailModelReading.cpp).
    QCoro::Task<> loadUnified(QString query, bool replacing, std::stop_token token);
    QCoro::Task<> loadRemote(
        AccountPointer account, QString mailboxId, QString query, qint64 page, bool replacing, std::stop_token token);
    QCoro::Task<> loadCachedMessages(AccountPointer account, QString mailboxId, QString query, std::stop_token token);
    QCoro::Task<> loadCachedUnified(QString query, std::stop_token token);
    void classifyIfNeeded();
    void refreshCategoryCounts();
    void removeRows(const QSet<QString> &keys);
    static QCoro::Task<> refineLoop(
        QPointer<MailModel> model, AccountPointer account, QStringList ids, std::stop_token token);
    QCoro::Task<> applyRefinedPreviews(QList<Email> emails, AccountPointer account);
    QCoro::Task<> loadBody(MessageItem item, std::stop_token token);
    QCoro::Task<> finishOpening(MessageItem item, std::stop_token token);
    QCoro::Task<> loadInlineImages(MessageItem item);
    QCoro::Task<> startPush(AccountPointer account);
    QCoro::Task<> catchUpChanges(AccountPointer account);
    void syncOfflineCache();
    void rebuildContactIndex();
    QCoro::Task<> refreshAddressBook(AccountPointer account);
    void seedFavoritesIfNeeded(const AccountPointer &account);
    void primeCalendar();
    void rulesAccountDidChange();
    static QCoro::Task<> pollLoop(QPointer<MailModel> model, std::stop_token token);

    MailModelServices m_services;
    Preferences *m_preferences;
    UserDefaults *m_accountDefaults;
    Clock *m_clock;
    MailLog *m_log;
    AppActivity *m_activity;
    std::unique_ptr<MailboxSync> m_mailboxSync;
    bool m_started = false;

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
    bool m_isLoadingMessage = false;
    std::optional<qint64> m_totalInMailbox;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_progressNote;
    std::shared_ptr<MailStore> m_store;
    QHash<QUuid, QHash<QString, QByteArray>> m_inlineImages;
    SearchQuery m_parsedSearch;
    std::optional<TaskHandle> m_listTask;
    std::optional<TaskHandle> m_previewTask;
    std::optional<TaskHandle> m_searchTask;
    std::optional<TaskHandle> m_messageTask;
    qint64 m_loadedPages = 1;
    std::optional<SidebarSelection> m_loadedSelection;
    QList<MessageItem> m_visibleMessages;
    QList<Section> m_visibleSections;
    bool m_isRefreshingVisible = false;
    std::optional<MailContact> m_shownContact;
    QMap<MailCategory, qint64> m_categoryUnread;
    std::optional<TaskHandle> m_offlineTask;
    QSet<QString> m_unavailableBodies;
    QList<EmailAddress> m_addressBook;
    QList<MailContact> m_macContacts;
    QList<MailContact> m_allContacts;
    QHash<QString, MailContact> m_contactsByAddress;
    std::optional<RuleDocument> m_ruleDocument;
    bool m_isLoadingRules = false;
    bool m_rulesAreForeign = false;
    std::optional<QString> m_foreignRulesScript;
    std::optional<SieveScript> m_activeScript;
    std::optional<QUuid> m_rulesAccountId;
    std::optional<QUuid> m_rulesAccount;
    bool m_supportsRules = false;
    QList<MailCalendar> m_calendars;
    QList<CalendarEvent> m_events;
    bool m_isLoadingEvents = false;
    std::optional<std::pair<QDateTime, QDateTime>> m_loadedEventRange;
    QSet<QString> m_hiddenCalendarIds;
};

} // namespace ostrel
