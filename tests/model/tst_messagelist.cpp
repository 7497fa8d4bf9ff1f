// The message list of the model over a back end in memory and a real cache in a temporary folder:
// loading from the cache and the server, paging, reconciling and merging, the visible rows, preview
// refinement, opening and reading messages, and searching while typing.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "core/Keyword.h"
#include "jmap/JMAPError.h"
#include "model/MessageListMerge.h"
#include "search/SearchQuery.h"
#include "store/Database.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());

Email message(const QString &id, int minutesAgo, const QString &mailbox = QStringLiteral("inbox"),
    const QString &subject = QStringLiteral("Hello"), bool seen = false)
{
    Email email(id);
    if (minutesAgo >= 0)
        email.receivedAt = now.addSecs(-60 * minutesAgo);
    email.mailboxIds = JMAPSet { { mailbox, true } };
    email.subject = subject;
    email.from = QList<EmailAddress> { EmailAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org")) };
    email.to = QList<EmailAddress> { EmailAddress(std::nullopt, QStringLiteral("me@example.org")) };
    if (seen)
        email.keywords = JMAPSet { { Keyword::seen, true } };
    return email;
}

Email withBody(Email email, const QString &text)
{
    EmailBodyPart part;
    part.partId = QStringLiteral("1");
    part.type = QStringLiteral("text/plain");
    email.textBody = QList<EmailBodyPart> { part };
    EmailBodyValue value;
    value.value = text;
    email.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), value } };
    return email;
}

template <typename Rows> QStringList idsOf(const Rows &rows)
{
    QStringList ids;
    for (const MessageItem &row : rows)
        ids << row.email.id;
    return ids;
}

// A server in memory for the list: queries answer pages of `server` (newest first), counted and
// optionally held at a gate; bodies, parts and raw messages come from maps.
class ListBackend final : public MemoryBackend {
public:
    struct Query {
        std::optional<MailFilter> filter;
        qint64 position;
        qint64 limit;
        bool collapse;
    };
    QList<Email> server;
    // Pages of a mailbox other than the one `server` stands for, when a query names it.
    QHash<QString, QList<Email>> otherMailboxes;
    std::optional<qint64> total;
    bool useTotal = false;
    // What the server judges gone beyond its page (as an IMAP server's full answer does); none: no judgement.
    std::optional<QSet<QString>> goneOnServer;
    std::exception_ptr queryFailure;
    QList<Query> queries;
    Gate queryGate;
    QHash<QString, Email> bodyEmails;
    QList<QStringList> bodyBatches;
    Gate bodyGate;
    QHash<QString, QByteArray> parts;
    QStringList downloads;
    QByteArray raw;
    QList<std::pair<QStringList, Patch>> keywordCalls;

    QCoro::Task<QueryPage> query(
        std::optional<MailFilter> filter, qint64 position, qint64 limit, bool collapse, std::stop_token token) override
    {
        queries.append({ filter, position, limit, collapse });
        co_await queryGate.pass();
        if (token.stop_requested())
            throw CancellationError();
        if (queryFailure)
            std::rethrow_exception(queryFailure);
        QList<Email> listed = server;
        if (filter && filter->kind() == MailFilter::Kind::inMailbox && otherMailboxes.contains(filter->textValue()))
            listed = otherMailboxes.value(filter->textValue());
        QueryPage page;
        page.total = useTotal ? total : std::optional<qint64>(listed.size());
        page.emails = listed.mid(position, limit);
        if (goneOnServer)
            page.isGone = [gone = *goneOnServer](const QString &id) { return gone.contains(id); };
        co_return page;
    }
    QCoro::Task<QList<Email>> bodies(QStringList ids, qint64, std::stop_token) override
    {
        bodyBatches.append(ids);
        co_await bodyGate.pass();
        QList<Email> found;
        for (const QString &id : ids)
            if (bodyEmails.contains(id))
                found.append(bodyEmails.value(id));
        co_return found;
    }
    QCoro::Task<QByteArray> download(EmailBodyPart part, std::stop_token) override
    {
        downloads.append(part.blobId.value_or(QString()));
        if (!parts.contains(part.blobId.value_or(QString())))
            throw JMAPError::http(404, QStringLiteral("no such blob"));
        co_return parts.value(*part.blobId);
    }
    QCoro::Task<QByteArray> rawMessage(QString, std::stop_token) override { co_return QByteArray(raw); }
    QCoro::Task<> setKeywords(QStringList ids, Patch patch, std::stop_token) override
    {
        keywordCalls.append({ ids, patch });
        co_return;
    }
};

// One started model with one account (Inbox and Archive) over a ListBackend.
struct ListFixture {
    ModelFixture fixture;
    AccountCredentials credentials = jmapCredentials(QStringLiteral("me@example.org"));
    std::shared_ptr<ListBackend> backend = std::make_shared<ListBackend>();
    MailModel *model = nullptr;

    explicit ListFixture(const QList<Email> &server = {})
    {
        fixture.clock.setNow(now);
        fixture.saveAccounts({ credentials });
        backend->serverMailboxes = { mailbox(QStringLiteral("inbox"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
            mailbox(QStringLiteral("arch"), QStringLiteral("Archive"), QStringLiteral("archive")) };
        backend->server = server;
        fixture.backends[credentials.id] = backend;
        model = &fixture.make();
        run(model->start());
        settle();
    }
    MailModel::AccountPointer account() const { return model->accounts().first(); }
    QString accountText() const { return uuidText(credentials.id); }
    void settle() { QVERIFY(settleList(*model)); }
    void cache(const QList<Email> &emails) { run(model->store()->save(emails, accountText())); }
    void select(const QString &mailboxId) { model->setSelection(SidebarSelection::mailbox(account()->ref(mailboxId))); }
    QList<Email> cached(const QString &mailboxId) { return run(model->store()->rows(accountText(), mailboxId, 1000)); }
};

QList<Email> numbered(
    int count, const QString &prefix = QStringLiteral("m"), const QString &mailbox = QStringLiteral("inbox"))
{
    QList<Email> emails;
    for (int i = 0; i < count; ++i)
        emails << message(prefix + QString::number(i), i + 1, mailbox);
    return emails;
}

} // namespace

class MessageListTest : public QObject {
    Q_OBJECT
private slots:
    // --- the list arithmetic ---------------------------------------------------------------------

