// The message list: cached rows of the selection first, then the newest server page folded in; further
// pages as the user scrolls; what the list shows (quick filters, categories, date groups); searching
// while typing. Every wait is followed by a check that the model still exists, since a window may
// release it meanwhile.
#include "model/MailModel.h"

#include "core/Clock.h"
#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "core/PendingEvents.h"
#include "core/Uuid.h"
#include "model/MessageListMerge.h"
#include "preferences/Preferences.h"
#include "search/MailClassifier.h"
#include "store/MailStore.h"

#include <QtCore/QScopeGuard>
#include <utility>

#include <QtCore/QPointer>

namespace ostrel {

namespace {

QCoro::Task<> runLoad(QPointer<MailModel> model, QString query, qint64 page, bool replacing, std::stop_token token,
    QCoro::Task<> (MailModel::*load)(QString, qint64, bool, std::stop_token))
{
    if (model)
        co_await (model.data()->*load)(std::move(query), page, replacing, std::move(token));
}

QList<MessageItem> rowsOf(const QUuid &accountId, const QList<Email> &emails)
{
    QList<MessageItem> rows;
    rows.reserve(emails.size());
    for (const Email &email : emails)
        rows.append(MessageItem(accountId, email));
    return rows;
}

// Saves a fetched page so a later reload or launch finds it; a failed write only loses that. Callers
// pass storeFor() of the page's account, asked when the page has come (none once it was removed), and
// the cache's deletion mark taken before the page was asked for: messages moved or deleted meanwhile
// stay out.
QCoro::Task<> savePage(std::shared_ptr<MailStore> cache, QList<Email> emails, QUuid accountId, quint64 mark)
{
    if (!cache)
        co_return;
    try {
        co_await cache->saveListed(std::move(emails), uuidText(accountId), mark);
    } catch (...) {
    }
}

quint64 deletionMark(const std::shared_ptr<MailStore> &cache)
{
    return cache ? cache->deletionMark() : 0;
}

bool isMailboxSelection(const std::optional<SidebarSelection> &selection)
{
    return selection && selection->kind() != SidebarSelection::Kind::allMailboxes;
}

} // namespace

// --- Loading and paging ------------------------------------------------------------------------

void MailModel::reloadList()
{
    const QString query = m_searchText.trimmed();
    m_parsedSearch = SearchQuery::parse(query, m_clock->timeZone());
    // The list on screen read again (after a sync or a catch-up, or when an account goes offline)
    // keeps its rows, and with them the place the user scrolled to and the selection, until the
    // cache's whole list replaces them; only another list starts from its newest page.
    m_rereadsShownList = m_loadedSelection && m_loadedSelection == m_selection && !m_messages.isEmpty()
        && m_listQuery == query && m_listFilters == m_filters;
    m_listQuery = query;
    m_listFilters = m_filters;
    const std::stop_token token = renew(m_listTask);
    m_loadedPages = 1;
    m_loadedSelection.reset();
    runLoad(QPointer<MailModel>(this), query, 0, true, token, &MailModel::loadList);
}

void MailModel::loadMoreIfNeeded(const MessageItem &currentItem)
{
    if (m_isLoadingList || m_isLoadingPage || !m_totalInMailbox || m_messages.size() >= *m_totalInMailbox)
        return;
    const QString key = currentItem.id();
    const qsizetype from = std::max<qsizetype>(0, m_visibleMessages.size() - 8);
    bool nearEnd = false;
    for (qsizetype i = from; i < m_visibleMessages.size() && !nearEnd; ++i)
        nearEnd = m_visibleMessages[i].id() == key;
    if (!nearEnd)
        return;
    // Not held in listTask: a reload does not cancel it.
    m_isLoadingPage = true;
    loadPage(m_searchText.trimmed(), m_loadedPages++);
}

QCoro::Task<> MailModel::loadPage(QString query, qint64 page)
{
    QPointer<MailModel> self(this);
    co_await loadList(std::move(query), page, false, {});
    if (self)
        m_isLoadingPage = false;
}

QCoro::Task<> MailModel::loadList(QString query, qint64 page, bool replacing, std::stop_token token)
{
    if (!m_selection) {
        setMessages({});
        co_return;
    }
    QPointer<MailModel> self(this);
    ++m_listLoadsRunning;
    const auto ended = qScopeGuard([self] {
        if (self)
            --self->m_listLoadsRunning;
    });
    setIsLoadingList(true);
    if (m_selection->kind() == SidebarSelection::Kind::allMailboxes) {
        if (replacing)
            co_await loadCachedUnified(query, token);
        if (!self)
            co_return;
        co_await loadUnified(query, replacing, token);
    } else {
        const MailboxRef ref = *m_selection->mailboxRef();
        const AccountPointer owner = account(ref.accountId);
        if (!owner) {
            setIsLoadingList(false);
            co_return;
        }
        if (replacing)
            co_await loadCachedMessages(owner, ref.mailboxId, query, token);
        if (!self)
            co_return;
        co_await loadRemote(owner, ref.mailboxId, query, page, replacing, token);
    }
    if (self)
        setIsLoadingList(false);
}

std::optional<MailFilter> MailModel::filter(const std::optional<QString> &mailboxId, const QString &query) const
{
    std::optional<QString> searched = mailboxId;
    if (!query.isEmpty() && m_preferences->searchesEverywhere())
        searched.reset();
    const std::optional<MailFilter> base = SearchQuery::parse(query, m_clock->timeZone()).jmapFilter(searched);
    const QList<MailFilter> conditions = m_filters.jmapConditions(*m_clock);
    if (conditions.isEmpty())
        return base;
    QList<MailFilter> all;
    if (base)
        all.append(*base);
    all.append(conditions);
    return MailFilter::and_(all);
}

QCoro::Task<> MailModel::loadRemote(
    AccountPointer owner, QString mailboxId, QString query, qint64 page, bool replacing, std::stop_token token)
{
    if (!owner->jmapAccountId())
        co_return;
    QPointer<MailModel> self(this);
    const std::optional<SidebarSelection> started = m_selection;
    const std::shared_ptr<MailBackend> backend = owner->backend();
    const bool collapse = m_preferences->groupByThread() && query.isEmpty();
    const std::optional<MailFilter> serverFilter = filter(mailboxId, query);
    const quint64 removalsBefore = m_listRemovals;
    const quint64 deletionsBefore = deletionMark(m_store);
    // A page fetched under quick-filter conditions or with threads collapsed does not list every
    // message of the mailbox, so rows missing from it are not gone.
    const bool fullPage = m_filters.jmapConditions(*m_clock).isEmpty() && !collapse;
    MailBackend::QueryPage result;
    try {
        result = co_await backend->query(serverFilter, page * pageSize, pageSize, collapse, token);
    } catch (const std::exception &error) {
        if (self && !wasCancelled(error))
            owner->setStatus(MailAccount::Status::offline(friendly(error, *owner)));
        co_return;
    }
    if (!self || token.stop_requested())
        co_return;
    co_await savePage(storeFor(owner), result.emails, owner->id(), deletionsBefore);
    if (!self || !accountLives(owner))
        co_return;
    queueAddressBook();
    // A page for a selection the user has left neither joins the new list nor sets its total.
    if (m_selection != started)
        co_return;
    const qint64 held = m_messages.size();
    setTotalInMailbox(!result.total || *result.total < held ? held : *result.total);
    const QList<MessageItem> fetched = withoutRemovedSince(rowsOf(owner->id(), result.emails), removalsBefore);
    if (replacing && !query.isEmpty()) {
        QList<MessageItem> combined = co_await cachedMatches(owner, mailboxId, query);
        if (!self || m_selection != started)
            co_return;
        QSet<QString> keys;
        for (const MessageItem &row : combined)
            keys.insert(row.id());
        for (const MessageItem &row : fetched)
            if (!keys.contains(row.id()))
                combined.append(row);
        sortNewestFirst(combined);
        setMessages(std::move(combined));
        m_loadedSelection = m_selection;
        setTotalInMailbox(std::nullopt);
    } else if (replacing) {
        if (page == 0 && fullPage) {
            co_await reconcile(result.emails, result.total, owner, mailboxId, result.isGone);
            if (!self)
                co_return;
        }
        if (!m_messages.isEmpty() && m_loadedSelection == m_selection) {
            merge(fetched);
        } else {
            // In the list's order, which a server need not give the messages of one second.
            QList<MessageItem> rows = fetched;
            sortNewestFirst(rows);
            setMessages(std::move(rows));
            m_loadedSelection = m_selection;
        }
    } else {
        merge(fetched);
    }
    serverReached(owner); // an account shown offline is connected again
    refinePreviews(owner);
}

QCoro::Task<> MailModel::loadUnified(QString query, bool replacing, std::stop_token token)
{
    QPointer<MailModel> self(this);
    const std::optional<SidebarSelection> started = m_selection;
    const bool collapse = m_preferences->groupByThread() && query.isEmpty();
    QList<std::pair<AccountPointer, QList<MessageItem>>> fetched;
    const QList<AccountPointer> asked = m_accounts;
    const quint64 removalsBefore = m_listRemovals;
    const quint64 deletionsBefore = deletionMark(m_store);
    for (const AccountPointer &owner : asked) {
        const std::optional<Mailbox> inbox = owner->mailbox(MailboxRole::inbox);
        if (!owner->jmapAccountId() || !inbox)
            continue;
        const std::shared_ptr<MailBackend> backend = owner->backend();
        try {
            const MailBackend::QueryPage page
                = co_await backend->query(filter(inbox->id, query), 0, pageSize, collapse, token);
            if (!self)
                co_return;
            // An account removed while its page was on the way leaves nothing, in the cache or the list.
            if (!accountLives(owner))
                continue;
            co_await savePage(storeFor(owner), page.emails, owner->id(), deletionsBefore);
            if (!self)
                co_return;
            queueAddressBook();
            fetched.append({ owner, withoutRemovedSince(rowsOf(owner->id(), page.emails), removalsBefore) });
            serverReached(owner); // an account shown offline is connected again
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            if (!wasCancelled(error))
                owner->setStatus(MailAccount::Status::offline(friendly(error, *owner)));
        }
    }
    if (!self || token.stop_requested() || m_selection != started)
        co_return;
    fetched.removeIf([this](const auto &entry) { return !accountLives(entry.first); });
    setTotalInMailbox(std::nullopt);
    if (replacing && query.isEmpty() && !m_messages.isEmpty() && m_loadedSelection == m_selection) {
        for (const auto &[owner, rows] : fetched) {
            Q_UNUSED(owner)
            merge(rows);
        }
        QList<MessageItem> sorted = m_messages;
        sortNewestFirst(sorted);
        setMessages(sorted);
    } else {
        QList<MessageItem> rows;
        for (const auto &[owner, accountRows] : fetched) {
            Q_UNUSED(owner)
            rows.append(accountRows);
        }
        rows = co_await carryingPreviews(rows);
        if (!self || m_selection != started)
            co_return;
        sortNewestFirst(rows);
        setMessages(std::move(rows));
        m_loadedSelection = m_selection;
    }
    for (const AccountPointer &owner : m_accounts)
        refinePreviews(owner);
}

// --- The cached side ---------------------------------------------------------------------------

QCoro::Task<QList<MessageItem>> MailModel::cachedMatches(
    AccountPointer owner, QString mailboxId, QString query, qint64 limit)
{
    const std::shared_ptr<MailStore> cache = m_store;
    if (!cache)
        co_return QList<MessageItem>();
    QPointer<MailModel> self(this);
    const MessageFilters quick = m_filters;
    const QSet<QString> mine = myAddresses();
    QList<MessageItem> rows;
    try {
        if (query.isEmpty()) {
            QList<Email> emails = co_await cache->rows(uuidText(owner->id()), mailboxId, limit);
            if (!self)
                co_return rows;
            rows.reserve(emails.size());
            // The rows of a large mailbox are made, and classified where the category bar shows, in
            // turns of the event loop; rows classified under sender categories changed meanwhile are
            // classified again when they are stored.
            const MailClassifier::Overrides overrides = m_preferences->senderCategories();
            TurnBudget turn;
            for (Email &email : emails) {
                if (quick.isEmpty() || quick.matches(email, mine, *m_clock))
                    rows.append(MessageItem(owner->id(), std::move(email)));
                if (!turn.isSpent())
                    continue;
                if (showsCategoryBar())
                    classify(rows);
                co_await AfterPendingEvents {};
                if (!self)
                    co_return QList<MessageItem>();
                turn.restart();
            }
            if (m_preferences->senderCategories() != overrides)
                for (MessageItem &row : rows)
                    row.category.reset();
            co_return rows;
        }
        // Searching everywhere spans every mailbox of this account; an all-inboxes search asks each
        // account in turn, so another account's matches would come once per account. The newest 2,000
        // messages are looked at: the cache decodes only those whose stored text may match, and the
        // match itself is decided on the decoded message.
        const SearchQuery parsed = SearchQuery::parse(query, m_clock->timeZone());
        const std::optional<QString> searched
            = m_preferences->searchesEverywhere() ? std::nullopt : std::optional<QString>(mailboxId);
        // Only body: looks into bodies; every other test reads the envelope, which the cache keeps.
        const bool readsBodies = !parsed.body.isEmpty();
        QList<Email> emails
            = co_await cache->emailsWhere(uuidText(owner->id()), searched, 2000, parsed.storedTextTest(), readsBodies);
        if (!self)
            co_return QList<MessageItem>();
        rows.reserve(emails.size());
        const std::function<bool(const Email &)> matches = parsed.matcher();
        for (Email &email : emails)
            if (matches(email) && (quick.isEmpty() || quick.matches(email, mine, *m_clock)))
                rows.append(MessageItem(owner->id(), std::move(email)));
    } catch (...) {
        co_return QList<MessageItem>();
    }
    co_return rows;
}

QCoro::Task<> MailModel::loadCachedMessages(
    AccountPointer owner, QString mailboxId, QString query, std::stop_token token)
{
    QPointer<MailModel> self(this);
    const std::optional<SidebarSelection> started = m_selection;
    // The newest page first, so the list shows before the rest of a large mailbox is read.
    const bool twoSteps = query.isEmpty() && m_filters.isEmpty() && !std::exchange(m_rereadsShownList, false);
    QList<MessageItem> rows = co_await cachedMatches(owner, mailboxId, query, twoSteps ? pageSize : cachedListLimit);
    if (!self || token.stop_requested() || m_selection != started)
        co_return;
    const qsizetype firstRows = rows.size();
    setMessages(std::move(rows));
    m_loadedSelection = started;
    if (firstRows > 0)
        setIsLoadingList(false);
    if (!twoSteps || firstRows < pageSize)
        co_return;
    // The window draws the first page before the rest is read: started at once, the read's wake-up of
    // the store's thread and its pass over a large mailbox took their share of that drawing's time.
    co_await AfterPendingEvents {};
    if (!self || token.stop_requested() || m_selection != started)
        co_return;
    rows = co_await cachedMatches(owner, mailboxId, query, cachedListLimit);
    if (!self || token.stop_requested() || m_selection != started)
        co_return;
    setMessages(std::move(rows));
}

QCoro::Task<> MailModel::loadCachedUnified(QString query, std::stop_token token)
{
    QPointer<MailModel> self(this);
    const std::optional<SidebarSelection> started = m_selection;
    QList<MessageItem> rows;
    const QList<AccountPointer> asked = m_accounts;
    for (const AccountPointer &owner : asked) {
        const std::optional<Mailbox> inbox = owner->mailbox(MailboxRole::inbox);
        if (!inbox)
            continue;
        rows.append(co_await cachedMatches(owner, inbox->id, query));
        if (!self)
            co_return;
    }
    m_log->write(QStringLiteral("list"),
        QStringLiteral("All Mailboxes: ") + QString::number(rows.size()) + QStringLiteral(" row(s) from the cache"));
    if (token.stop_requested() || m_selection != started || rows.isEmpty())
        co_return;
    sortNewestFirst(rows);
    setMessages(std::move(rows));
    m_loadedSelection = started;
    setIsLoadingList(false);
}

QSet<QString> MailModel::visibleMailboxIds() const
{
    QSet<QString> ids;
    if (!m_selection)
        return ids;
    if (const std::optional<MailboxRef> ref = m_selection->mailboxRef(); isMailboxSelection(m_selection) && ref) {
        ids.insert(ref->mailboxId);
        return ids;
    }
    for (const AccountPointer &owner : m_accounts)
        if (const std::optional<Mailbox> inbox = owner->mailbox(MailboxRole::inbox))
            ids.insert(inbox->id);
    return ids;
}

// --- Reconciling and merging -------------------------------------------------------------------

void MailModel::removeRows(const QSet<QString> &keys)
{
    QList<MessageItem> kept;
    kept.reserve(m_messages.size());
    for (const MessageItem &row : std::as_const(m_messages))
        if (!keys.contains(row.id()))
            kept.append(row);
    setMessages(std::move(kept));
}

QCoro::Task<> MailModel::reconcile(QList<Email> page, std::optional<qint64> total, AccountPointer owner,
    QString mailboxId, std::function<bool(const QString &)> isGone)
{
    const QList<MessageItem> gone = MessageListMerge::goneRows(m_messages, page, total, owner->id(), mailboxId, isGone);
    if (gone.isEmpty())
        co_return;
    QSet<QString> keys;
    QStringList ids;
    for (const MessageItem &row : gone) {
        keys.insert(row.id());
        ids.append(row.email.id);
    }
    // The list changes before the cache is asked, so the rows go at once.
    removeRows(keys);
    QPointer<MailModel> self(this);
    MailLog *log = m_log;
    if (const std::shared_ptr<MailStore> cache = m_store) {
        try {
            co_await cache->deleteEmails(uuidText(owner->id()), ids);
        } catch (...) {
        }
    }
    Q_UNUSED(self)
    const QString count = QString::number(gone.size());
    log->write(QStringLiteral("sync"),
        page.isEmpty()
            ? owner->label() + QStringLiteral(": cleared ") + count + QStringLiteral(" row(s) from an empty mailbox")
            : owner->label() + QStringLiteral(": ") + count + QStringLiteral(" row(s) gone from the server, dropped"));
}

void MailModel::merge(const QList<MessageItem> &fetched)
{
    if (std::optional<QList<MessageItem>> merged = MessageListMerge::merge(m_messages, fetched, accountOrder()))
        setMessages(std::move(*merged));
}

void MailModel::sortNewestFirst(QList<MessageItem> &rows) const
{
    MessageListMerge::sortNewestFirst(rows, accountOrder());
}

QList<QUuid> MailModel::accountOrder() const
{
    QList<QUuid> ids;
    ids.reserve(m_accounts.size());
    for (const AccountPointer &owner : m_accounts)
        ids.append(owner->id());
    return ids;
}

QList<MessageItem> MailModel::withoutRemovedSince(QList<MessageItem> fetched, quint64 since) const
{
    if (m_listRemovals == since)
        return fetched;
    fetched.removeIf([&](const MessageItem &row) { return m_removedFromList.value(row.id(), 0) > since; });
    return fetched;
}

QCoro::Task<QList<MessageItem>> MailModel::carryingPreviews(QList<MessageItem> rows)
{
    QHash<QString, QString> previews;
    for (const MessageItem &row : std::as_const(m_messages))
        if (row.email.refinedPreview)
            previews.insert(row.email.id, *row.email.refinedPreview);
    QHash<QUuid, QStringList> asked;
    for (const MessageItem &row : rows)
        if (!previews.contains(row.email.id))
            asked[row.accountId].append(row.email.id);
    if (const std::shared_ptr<MailStore> cache = m_store) {
        for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
            try {
                const QHash<QString, QString> found = co_await cache->refinedPreviews(uuidText(it.key()), it.value());
                for (auto f = found.cbegin(); f != found.cend(); ++f)
                    if (!previews.contains(f.key()))
                        previews.insert(f.key(), f.value());
            } catch (...) {
            }
        }
    }
    co_return MessageListMerge::carrying(std::move(rows), previews);
}

// --- The visible list --------------------------------------------------------------------------

bool MailModel::showsCategoryBar() const
{
    if (!m_preferences->showMailCategories() || !m_selection)
        return false;
    if (m_selection->kind() == SidebarSelection::Kind::allMailboxes)
        return true;
    const std::optional<Mailbox> shown = selectedMailbox();
    return shown && shown->mailboxRole() == MailboxRole::inbox;
}

bool MailModel::groupsListByDate() const
{
    if (!m_preferences->groupMessagesByDate() || !m_selection)
        return false;
    if (m_preferences->groupByDateEverywhere() || m_selection->kind() == SidebarSelection::Kind::allMailboxes)
        return true;
    const std::optional<Mailbox> shown = selectedMailbox();
    return shown && shown->mailboxRole() == MailboxRole::inbox;
}

QSet<QString> MailModel::myAddresses() const
{
    QSet<QString> addresses;
    for (const AccountPointer &owner : m_accounts) {
        addresses.insert(owner->credentials().username.toLower());
        for (const Identity &identity : owner->identities())
            addresses.insert(identity.email.toLower());
    }
    return addresses;
}

void MailModel::refreshVisible()
{
    if (m_isRefreshingVisible)
        return;
    m_isRefreshingVisible = true;
    const bool bar = showsCategoryBar();
    if (bar)
        classifyIfNeeded();
    // The counts are taken from the whole list, not the rows shown, and told before the rows: a window
    // drawing the new rows finds the counts in place.
    refreshCategoryCounts();
    // The rows shown are positions in the loaded list, which they share: no row is copied.
    const bool byCategory = bar && m_category != MailCategory::all;
    if (m_filters.isEmpty() && !byCategory) {
        setVisibleMessages(MessageRows(m_messages));
    } else {
        QList<qsizetype> shown;
        shown.reserve(m_messages.size());
        const QSet<QString> mine = m_filters.isEmpty() ? QSet<QString>() : myAddresses();
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            const MessageItem &row = m_messages.at(i);
            if (!m_filters.isEmpty() && !m_filters.matches(row.email, mine, *m_clock))
                continue;
            if (byCategory && row.category != m_category
                && !(m_category == MailCategory::primary && row.isTimeSensitive))
                continue;
            shown.append(i);
        }
        setVisibleMessages(MessageRows(m_messages, std::move(shown)));
    }
    QList<Section> sections;
    if (groupsListByDate())
        sections = DateGrouping::sections<MessageItem>(m_visibleMessages, m_clock->now(), m_clock->timeZone(),
            [](const MessageItem &row) { return row.email.date(); });
    setVisibleSections(sections);
    m_isRefreshingVisible = false;
}