    void goneRows_data()
    {
        QTest::addColumn<QList<Email>>("page");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<QStringList>("judgedGone"); // what the back end says is gone; empty: no judgement
        QTest::addColumn<QStringList>("gone");
        // The list: a (10 min ago), b (20, exactly the page's oldest), c (21, older), x (in the archive),
        // o (another account, same mailbox id), n (no mailbox ids), p1 (on the page).
        const QList<Email> page { message(QStringLiteral("p1"), 5), message(QStringLiteral("p2"), 20) };
        QTest::newRow("missing after the oldest date")
            << page << std::optional<qint64>(100) << QStringList() << QStringList { "a" };
        QTest::newRow("a page holding the whole mailbox")
            << page << std::optional<qint64>(2) << QStringList() << QStringList { "a", "b", "c" };
        QList<Email> undated { Email(QStringLiteral("u")) };
        undated[0].mailboxIds = JMAPSet { { QStringLiteral("inbox"), true } };
        QTest::newRow("undated page reaches the distant past")
            << undated << std::optional<qint64>() << QStringList() << QStringList { "a", "b", "c", "p1" };
        QTest::newRow("empty page, total 0")
            << QList<Email>() << std::optional<qint64>(0) << QStringList() << QStringList { "a", "b", "c", "p1" };
        QTest::newRow("empty page, total 5")
            << QList<Email>() << std::optional<qint64>(5) << QStringList() << QStringList();
        QTest::newRow("empty page, no total")
            << QList<Email>() << std::optional<qint64>() << QStringList() << QStringList();
        // The back end's judgement replaces the dates: rows of another mailbox or account stay all the
        // same, and so does a row on the page.
        QTest::newRow("judged by the back end")
            << page << std::optional<qint64>(100) << QStringList { "c", "x", "o", "p1" } << QStringList { "c" };
    }
    void goneRows()
    {
        QFETCH(QList<Email>, page);
        QFETCH(std::optional<qint64>, total);
        QFETCH(QStringList, judgedGone);
        QFETCH(QStringList, gone);
        const QUuid mine = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        Email c = message(QStringLiteral("c"), 20);
        c.receivedAt = c.receivedAt->addSecs(-1); // one second older than the page's oldest
        Email none = message(QStringLiteral("n"), 10);
        none.mailboxIds.reset();
        const QList<MessageItem> list { MessageItem(mine, message(QStringLiteral("a"), 10)),
            MessageItem(mine, message(QStringLiteral("b"), 20)), MessageItem(mine, c),
            MessageItem(mine, message(QStringLiteral("x"), 10, QStringLiteral("arch"))),
            MessageItem(other, message(QStringLiteral("o"), 10)), MessageItem(mine, none),
            MessageItem(mine, message(QStringLiteral("p1"), 5)) };
        std::function<bool(const QString &)> isGone;
        if (!judgedGone.isEmpty())
            isGone = [judgedGone](const QString &id) { return judgedGone.contains(id); };
        QStringList got = idsOf(MessageListMerge::goneRows(list, page, total, mine, QStringLiteral("inbox"), isGone));
        got.sort();
        QCOMPARE(got, gone);
    }

    void mergeKeepsWhatTheListKnows()
    {
        const QUuid id = QUuid::createUuid();
        Email a = message(QStringLiteral("a"), 10);
        a.refinedPreview = QStringLiteral("refined a");
        Email b = message(QStringLiteral("b"), 20);
        const QList<MessageItem> list { MessageItem(id, a, MailCategory::promotions, true), MessageItem(id, b) };
        QVERIFY(!MessageListMerge::merge(list, {}));

        // Known rows whose dates changed keep the list's order; categories, marks and previews stay.
        Email a2 = message(QStringLiteral("a"), 30, QStringLiteral("inbox"), QStringLiteral("new subject"));
        Email b2 = message(QStringLiteral("b"), 1);
        b2.refinedPreview = QStringLiteral("own preview");
        QList<MessageItem> merged = *MessageListMerge::merge(list, { MessageItem(id, a2), MessageItem(id, b2) });
        QCOMPARE(idsOf(merged), (QStringList { "a", "b" }));
        QCOMPARE(merged[0].category, std::optional<MailCategory>(MailCategory::promotions));
        QVERIFY(merged[0].isTimeSensitive);
        QCOMPARE(merged[0].email.subject, std::optional<QString>(QStringLiteral("new subject")));
        QCOMPARE(merged[0].email.refinedPreview, std::optional<QString>(QStringLiteral("refined a")));
        QCOMPARE(merged[1].email.refinedPreview, std::optional<QString>(QStringLiteral("own preview")));

        // One new row re-sorts the whole list; undated rows sink, keeping their order.
        merged = *MessageListMerge::merge(merged,
            { MessageItem(id, message(QStringLiteral("c"), 15)), MessageItem(id, message(QStringLiteral("d"), -1)) });
        QCOMPARE(idsOf(merged), (QStringList { "b", "c", "a", "d" }));

        QList<MessageItem> carried
            = MessageListMerge::carrying({ MessageItem(id, message(QStringLiteral("a"), 1)), MessageItem(id, b2) },
                { { QStringLiteral("a"), QStringLiteral("from map") },
                    { QStringLiteral("b"), QStringLiteral("ignored") } });
        QCOMPARE(carried[0].email.refinedPreview, std::optional<QString>(QStringLiteral("from map")));
        QCOMPARE(carried[1].email.refinedPreview, std::optional<QString>(QStringLiteral("own preview")));
    }