bool MailModel::classify(QList<MessageItem> &rows) const
{
    const auto unclassified
        = std::find_if(rows.cbegin(), rows.cend(), [](const MessageItem &row) { return !row.category; });
    if (unclassified == rows.cend())
        return false;
    const MailClassifier::Overrides &overrides = m_preferences->senderCategories();
    // Rows are reached by position from the first without a category: the list is written to (and
    // copied, while another holder shares it) only when some row needs its category.
    for (qsizetype i = unclassified - rows.cbegin(); i < rows.size(); ++i) {
        if (rows.at(i).category)
            continue;
        MessageItem &row = rows[i];
        const MailClassifier::Classification result = MailClassifier::classify(row.email, overrides);
        row.category = result.category;
        row.isTimeSensitive = result.isTimeSensitive;
    }
    return true;
}

void MailModel::classifyIfNeeded()
{
    // The loaded list is classified where it is; rows shown are picked from it afterwards.
    if (!classify(m_messages))
        return;
    m_messageRows.reset();
    emit changed(Property::messages);
}

void MailModel::refreshCategoryCounts()
{
    if (!showsCategoryBar()) {
        setCategoryUnread({});
        return;
    }
    QMap<MailCategory, qint64> counts;
    for (const MessageItem &row : std::as_const(m_messages)) {
        if (!row.email.isUnread())
            continue;
        ++counts[MailCategory::all];
        if (row.category)
            ++counts[*row.category];
        if (row.isTimeSensitive && row.category != MailCategory::primary)
            ++counts[MailCategory::primary];
    }
    setCategoryUnread(counts);
}

bool MailModel::isCollapsed(DateGroup group) const
{
    return m_preferences->collapsedDateGroups().contains(group);
}

void MailModel::toggleCollapsed(DateGroup group)
{
    QSet<DateGroup> groups = m_preferences->collapsedDateGroups();
    if (!groups.remove(group))
        groups.insert(group);
    m_preferences->setCollapsedDateGroups(groups);
}

MailCategory MailModel::categoryOf(const Email &email) const
{
    return MailClassifier::category(email, m_preferences->senderCategories());
}

void MailModel::categorizeSender(const MessageItem &item, MailCategory category)
{
    const std::optional<EmailAddress> sender = item.email.primaryFrom();
    if (sender)
        categorizeSender(sender->email, category);
}

void MailModel::categorizeSender(const QString &address, MailCategory category)
{
    m_preferences->categorize(address, category);
    invalidateCategories();
}

void MailModel::invalidateCategories()
{
    QList<MessageItem> rows = m_messages;
    for (MessageItem &row : rows)
        row.category.reset();
    setMessages(std::move(rows));
}

MailModel::CategoryReport MailModel::categoryReport() const
{
    const MailClassifier::Overrides &overrides = m_preferences->senderCategories();
    const QDateTime cutoff = m_clock->now().addDays(-7);
    CategoryReport report;
    QMap<MailCategory, QSet<QString>> senders;
    for (const MessageItem &row : m_messages) {
        if (row.email.date() < cutoff)
            continue;
        ++report.total;
        const MailCategory category = MailClassifier::category(row.email, overrides);
        ++report.counts[category];
        const std::optional<EmailAddress> sender = row.email.primaryFrom();
        if (!sender)
            continue;
        senders[category].insert(sender->email.toLower());
        QStringList &examples = report.examples[category];
        const QString name = sender->displayName();
        if (!examples.contains(name) && examples.size() <= 2)
            examples.append(name);
    }
    for (auto it = senders.cbegin(); it != senders.cend(); ++it)
        report.senderCounts.insert(it.key(), it.value().size());
    return report;
}