    // Messages of one second in the one order of the list: ids of one account longer first, then
    // greater by code point (IMAP UIDs by number, Cyrus's JMAP ids from the greatest down); accounts
    // in their order. Each row: account, email id, seconds before now.
    void messagesOfOneSecond_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expected");
        const QString box = QStringLiteral("INBOX\u0001");
        QTest::newRow("IMAP UIDs by number")
            << QStringList { "A " + box + "9 0", "A " + box + "10 0", "A " + box + "2 0", "A " + box + "100 0" }
            << QStringList { box + "100", box + "10", box + "9", box + "2" };
        QTest::newRow("a later second first")
            << QStringList { "A " + box + "10 1", "A " + box + "9 0" } << QStringList { box + "9", box + "10" };
        QTest::newRow("Cyrus ids") << QStringList { "A Ma1 0", "A M9f 0", "A Mb0 0" }
                                   << QStringList { "Mb0", "Ma1", "M9f" };
        // As SQLite counts and compares: U+1F600 is one character, and above U+FFFD.
        QTest::newRow("code points") << QStringList { "A xy 0", "A x\U0001F600 0", "A xyz 0", "A x\uFFFD 0" }
                                     << QStringList { "xyz", "x\U0001F600", "x\uFFFD", "xy" };
        QTest::newRow("accounts in their order")
            << QStringList { "A a2 0", "B b1 0", "C c1 0", "A a1 0" } << QStringList { "b1", "a2", "a1", "c1" };
    }
    void messagesOfOneSecond()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expected);
        // B is listed before A; C is not listed and comes after both.
        const QHash<QString, QUuid> accounts { { "A", QUuid::createUuid() }, { "B", QUuid::createUuid() },
            { "C", QUuid::createUuid() } };
        QList<MessageItem> items;
        for (const QString &row : rows) {
            const QStringList parts = row.split(u' ');
            Email email(parts[1]);
            email.receivedAt = now.addSecs(-parts[2].toInt());
            items << MessageItem(accounts[parts[0]], email);
        }
        const QList<QUuid> order { accounts["B"], accounts["A"] };
        QList<MessageItem> sorted = items;
        MessageListMerge::sortNewestFirst(sorted, order);
        QCOMPARE(idsOf(sorted), expected);
        // Whatever order they come in: the same list.
        std::reverse(items.begin(), items.end());
        MessageListMerge::sortNewestFirst(items, order);
        QCOMPARE(idsOf(items), expected);
        // A merge puts new rows of that second in their places among the rows shown.
        const QList<MessageItem> shown = sorted.mid(0, 1) + sorted.mid(2);
        QCOMPARE(idsOf(*MessageListMerge::merge(shown, { sorted[1] }, order)), expected);
    }

    // The cache's list queries order the messages of one second as the list does, so rows read again
    // from the cache keep the places a server page gave them.
    void cacheAndListAgreeOnOneSecond()
    {
        ListFixture list;
        QList<Email> emails;
        for (const QString &id :
            { QStringLiteral("INBOX\u00019"), QStringLiteral("INBOX\u000110"), QStringLiteral("INBOX\u00012"),
                QStringLiteral("Ma1"), QStringLiteral("Mb0"), QStringLiteral("x\U0001F600"), QStringLiteral("x\uFFFD"),
                QStringLiteral("xy"), QStringLiteral("xyz") })
            emails << message(id, 3);
        emails << message(QStringLiteral("older"), 4) << message(QStringLiteral("undated"), -1);
        list.cache(emails);
        QList<MessageItem> expected;
        for (const Email &email : emails)
            expected << MessageItem(list.credentials.id, email);
        MessageListMerge::sortNewestFirst(expected);
        const auto ids = [](const QList<Email> &found) {
            QStringList result;
            for (const Email &email : found)
                result << email.id;
            return result;
        };
        QCOMPARE(ids(list.cached(QStringLiteral("inbox"))), idsOf(expected));
        MailStore &store = *list.model->store();
        QCOMPARE(ids(run(store.emailsInMailbox(list.accountText(), QStringLiteral("inbox"), 100, 0))), idsOf(expected));
        QCOMPARE(ids(run(store.emails(list.accountText(), 100))), idsOf(expected));
        QCOMPARE(
            ids(run(store.searchEmails(list.accountText(), QStringLiteral("Hello"), QStringLiteral("inbox"), 100))),
            idsOf(expected));
        QCOMPARE(ids(run(store.searchEmails(list.accountText(), QStringLiteral("Hello"), std::nullopt, 100))),
            idsOf(expected));
    }

    // A server that gives the messages of one second in another order (oldest UID first): the list
    // shows them in its own order, and neither a reload (the cache, then the page merged) nor a page
    // with one more message of that second moves a row already shown.
    void rowsOfOneSecondKeepTheirPlaces()
    {
        QList<Email> server;
        for (int uid = 1; uid <= 12; ++uid)
            server << message(QStringLiteral("INBOX\u0001") + QString::number(uid), 3);
        ListFixture list(server);
        QStringList shown;
        for (int uid = 12; uid >= 1; --uid)
            shown << QStringLiteral("INBOX\u0001") + QString::number(uid);
        QCOMPARE(idsOf(list.model->messages()), shown);
        list.model->reloadList();
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), shown);

        list.backend->server.append(message(QStringLiteral("INBOX\u000113"), 3));
        list.model->reloadList();
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), QStringList { QStringLiteral("INBOX\u000113") } + shown);
        list.model->reloadList();
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), QStringList { QStringLiteral("INBOX\u000113") } + shown);
    }

    // --- loading and paging ----------------------------------------------------------------------

    void totalInMailbox_data()
    {
        QTest::addColumn<std::optional<qint64>>("serverTotal");
        QTest::addColumn<int>("cachedRows");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("server total above the cached rows") << std::optional<qint64>(500) << 60 << qint64(500);
        QTest::newRow("server total below the cached rows") << std::optional<qint64>(10) << 25 << qint64(25);
        QTest::newRow("no server total") << std::optional<qint64>() << 25 << qint64(25);
    }
    void totalInMailbox()
    {
        QFETCH(std::optional<qint64>, serverTotal);
        QFETCH(int, cachedRows);
        QFETCH(qint64, expected);
        ListFixture list;
        list.cache(numbered(cachedRows));
        list.backend->server = numbered(std::min(cachedRows, 10));
        list.backend->useTotal = true;
        list.backend->total = serverTotal;
        list.model->reloadList();
        list.settle();
        QCOMPARE(list.model->totalInMailbox(), std::optional<qint64>(expected));
    }

    void pagingAsksForTheNextPageOnce()
    {
        ListFixture list(numbered(130));
        // A loaded CI machine can leave the first page's load unflagged for longer than settling waits.
        QTRY_COMPARE(list.model->messages().size(), 60);
        list.settle();
        QCOMPARE(list.model->totalInMailbox(), std::optional<qint64>(130));
        const qsizetype asked = list.backend->queries.size();
        const MessageRows &shown = list.model->visibleMessages();

        list.model->loadMoreIfNeeded(shown[shown.size() - 9]); // not among the last eight
        QCOMPARE(list.backend->queries.size(), asked);

        list.backend->queryGate.isOpen = false;
        list.model->loadMoreIfNeeded(shown[shown.size() - 6]);
        QVERIFY(list.model->isLoadingList());
        list.model->loadMoreIfNeeded(list.model->visibleMessages().last()); // while loading: nothing
        QCOMPARE(list.backend->queries.size(), asked + 1);
        QCOMPARE(list.backend->queries.last().position, qint64(60));
        QCOMPARE(list.backend->queries.last().limit, qint64(60));
        list.backend->queryGate.open();
        list.settle();
        // The next page's rows arrive after the gate opens; a loaded machine can still be merging them.
        QTRY_COMPARE_WITH_TIMEOUT(list.model->messages().size(), 120, 30000);

        list.model->loadMoreIfNeeded(list.model->visibleMessages().last());
        list.settle();
        QCOMPARE(list.backend->queries.last().position, qint64(120));
        QTRY_COMPARE_WITH_TIMEOUT(list.model->messages().size(), 130, 30000);
        const qsizetype done = list.backend->queries.size();
        list.model->loadMoreIfNeeded(list.model->visibleMessages().last()); // all loaded
        QCOMPARE(list.backend->queries.size(), done);
    }

    void aReloadWhileAPageLoadsStartsNoSecondPage()
    {
        ListFixture list(numbered(130));
        QTRY_COMPARE(list.model->messages().size(), 60);
        list.settle();
        list.backend->queryGate.isOpen = false;
        list.model->loadMoreIfNeeded(list.model->visibleMessages().last());
        const qsizetype asked = list.backend->queries.size();
        // The reload shows the cached rows at once and with them stops flagging the list as loading.
        list.model->reloadList();
        QTRY_COMPARE(list.backend->queries.size(), asked + 1);
        QTRY_VERIFY(!list.model->isLoadingList());
        list.model->loadMoreIfNeeded(list.model->visibleMessages().last());
        QCOMPARE(list.backend->queries.size(), asked + 1);
        list.backend->queryGate.open();
        list.settle();
        QTRY_COMPARE_WITH_TIMEOUT(list.model->messages().size(), 120, 30000);
    }

    void cachedRowsShowBeforeTheServerAnswers()
    {
        ListFixture list;
        list.cache({ message(QStringLiteral("c1"), 5), message(QStringLiteral("c2"), 50) });
        list.backend->server = { message(QStringLiteral("s1"), 1), message(QStringLiteral("c1"), 5) };
        list.backend->useTotal = true;
        list.backend->total = 100; // more than this page
        list.backend->queryGate.isOpen = false;
        list.model->reloadList();
        QVERIFY(ModelFixture::waitFor([&] { return list.model->messages().size() == 2; }));
        QCOMPARE(idsOf(list.model->messages()), (QStringList { "c1", "c2" }));
        QVERIFY(!list.model->isLoadingList()); // the cache showed rows
        list.backend->queryGate.open();
        // c2 is older than the page's oldest row, so it stays.
        QVERIFY(ModelFixture::waitFor([&] {
            return idsOf(list.model->messages()) == QStringList { "s1", "c1", "c2" };
        }));
    }

    void reconcileDropsRowsGoneFromTheServer()
    {
        ListFixture list;
        list.cache({ message(QStringLiteral("a"), 5), message(QStringLiteral("gone"), 10),
            message(QStringLiteral("old"), 500) });
        list.backend->server = { message(QStringLiteral("a"), 5), message(QStringLiteral("b"), 100) };
        list.backend->useTotal = true;
        list.backend->total = 100; // more than this page: "old" may stand on a later one
        list.model->reloadList();
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), (QStringList { "a", "b", "old" }));
        QStringList cached = idsOf(list.model->messages());
        QVERIFY(!idsOf([&] {
            QList<MessageItem> rows;
            for (const Email &e : list.cached(QStringLiteral("inbox")))
                rows << MessageItem(QUuid(), e);
            return rows;
        }())
                     .contains(QStringLiteral("gone")));
        QVERIFY(list.fixture.logLines().contains(
            QStringLiteral("[sync] me@example.org: 1 row(s) gone from the server, dropped")));
    }

    // Where the server orders pages otherwise than by date (an IMAP mailbox whose UIDs run against
    // arrival), the page's dates say nothing of what else the server holds: the back end's judgement
    // decides, and a newer cached row that is merely on a later page stays, with its cached body.
    void reconcileTakesTheBackEndsJudgement()
    {
        ListFixture list;
        Email later = withBody(message(QStringLiteral("later"), 1), QStringLiteral("kept for offline reading"));
        list.cache({ later, message(QStringLiteral("gone"), 2), message(QStringLiteral("p"), 50) });
        run(list.model->store()->saveBody(later, list.accountText()));
        list.backend->server = { message(QStringLiteral("p"), 50) };
        list.backend->useTotal = true;
        list.backend->total = 120;
        list.backend->goneOnServer = QSet<QString> { QStringLiteral("gone") };
        list.model->reloadList();
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), (QStringList { "later", "p" }));
        QCOMPARE(list.cached(QStringLiteral("inbox")).size(), 2);
        QVERIFY(run(list.model->store()->body(list.accountText(), QStringLiteral("later"))));
        QVERIFY(list.fixture.logLines().contains(
            QStringLiteral("[sync] me@example.org: 1 row(s) gone from the server, dropped")));
    }

    // With "search everywhere", an all-inboxes search reads each account's cache once, across its
    // mailboxes: every match shows once, whatever the number of accounts.
    void searchEverywhereShowsEachMatchOnce()
    {
        ModelFixture fixture;
        fixture.clock.setNow(now);
        const AccountCredentials first = jmapCredentials(QStringLiteral("a@example.org"));
        const AccountCredentials second = jmapCredentials(QStringLiteral("b@example.org"));
        fixture.saveAccounts({ first, second });
        QList<std::shared_ptr<ListBackend>> backends;
        for (const AccountCredentials &credentials : { first, second }) {
            auto backend = std::make_shared<ListBackend>();
            backends << backend;
            backend->serverMailboxes
                = { mailbox(QStringLiteral("inbox"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
                      mailbox(QStringLiteral("arch"), QStringLiteral("Archive"), QStringLiteral("archive")) };
            backend->queryGate.isOpen = false; // the servers' answers would replace the cached matches
            fixture.backends[credentials.id] = backend;
        }
        fixture.preferences.setSearchesEverywhere(true);
        MailModel &model = fixture.make();
        run(model.start());
        const auto invoice = [](const QString &id, const QString &mailbox) {
            return message(id, 5, mailbox, QStringLiteral("invoice ") + id);
        };
        run(model.store()->save({ invoice(QStringLiteral("a1"), QStringLiteral("inbox")),
                                    invoice(QStringLiteral("a2"), QStringLiteral("arch")) },
            uuidText(first.id)));
        run(model.store()->save({ invoice(QStringLiteral("b1"), QStringLiteral("inbox")) }, uuidText(second.id)));
        model.setSelection(SidebarSelection::allMailboxes());
        model.setSearchText(QStringLiteral("invoice"));
        model.reloadList();
        QVERIFY(ModelFixture::waitFor([&] { return !model.messages().isEmpty(); }));
        QStringList ids = idsOf(model.messages());
        ids.sort();
        QCOMPARE(ids, (QStringList { "a1", "a2", "b1" }));
        for (const MessageItem &row : model.messages())
            QCOMPARE(row.accountId, row.email.id.startsWith('a') ? first.id : second.id);
        for (const auto &backend : backends)
            backend->queryGate.open();
        QVERIFY(settleList(model));
    }

    void filteredOrCollapsedPagesDropNothing_data()
    {
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<bool>("threads");
        QTest::newRow("quick filter") << true << false;
        QTest::newRow("collapsed threads") << false << true;
    }
    void filteredOrCollapsedPagesDropNothing()
    {
        QFETCH(bool, flagged);
        QFETCH(bool, threads);
        ListFixture list;
        Email kept = message(QStringLiteral("unflagged"), 10);
        Email flaggedOne = message(QStringLiteral("f"), 5);
        flaggedOne.keywords = JMAPSet { { Keyword::flagged, true } };
        if (threads)
            list.cache({ flaggedOne, kept });
        else
            list.cache({ flaggedOne, kept, message(QStringLiteral("unflagged2"), 3) });
        list.backend->server = { flaggedOne };
        list.model->setGroupByThread(threads);
        if (flagged)
            list.model->setFilters(MessageFilters::flagged);
        else
            list.model->reloadList();
        list.settle();
        QCOMPARE(list.backend->queries.last().collapse, threads);
        QCOMPARE(list.cached(QStringLiteral("inbox")).size(), threads ? 2 : 3);
    }

    void searchShowsCachedMatchesAndServerOnlyRows()
    {
        ListFixture list;
        list.cache({ message(QStringLiteral("c1"), 5, QStringLiteral("inbox"), QStringLiteral("invoice march")),
            message(QStringLiteral("c2"), 6, QStringLiteral("inbox"), QStringLiteral("lunch")) });
        list.backend->server
            = { message(QStringLiteral("s1"), 1, QStringLiteral("inbox"), QStringLiteral("invoice april")),
                  message(QStringLiteral("c1"), 5, QStringLiteral("inbox"), QStringLiteral("invoice march")),
                  message(QStringLiteral("s2"), 9, QStringLiteral("inbox"), QStringLiteral("old invoice")) };
        list.model->setGroupByThread(true);
        list.model->setSearchText(QStringLiteral("  invoice \n"));
        list.model->reloadList();
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), (QStringList { "s1", "c1", "s2" }));
        QCOMPARE(list.model->totalInMailbox(), std::nullopt);
        QVERIFY(!list.backend->queries.last().collapse); // searches never collapse threads
    }

    // The cached side of a search finds what matching every decoded message of the newest 2,000 finds,
    // in the same order, matches far below the first page included, whatever the stored text holds:
    // letters outside ASCII, escaped characters, letters whose lower case is ASCII, addresses and
    // bodies that only the decoded message shows, and messages stored with their bodies.
    void cachedSearchFindsWhatEveryDecodedMessageMatches_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        QTest::newRow("word") << QStringLiteral("invoice") << true;
        QTest::newRow("capitals") << QStringLiteral("INVOICE 14") << true;
        QTest::newRow("two words far apart") << QStringLiteral("hello ann@example") << true;
        QTest::newRow("accented") << QStringLiteral("café") << true;
        QTest::newRow("accented capital") << QStringLiteral("übersicht") << true;
        QTest::newRow("Kelvin sign") << QStringLiteral("5 k") << true;
        QTest::newRow("dotted capital I") << QStringLiteral("i̇stanbul") << true;
        QTest::newRow("i of a dotted capital I") << QStringLiteral("office i") << true;
        QTest::newRow("quotes") << QStringLiteral("say \"hi\"") << true;
        QTest::newRow("slash") << QStringLiteral("a/b") << true;
        QTest::newRow("backslash") << QStringLiteral("c\\d") << true;
        QTest::newRow("tab") << QStringLiteral("tab\there") << true; // stored escaped
        QTest::newRow("cc only") << QStringLiteral("carol@cc") << true;
        QTest::newRow("sender only") << QStringLiteral("from:assistant") << true;
        QTest::newRow("name and address") << QStringLiteral("from:\"Ann ann@\"") << true;
        QTest::newRow("body") << QStringLiteral("body:hidden") << true;
        QTest::newRow("preview only") << QStringLiteral("preview-only") << true;
        QTest::newRow("flag operator") << QStringLiteral("is:unread") << true;
        QTest::newRow("operator and word") << QStringLiteral("subject:invoice is:read") << true;
        QTest::newRow("unknown key") << QStringLiteral("x:y") << false;
        QTest::newRow("nowhere") << QStringLiteral("zebra") << false;
    }
    void cachedSearchFindsWhatEveryDecodedMessageMatches()
    {
        QFETCH(QString, typed);
        QFETCH(bool, found);
        ListFixture list;
        QList<Email> emails;
        for (int i = 0; i < 150; ++i)
            emails << message(QStringLiteral("m%1").arg(i), i + 1, QStringLiteral("inbox"),
                i % 7 == 0 ? QStringLiteral("Invoice %1").arg(i) : QStringLiteral("Hello %1").arg(i), i % 2);
        emails[70].subject = QStringLiteral("Café Übersicht");
        emails[80].subject = QStringLiteral("Freezer at 5 \u212A");
        emails[90].from = QList<EmailAddress> { EmailAddress(
            QStringLiteral("İSTANBUL office"), QStringLiteral("ist@example.org")) };
        emails[100].subject = QStringLiteral("They say \"hi\" from a/b and c\\d");
        emails[110].cc
            = QList<EmailAddress> { EmailAddress(QStringLiteral("Carol"), QStringLiteral("carol@cc.example")) };
        emails[120].sender
            = QList<EmailAddress> { EmailAddress(QStringLiteral("Assistant"), QStringLiteral("pa@example.org")) };
        emails[125] = withBody(emails[125], QStringLiteral("some hidden words"));
        emails[130].preview = QStringLiteral("a preview-only text");
        emails[140].subject = QStringLiteral("tab\there");
        list.cache(emails);
        // A share of the messages is stored again with its body, as the offline download leaves them:
        // a body holding the typed words matches only where the search looks into bodies.
        QList<Email> bodied;
        for (int i = 3; i < 150; i += 4)
            bodied << withBody(emails[i],
                QStringLiteral("Invoice 14 hello ann@example café Übersicht office i İstanbul say \"hi\" a/b c\\d "
                               "tab\there carol@cc assistant preview-only x:y"));
        QCOMPARE(run(list.model->store()->saveBodies(bodied, list.accountText())), qint64(bodied.size()));

        const SearchQuery parsed = SearchQuery::parse(typed, QTimeZone::utc());
        QStringList expected;
        for (const Email &email :
            run(list.model->store()->emailsInMailbox(list.accountText(), QStringLiteral("inbox"), 2000, 0)))
            if (parsed.matches(email))
                expected << email.id;
        QCOMPARE(!expected.isEmpty(), found);
        const QList<MessageItem> matches
            = run(list.model->cachedMatches(list.account(), QStringLiteral("inbox"), typed));
        QCOMPARE(idsOf(matches), expected);

        // Typed into the list while the server is silent: the list shows those matches.
        list.backend->queryGate.isOpen = false;
        list.model->setSearchText(typed);
        list.model->scheduleSearch();
        if (found)
            QVERIFY(ModelFixture::waitFor([&] { return idsOf(list.model->visibleMessages()) == expected; }));
        list.backend->queryGate.open();
        list.settle();
    }

    // The selection outlives a search: the selected rows the search shows are the action's rows, in
    // the order shown, and clearing the search shows the others again.
    void selectionAfterASearch()
    {
        QList<Email> emails;
        for (int i = 0; i < 100; ++i)
            emails << message(QStringLiteral("m%1").arg(i), i + 1, QStringLiteral("inbox"),
                i % 7 == 0 ? QStringLiteral("Invoice %1").arg(i) : QStringLiteral("Hello %1").arg(i));
        ListFixture list(emails);
        list.cache(emails);
        list.model->reloadList();
        list.settle();
        QVERIFY(ModelFixture::waitFor([&] { return list.model->visibleMessages().size() == 100; }));
        const auto key = [&](int i) { return MessageItem(list.credentials.id, emails[i]).id(); };
        list.model->setSelectedMessageIds({ key(84), key(3), key(0), key(70) });
        QCOMPARE(list.model->selectionIds(), (QStringList { key(0), key(3), key(70), key(84) }));

        list.backend->queryGate.isOpen = false;
        list.model->setSearchText(QStringLiteral("invoice"));
        list.model->scheduleSearch();
        QVERIFY(ModelFixture::waitFor([&] { return list.model->visibleMessages().size() == 15; }));
        QCOMPARE(list.model->selectionIds(), (QStringList { key(0), key(70), key(84) }));
        QCOMPARE(list.model->actionIds(key(70)), (QStringList { key(0), key(70), key(84) }));
        list.backend->queryGate.open();
        list.settle();

        list.model->setSearchText(QString());
        list.model->reloadList();
        list.settle();
        QVERIFY(ModelFixture::waitFor([&] { return list.model->visibleMessages().size() == 100; }));
        QCOMPARE(list.model->selectionIds(), (QStringList { key(0), key(3), key(70), key(84) }));
    }

    void pageOfALeftSelectionIsDropped()
    {
        ListFixture list(numbered(130));
        list.cache(numbered(3, QStringLiteral("a"), QStringLiteral("arch")));
        // A further page of the inbox is on its way (page loads are not cancelled by a reload)...
        list.backend->queryGate.isOpen = false;
        const qsizetype asked = list.backend->queries.size();
        list.model->loadMoreIfNeeded(list.model->visibleMessages().last());
        QCOMPARE(list.backend->queries.size(), asked + 1);
        // ...when the user selects the archive.
        list.select(QStringLiteral("arch"));
        QVERIFY(ModelFixture::waitFor([&] { return list.model->messages().size() == 3; }));
        list.backend->otherMailboxes.insert(
            QStringLiteral("arch"), numbered(3, QStringLiteral("a"), QStringLiteral("arch")));
        list.backend->queryGate.open();
        // Both pages go on; the list's loading flag is one for both, so the archive's page is waited
        // for by what it sets.
        QVERIFY(ModelFixture::waitFor([&] { return list.model->totalInMailbox() == std::optional<qint64>(3); }));
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), (QStringList { "a0", "a1", "a2" }));
        QCOMPARE(list.model->totalInMailbox(), std::optional<qint64>(3));
    }

    void aPageAskedBeforeAMoveDoesNotBringItsMessageBack()
    {
        ListFixture list(numbered(3));
        // A reload is on its way, answered as the server stood before the archive below...
        list.backend->queryGate.isOpen = false;
        const qsizetype asked = list.backend->queries.size();
        list.model->reloadList();
        QVERIFY(ModelFixture::waitFor([&] { return list.backend->queries.size() == asked + 1; }));
        const QString archived = list.model->messages().at(1).id();
        run(list.model->archive({ archived }));
        QCOMPARE(idsOf(list.model->messages()), (QStringList { "m0", "m2" }));
        list.backend->queryGate.open();
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), (QStringList { "m0", "m2" }));
        // ...while a page asked for afterwards shows what the server holds (this one never moves it).
        list.model->reloadList();
        list.settle();
        QCOMPARE(idsOf(list.model->messages()), (QStringList { "m0", "m1", "m2" }));
    }

    void failingServerTurnsTheAccountOffline()
    {
        ListFixture list(numbered(3));
        list.backend->queryFailure = std::make_exception_ptr(JMAPError::transport(QStringLiteral("down")));
        list.model->reloadList();
        list.settle();
        QCOMPARE(list.account()->status().label(), QStringLiteral("Offline"));
        QCOMPARE(list.model->messages().size(), 3); // the cached rows stay
        list.backend->queryFailure = nullptr;
        list.model->reloadList();
        list.settle();
        QVERIFY(list.account()->isConnected());
    }

    // --- the visible list ------------------------------------------------------------------------

    void categoriesCountWithoutQuickFilters()
    {
        ListFixture list;
        Email promo
            = message(QStringLiteral("promo"), 5, QStringLiteral("inbox"), QStringLiteral("50% off sale today only"));
        promo.listUnsubscribe = QStringLiteral("<mailto:u@shop.example>");
        promo.from = QList<EmailAddress> { EmailAddress(QStringLiteral("Shop"), QStringLiteral("deals@shop.example")) };
        Email flagged = message(QStringLiteral("flagged"), 6);
        flagged.keywords = JMAPSet { { Keyword::flagged, true } };
        list.backend->server = { promo, flagged, message(QStringLiteral("plain"), 7),
            message(QStringLiteral("read"), 8, QStringLiteral("inbox"), QStringLiteral("Hello"), true) };
        list.fixture.preferences.setShowMailCategories(true);
        list.model->reloadList();
        list.settle();
        MailModel &model = *list.model;
        QVERIFY(model.showsCategoryBar());
        const MailCategory promoCategory = *model.messages()[0].category;
        QVERIFY(promoCategory != MailCategory::primary);
        QCOMPARE(model.unreadCount(MailCategory::all), qint64(3));
        QCOMPARE(model.unreadCount(MailCategory::primary), qint64(2));
        QCOMPARE(idsOf(model.visibleMessages()), (QStringList { "flagged", "plain", "read" }));

        model.setFilters(MessageFilters::flagged);
        list.settle();
        QCOMPARE(idsOf(model.visibleMessages()), (QStringList { "flagged" }));
        QCOMPARE(model.unreadCount(MailCategory::primary), qint64(2)); // quick filters do not count

        model.setFilters({});
        model.setCategory(MailCategory::all);
        QCOMPARE(model.visibleMessages().size(), 4);
        model.categorizeSender(QStringLiteral("Deals@Shop.example"), MailCategory::primary);
        QCOMPARE(model.messages()[0].category, std::optional<MailCategory>(MailCategory::primary));

        // The archive shows no bar: nothing is dropped for its category and nothing is counted.
        list.backend->server = { message(QStringLiteral("x"), 1, QStringLiteral("arch")) };
        list.select(QStringLiteral("arch"));
        list.settle();
        QVERIFY(!model.showsCategoryBar());
        QVERIFY(model.categoryUnread().isEmpty());
    }

    void dateSectionsAreRunsOfNeighbouringRows()
    {
        ListFixture list;
        list.fixture.preferences.setGroupMessagesByDate(true);
        list.backend->server = { message(QStringLiteral("t"), 10), message(QStringLiteral("y"), 60 * 24 + 10) };
        list.model->reloadList();
        list.settle();
        QVERIFY(list.model->groupsListByDate());
        const QList<MailModel::Section> &sections = list.model->visibleSections();
        QCOMPARE(sections.size(), 2);
        QCOMPARE(DateGroup::Value(sections[0].group), DateGroup::today);
        QCOMPARE(DateGroup::Value(sections[1].group), DateGroup::yesterday);
        list.model->toggleCollapsed(DateGroup::today);
        QVERIFY(list.model->isCollapsed(DateGroup::today));
    }

    // --- preview refinement ----------------------------------------------------------------------

    void refinementFetchesInBatches()
    {
        ListFixture list;
        list.backend->server = numbered(40);
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("m") + QString::number(i);
            // Every third body is too short for a preview.
            list.backend->bodyEmails.insert(id,
                withBody(message(id, i + 1),
                    i % 3 == 0 ? QStringLiteral("short") : QStringLiteral("A body long enough to preview ") + id));
        }
        list.backend->bodyBatches.clear();
        list.model->reloadList();
        list.settle();
        QVERIFY(ModelFixture::waitFor([&] { return list.backend->bodyBatches.size() >= 3; }));
        QVERIFY(ModelFixture::waitFor([&] { return list.model->messages()[38].email.refinedPreview.has_value(); }));
        QList<qsizetype> sizes;
        for (const QStringList &batch : list.backend->bodyBatches)
            sizes << batch.size();
        QCOMPARE(sizes, (QList<qsizetype> { 15, 15, 10 }));
        QCOMPARE(list.model->messages()[1].email.refinedPreview,
            std::optional<QString>(QStringLiteral("A body long enough to preview m1")));
        QCOMPARE(list.model->messages()[0].email.refinedPreview, std::nullopt);
        // Whole bodies went to the cache for reading.
        QVERIFY(run(list.model->store()->body(list.accountText(), QStringLiteral("m1"))).has_value());

        // Nothing left to refine but the short ones: those are asked again, the others never.
        list.backend->bodyBatches.clear();
        list.model->refinePreviews(list.account());
        QVERIFY(ModelFixture::waitFor([&] { return !list.backend->bodyBatches.isEmpty(); }));
        QCOMPARE(list.backend->bodyBatches.first().size(), 14);
    }

    // A list loaded while a batch of bodies is on its way starts refinement anew without asking for
    // that batch again; the batch, once come, still gives its previews.
    void refinementLeavesTheBatchOnItsWay()
    {
        ListFixture list;
        list.backend->server = numbered(20);
        for (int i = 0; i < 20; ++i) {
            const QString id = QStringLiteral("m") + QString::number(i);
            list.backend->bodyEmails.insert(
                id, withBody(message(id, i + 1), QStringLiteral("A body long enough to preview ") + id));
        }
        list.backend->bodyBatches.clear();
        list.backend->bodyGate.isOpen = false;
        list.model->reloadList();
        list.settle();
        QVERIFY(ModelFixture::waitFor([&] { return list.backend->bodyBatches.size() == 1; }));
        const QStringList first = list.backend->bodyBatches.first();
        QCOMPARE(first.size(), 15);
        list.model->reloadList();
        list.settle();
        QVERIFY(ModelFixture::waitFor([&] { return list.backend->bodyBatches.size() == 2; }));
        list.backend->bodyGate.open();
        QVERIFY(ModelFixture::waitFor([&] {
            return std::all_of(list.model->messages().cbegin(), list.model->messages().cend(),
                [](const MessageItem &row) { return row.email.refinedPreview.has_value(); });
        }));
        QStringList asked;
        for (const QStringList &batch : std::as_const(list.backend->bodyBatches))
            asked += batch;
        QCOMPARE(asked.size(), 20);
        QCOMPARE(QSet<QString>(asked.cbegin(), asked.cend()).size(), 20);
    }

    // --- opening and reading ---------------------------------------------------------------------

    void markRead_data()
    {
        QTest::addColumn<int>("behavior");
        QTest::addColumn<bool>("readAtOnce");
        QTest::addColumn<bool>("readAfterTwoSeconds");
        QTest::newRow("immediately") << int(MarkAsReadBehavior::immediately) << true << true;
        QTest::newRow("after delay") << int(MarkAsReadBehavior::afterDelay) << false << true;
        QTest::newRow("never") << int(MarkAsReadBehavior::never) << false << false;
    }
    void markRead()
    {
        QFETCH(int, behavior);
        QFETCH(bool, readAtOnce);
        QFETCH(bool, readAfterTwoSeconds);
        const Email unread = message(QStringLiteral("u"), 5);
        ListFixture list({ unread });
        list.backend->bodyEmails.insert(
            QStringLiteral("u"), withBody(unread, QStringLiteral("The whole body of the message")));
        list.fixture.preferences.setMarkAsReadBehavior(MarkAsReadBehavior::Value(behavior));
        MailModel &model = *list.model;
        const QString key = model.messages().first().id();
        model.setSelectedMessageIds({ key });
        model.openSelectedMessage();
        QVERIFY(
            ModelFixture::waitFor([&] { return model.openedMessage() && model.openedMessage()->email.bodyValues; }));
        QCoreApplication::processEvents();
        QCOMPARE(!model.openedMessage()->email.isUnread(), readAtOnce);
        list.fixture.clock.advance(std::chrono::milliseconds(2000));
        ModelFixture::waitFor([&] { return !model.isLoadingMessage(); });
        QCoreApplication::processEvents();
        QCOMPARE(!model.messages().first().email.isUnread(), readAfterTwoSeconds);
        QCOMPARE(list.backend->keywordCalls.size(), readAfterTwoSeconds ? 1 : 0);
        QVERIFY(!model.isLoadingMessage());
    }

    // A body fetched from the server shows while the cache is busy writing (another connection holds
    // the file's write lock, as a long listing's envelopes would), and is stored once the cache is free.
    void aFetchedBodyShowsWhileTheCacheIsBusy()
    {
        const Email unread = message(QStringLiteral("u"), 5);
        ListFixture list({ unread });
        list.backend->bodyEmails.insert(QStringLiteral("u"), withBody(unread, QStringLiteral("The body, fetched")));
        MailModel &model = *list.model;
        Database side(list.fixture.cachePath());
        side.execute(QStringLiteral("BEGIN IMMEDIATE;"));
        QElapsedTimer sinceOpened;
        sinceOpened.start();
        model.openMessage(model.messages().first().id());
        QVERIFY(ModelFixture::waitFor([&] { return model.openedMessage() && model.openedMessage()->email.bodyValues; }));
        // Well within the 3 seconds for which a write waits for the lock before it gives up.
        QVERIFY2(sinceOpened.elapsed() < 2000, qPrintable(QString::number(sinceOpened.elapsed())));
        side.execute(QStringLiteral("COMMIT;"));
        QVERIFY(ModelFixture::waitFor([&] {
            return run(list.model->store()->body(list.accountText(), QStringLiteral("u"))).has_value();
        }));
    }

    void openingASecondMessageWithinTheDelayLeavesTheFirstUnread()
    {
        const Email first = message(QStringLiteral("first"), 5);
        const Email second = message(QStringLiteral("second"), 6);
        ListFixture list({ first, second });
        list.backend->bodyEmails.insert(
            QStringLiteral("first"), withBody(first, QStringLiteral("First body text here")));
        list.backend->bodyEmails.insert(
            QStringLiteral("second"), withBody(second, QStringLiteral("Second body text here")));
        list.fixture.preferences.setMarkAsReadBehavior(MarkAsReadBehavior::afterDelay);
        MailModel &model = *list.model;
        model.openMessage(model.messages()[0].id());
        QVERIFY(ModelFixture::waitFor([&] { return model.openedMessage()->email.bodyValues.has_value(); }));
        model.openMessage(model.messages()[1].id());
        QVERIFY(ModelFixture::waitFor(
            [&] { return model.openedMessage()->email.id == "second" && model.openedMessage()->email.bodyValues; }));
        list.fixture.clock.advance(std::chrono::milliseconds(2000));
        QVERIFY(ModelFixture::waitFor([&] { return !model.messages()[1].email.isUnread(); }));
        QVERIFY(model.messages()[0].email.isUnread());
        QCOMPARE(list.backend->keywordCalls.size(), 1);
    }

    // A banner click opens its message as a click on the row does: selected, body loaded, read. One
    // the list does not hold is loaded and read all the same.
    void revealOpensTheMessageInFull_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("in the list") << true;
        QTest::newRow("not in the list") << false;
    }
    void revealOpensTheMessageInFull()
    {
        QFETCH(bool, listed);
        const Email unread = message(QStringLiteral("u"), 5);
        ListFixture list(listed ? QList<Email> { unread } : QList<Email> {});
        list.backend->bodyEmails.insert(QStringLiteral("u"), withBody(unread, QStringLiteral("The whole body")));
        MailModel &model = *list.model;
        const MessageRef ref { list.credentials.id, QStringLiteral("u") };
        run(model.reveal(ref));
        QVERIFY(
            ModelFixture::waitFor([&] { return model.openedMessage() && model.openedMessage()->email.bodyValues; }));
        QCOMPARE(model.selectedMessageIds(), QSet<QString> { MessageItem(list.credentials.id, unread).id() });
        QVERIFY(ModelFixture::waitFor([&] { return !model.openedMessage()->email.isUnread(); }));
        QCOMPARE(list.backend->keywordCalls.size(), 1);
        QVERIFY(ModelFixture::waitFor([&] { return !model.isLoadingMessage(); }));
    }

    void inlineImagesAreKeptPerAccount()
    {
        Email email = message(QStringLiteral("img"), 5);
        EmailBodyPart html;
        html.partId = QStringLiteral("1");
        html.type = QStringLiteral("text/html");
        email.htmlBody = QList<EmailBodyPart> { html };
        EmailBodyValue value;
        value.value = QStringLiteral("<p>Logo <img src=\"cid:logo@x\"></p>");
        email.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), value } };
        EmailBodyPart image;
        image.blobId = QStringLiteral("B1");
        image.cid = QStringLiteral("logo@x");
        image.type = QStringLiteral("image/png");
        image.disposition = QStringLiteral("inline");
        image.size = 3;
        EmailBodyPart huge = image;
        huge.blobId = QStringLiteral("B2");
        huge.cid = QStringLiteral("huge@x");
        huge.size = 4194304;
        email.attachments = QList<EmailBodyPart> { image, huge };
        ListFixture list({ email });
        list.fixture.preferences.setMarkAsReadBehavior(MarkAsReadBehavior::never);
        list.backend->bodyEmails.insert(QStringLiteral("img"), email);
        list.backend->parts.insert(QStringLiteral("B1"), QByteArray("PNG"));
        MailModel &model = *list.model;
        model.openMessage(model.messages().first().id());
        QVERIFY(ModelFixture::waitFor([&] { return !model.isLoadingMessage(); }));
        QCOMPARE(list.backend->downloads, QStringList { "B1" }); // 4 MiB and more is never fetched
        const QString shown = *model.renderedHTML(*model.openedEmail());
        QVERIFY(shown.contains(QStringLiteral("data:image/png;base64,UE5H")));
        // Another account's message naming the same blob id gets none of these bytes.
        QVERIFY(model.renderedHTML(email, QUuid::createUuid())->contains(QStringLiteral("cid:logo@x")));
    }

    void rawSourceAndHeaderBlock()
    {
        ListFixture list;
        list.backend->raw = QByteArray("Subject: caf\xe9\r\n\r\nbody");
        const QString text = run(list.model->rawSource(MessageRef { list.credentials.id, QStringLiteral("x") }));
        QCOMPARE(text, QStringLiteral("Subject: café\r\n\r\nbody"));
        list.backend->raw = QByteArray("Subject: caf\xc3\xa9\n\nbody");
        QCOMPARE(run(list.model->rawSource(MessageRef { list.credentials.id, QStringLiteral("x") })),
            QStringLiteral("Subject: café\n\nbody"));
        QVERIFY_THROWS_EXCEPTION(
            JMAPError, run(list.model->rawSource(MessageRef { QUuid::createUuid(), QStringLiteral("x") })));

        QCOMPARE(
            MailModel::headerBlock(QStringLiteral("A: 1\r\nB: 2\r\n\r\nbody\n\nmore")), QStringLiteral("A: 1\r\nB: 2"));
        QCOMPARE(MailModel::headerBlock(QStringLiteral("A: 1\n\nbody")), QStringLiteral("A: 1"));
        QCOMPARE(MailModel::headerBlock(QStringLiteral("A: 1")), QStringLiteral("A: 1"));
    }

    // --- searching while typing ------------------------------------------------------------------

    void typingWithinTheDelayReloadsOnce()
    {
        const QList<Email> mail { message(QStringLiteral("q1"), 3, QStringLiteral("inbox"), QStringLiteral("qz")),
            message(QStringLiteral("q2"), 4, QStringLiteral("inbox"), QStringLiteral("qzw")),
            message(QStringLiteral("q3"), 5, QStringLiteral("inbox"), QStringLiteral("qzwk")) };
        ListFixture list(mail);
        list.cache(mail);
        MailModel &model = *list.model;
        const qsizetype asked = list.backend->queries.size();
        // Each keystroke's cached answer shows before the next one: three cached searches.
        const QList<std::pair<QString, QStringList>> typing { { QStringLiteral("qz"), { "q1", "q2", "q3" } },
            { QStringLiteral("qzw"), { "q2", "q3" } }, { QStringLiteral("qzwk"), { "q3" } } };
        for (const auto &[typed, shown] : typing) {
            model.setSearchText(typed);
            model.scheduleSearch();
            QVERIFY(ModelFixture::waitFor([&, &shown = shown] { return idsOf(model.messages()) == shown; }));
            list.fixture.clock.advance(std::chrono::milliseconds(100));
            QCoreApplication::processEvents();
        }
        QCOMPARE(list.backend->queries.size(), asked); // nothing from the server yet
        list.backend->server = { mail[2] };
        list.fixture.clock.advance(std::chrono::milliseconds(250));
        QVERIFY(ModelFixture::waitFor([&] { return list.backend->queries.size() == asked + 1; }));
        list.settle();
        list.fixture.clock.advance(std::chrono::milliseconds(1000));
        QCoreApplication::processEvents();
        QCOMPARE(list.backend->queries.size(), asked + 1);
        QCOMPARE(idsOf(model.messages()), QStringList { "q3" });
        QCOMPARE(model.parsedSearch().highlightTerms(), QStringList { "qzwk" });
    }

    void aBurstOfKeysShowsTheLatestTextsMatchesOfTheShownMailbox()
    {
        const QList<Email> mail { message(QStringLiteral("q1"), 3, QStringLiteral("inbox"), QStringLiteral("qz")),
            message(QStringLiteral("q2"), 4, QStringLiteral("inbox"), QStringLiteral("qzw")),
            message(QStringLiteral("q3"), 5, QStringLiteral("inbox"), QStringLiteral("qzwk")),
            message(QStringLiteral("a1"), 6, QStringLiteral("arch"), QStringLiteral("qz archived")) };
        ListFixture list(mail);
        list.cache(mail);
        MailModel &model = *list.model;
        list.select(QStringLiteral("inbox"));
        list.settle();
        // Keys queued behind a busy moment arrive with no turn of the event loop between them.
        for (const QString typed : { "q", "qz", "qzw", "qzwk" }) {
            model.setSearchText(typed);
            model.scheduleSearch();
        }
        QCOMPARE(model.parsedSearch().highlightTerms(), QStringList { "qzwk" });
        QVERIFY(ModelFixture::waitFor([&] { return idsOf(model.messages()) == QStringList { "q3" }; }));

        // Another mailbox chosen while the cache is read for the old one never shows the old one's rows
        // (a read that answers at once shows them before the switch, rightly).
        list.backend->server = { mail[3] };
        model.setSearchText(QStringLiteral("qz"));
        model.scheduleSearch();
        QStringList shown;
        QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property property) {
            if (property == MailModel::Property::messages)
                shown += idsOf(model.messages());
        });
        list.select(QStringLiteral("arch"));
        QVERIFY(ModelFixture::waitFor([&] { return idsOf(model.messages()) == QStringList { "a1" }; }));
        list.fixture.clock.advance(std::chrono::milliseconds(1000));
        list.settle();
        QVERIFY2(!shown.contains(QStringLiteral("q1")), qPrintable(shown.join(u' ')));
    }
};

OSTREL_TEST_GUILESS_MAIN(MessageListTest)
#include "tst_messagelist.moc"