// --- Searching while typing --------------------------------------------------------------------

QList<SearchSuggestion> MailModel::searchSuggestions() const
{
    QList<EmailAddress> senders;
    QSet<QString> seen;
    const auto add = [&](const std::optional<QList<EmailAddress>> &addresses) {
        if (!addresses)
            return;
        for (const EmailAddress &address : *addresses)
            if (!seen.contains(address.email.toLower())) {
                seen.insert(address.email.toLower());
                senders.append(address);
            }
    };
    for (const MessageItem &row : m_messages) {
        add(row.email.from);
        add(row.email.to);
    }
    return SearchQuery::suggestions(m_searchText, senders);
}

namespace {

QCoro::Task<> delayedSearch(QPointer<MailModel> model, Clock *clock, std::stop_token token)
{
    try {
        co_await clock->sleep(MailModel::searchDelay, token);
    } catch (...) {
        co_return;
    }
    if (model && !token.stop_requested())
        model->reloadList();
}

} // namespace

void MailModel::scheduleSearch()
{
    const std::stop_token token = renew(m_searchTask);
    if (!m_isSearchingCache)
        searchCache();
    delayedSearch(QPointer<MailModel>(this), m_clock, token);
}

QCoro::Task<> MailModel::searchCache()
{
    // One read of the cache at a time: keys typed while it runs ask once more, for the latest text,
    // instead of queueing a read (and a match over its rows) per key.
    QPointer<MailModel> self(this);
    m_isSearchingCache = true;
    while (isMailboxSelection(m_selection)) {
        const std::optional<SidebarSelection> selection = m_selection;
        const MailboxRef ref = *selection->mailboxRef();
        const AccountPointer owner = account(ref.accountId);
        if (!owner)
            break;
        const QString text = m_searchText.trimmed();
        QList<MessageItem> matches = co_await cachedMatches(owner, ref.mailboxId, text);
        if (!self)
            co_return;
        if (m_selection != selection || m_searchText.trimmed() != text)
            continue; // the answer is stale: ask again for what is shown now
        // Clearing the field over an empty cache leaves the list until the reload answers.
        if (!matches.isEmpty() || !text.isEmpty())
            setMessages(std::move(matches));
        break;
    }
    m_isSearchingCache = false;
}

} // namespace ostrel
