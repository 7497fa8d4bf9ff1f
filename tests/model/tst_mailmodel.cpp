// The model's state: its starting values, which stores notify and what storing does besides, the
// derived values, the status texts of errors, error reporting, and the list's title, subtitle and total.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "core/Keyword.h"
#include "jmap/JMAPError.h"
#include "store/DatabaseError.h"

using namespace ostrel;
using namespace ostrel::modeltest;
using P = MailModel::Property;

namespace {

MessageItem item(const QString &id, bool read, QUuid account = QUuid())
{
    Email email;
    email.id = id;
    if (read)
        email.keywords = QMap<QString, bool> { { Keyword::seen, true } };
    return MessageItem(account, email);
}

QList<MessageItem> items(int read, int unread)
{
    QList<MessageItem> list;
    for (int i = 0; i < read; ++i)
        list << item(QStringLiteral("r%1").arg(i), true);
    for (int i = 0; i < unread; ++i)
        list << item(QStringLiteral("u%1").arg(i), false);
    return list;
}

std::shared_ptr<MailAccount> liveAccount(
    const QString &username, const QString &displayName, const QList<Mailbox> &mailboxes)
{
    AccountCredentials credentials = jmapCredentials(username);
    credentials.displayName = displayName;
    return memoryAccount(credentials, mailboxes);
}

std::exception_ptr makeError(const QString &kind)
{
    if (kind == u"transport")
        return std::make_exception_ptr(JMAPError::transport(QStringLiteral("Connection refused")));
    if (kind == u"notAuthorized")
        return std::make_exception_ptr(JMAPError::notAuthorized());
    if (kind == u"noMailAccount")
        return std::make_exception_ptr(JMAPError::noMailAccount(QStringLiteral("no mail")));
    if (kind == u"unauthenticatedSession")
        return std::make_exception_ptr(JMAPError::unauthenticatedSession());
    if (kind == u"http")
        return std::make_exception_ptr(JMAPError::http(500, QStringLiteral("boom")));
    if (kind == u"methodError")
        return std::make_exception_ptr(
            JMAPError::methodError(QStringLiteral("Email/query"), QStringLiteral("tooLarge")));
    if (kind == u"notConnected")
        return std::make_exception_ptr(JMAPError::notConnected());
    if (kind == u"imapRefused")
        return std::make_exception_ptr(IMAPError::refused(QStringLiteral("LOGIN failed")));
    if (kind == u"imapTimedOut")
        return std::make_exception_ptr(IMAPError::timedOut(QStringLiteral("the greeting")));
    if (kind == u"imapTransport")
        return std::make_exception_ptr(IMAPError::transport(QStringLiteral("Connection reset")));
    if (kind == u"imapNotConnected")
        return std::make_exception_ptr(IMAPError::notConnected());
    if (kind == u"imapUnsupported")
        return std::make_exception_ptr(IMAPError::unsupported(QStringLiteral("No IDLE")));
    if (kind == u"cancelled")
        return std::make_exception_ptr(CancellationError());
    if (kind == u"database")
        return std::make_exception_ptr(DatabaseError::step(QStringLiteral("disk I/O error")));
    return std::make_exception_ptr(std::runtime_error("plain failure"));
}

QString sentenceOf(const std::exception_ptr &error)
{
    return ostrel::errorMessage(error);
}

} // namespace

class MailModelTest : public QObject {
    Q_OBJECT
private slots:
    void startingValues()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        QCOMPARE(model.category(), MailCategory(MailCategory::primary));
        QCOMPARE(MailModel::pageSize, 60);
        QCOMPARE(model.loadedPages(), 1);
        QVERIFY(model.accounts().isEmpty() && !model.isConfigured());
        QVERIFY(!model.selection() && !model.store() && !model.errorMessage());
        QVERIFY(model.filters().isEmpty());
        QVERIFY(!model.listTask() && !model.pollTask());
        QCOMPARE(&model.preferences(), &fixture.preferences);
    }

    // What a store notifies and what it does besides, from one starting state: a mailbox selected,
    // one message selected and opened, one row loaded, category primary, no quick filter.
    void storesAndTheirEffects_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QList<P>>("notified");
        QTest::addColumn<bool>("clearsMessageSelection");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("selection, same value") << "sameSelection" << QList<P> {} << false << false;
        QTest::newRow("selection, mailbox to none")
            << "noSelection" << QList<P> { P::selection, P::selectedMessageIds, P::openedMessage, P::messages } << true
            << true;
        QTest::newRow("selection, another mailbox")
            << "otherSelection" << QList<P> { P::selection, P::selectedMessageIds, P::openedMessage } << true << true;
        QTest::newRow("category, same value") << "sameCategory" << QList<P> {} << false << false;
        QTest::newRow("category, another one")
            << "otherCategory" << QList<P> { P::category, P::selectedMessageIds, P::openedMessage } << true << false;
        QTest::newRow("filters, same value") << "sameFilters" << QList<P> {} << false << false;
        QTest::newRow("filters, another set") << "otherFilters" << QList<P> { P::filters } << false << true;
        QTest::newRow("messages, equal list") << "sameMessages" << QList<P> {} << false << false;
        QTest::newRow("messages, another list") << "otherMessages" << QList<P> { P::messages } << false << false;
        QTest::newRow("error text, same value") << "sameError" << QList<P> {} << false << false;
        QTest::newRow("search text, same value") << "sameSearch" << QList<P> {} << false << false;
        // Types without an equality test notify on every store.
        QTest::newRow("accounts, same list") << "sameAccounts" << QList<P> { P::accounts } << false << false;
        QTest::newRow("pending send, none again") << "samePendingSend" << QList<P> { P::pendingSend } << false << false;
        QTest::newRow("visible sections, same") << "sameSections" << QList<P> { P::visibleSections } << false << false;
        QTest::newRow("rule document, none again") << "sameRules" << QList<P> { P::ruleDocument } << false << false;
    }
    void storesAndTheirEffects()
    {
        QFETCH(QString, store);
        QFETCH(QList<P>, notified);
        QFETCH(bool, clearsMessageSelection);
        QFETCH(bool, reloads);

        ModelFixture fixture;
        MailModel &model = fixture.make();
        const QUuid accountId = QUuid::createUuid();
        const SidebarSelection inbox = SidebarSelection::mailbox({ accountId, QStringLiteral("inbox") });
        model.setSelection(inbox);
        model.setMessages({ item(QStringLiteral("e1"), false, accountId) });
        model.setSelectedMessageIds({ model.messages().first().id() });
        model.setOpenedMessage(model.messages().first());
        model.setErrorMessage(QStringLiteral("earlier"));
        model.setSearchText(QStringLiteral("text"));
        model.setLoadedPages(3);
        const std::stop_token listBefore = model.listTask()->token();

        ChangeCounter counter(model);
        QList<P> order;
        // The derived list state (visible rows, sections, counts, loading) follows every list change
        // and is checked with the list itself.
        const QSet<P> derived { P::visibleMessages, P::visibleSections, P::categoryUnread, P::isLoadingList };
        QObject::connect(&model, &MailModel::changed, &counter, [&](P p) {
            if (!derived.contains(p) || store == u"sameSections")
                order << p;
        });
        if (store == u"sameSelection")
            model.setSelection(inbox);
        else if (store == u"noSelection")
            model.setSelection(std::nullopt);
        else if (store == u"otherSelection")
            model.setSelection(SidebarSelection::favorite({ accountId, QStringLiteral("inbox") }));
        else if (store == u"sameCategory")
            model.setCategory(MailCategory::primary);
        else if (store == u"otherCategory")
            model.setCategory(MailCategory::promotions);
        else if (store == u"sameFilters")
            model.setFilters(MessageFilters());
        else if (store == u"otherFilters")
            model.setFilters(MessageFilters::unread);
        else if (store == u"sameMessages")
            model.setMessages(QList<MessageItem>(model.messages()));
        else if (store == u"otherMessages")
            model.setMessages({});
        else if (store == u"sameError")
            model.setErrorMessage(QStringLiteral("earlier"));
        else if (store == u"sameSearch")
            model.setSearchText(QStringLiteral("text"));
        else if (store == u"sameAccounts")
            model.setAccounts(model.accounts());
        else if (store == u"samePendingSend")
            model.setPendingSend(std::nullopt);
        else if (store == u"sameSections")
            model.setVisibleSections(model.visibleSections());
        else if (store == u"sameRules")
            model.setRuleDocument(std::nullopt);
        QCoreApplication::processEvents();

        QCOMPARE(order, notified);
        QCOMPARE(model.selectedMessageIds().isEmpty(), clearsMessageSelection);
        QCOMPARE(!model.openedMessage(), clearsMessageSelection);
        QCOMPARE(listBefore.stop_requested(), reloads);
        QCOMPARE(model.loadedPages(), reloads ? 1 : 3);
    }

    void derivedValues()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const auto account = liveAccount(QStringLiteral("ann"), QString(), {});
        model.setAccounts({ account });
        QVERIFY(!model.account(std::nullopt));
        QCOMPARE(model.account(account->id()), account);
        QVERIFY(!model.account(QUuid::createUuid()));
        QVERIFY(model.isConfigured());

        QVERIFY(!model.selectedMessageId());
        model.setSelectedMessageIds({ QStringLiteral("a") });
        QCOMPARE(model.selectedMessageId(), QStringLiteral("a"));
        model.setSelectedMessageIds({ QStringLiteral("a"), QStringLiteral("b") });
        QVERIFY(!model.selectedMessageId());

        QVERIFY(!model.openedEmail());
        model.setOpenedMessage(item(QStringLiteral("e9"), true));
        QCOMPARE(model.openedEmail()->id, QStringLiteral("e9"));
    }

    void preferenceBackedValues()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.reloadList();
        std::stop_token list = model.listTask()->token();

        model.setSearchesEverywhere(false); // the value it has: nothing is written, nothing reloads
        QVERIFY(!fixture.defaults->contains(Preferences::Keys::searchesEverywhere));
        QVERIFY(!list.stop_requested());
        model.setGroupByThread(true); // never reloads
        QVERIFY(model.groupByThread() && fixture.preferences.groupByThread());
        QVERIFY(!list.stop_requested());

        model.setSearchesEverywhere(true);
        QVERIFY(fixture.preferences.searchesEverywhere() && model.searchesEverywhere());
        QVERIFY(list.stop_requested());
    }

    void wasCancelled()
    {
        QVERIFY(MailModel::wasCancelled(std::make_exception_ptr(CancellationError())));
        QVERIFY(!MailModel::wasCancelled(std::make_exception_ptr(JMAPError::transport(QStringLiteral("timed out")))));
        QVERIFY(!MailModel::wasCancelled(makeError(QStringLiteral("imapTimedOut"))));
        QVERIFY(!MailModel::wasCancelled(std::exception_ptr()));
    }

    void friendly_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("status"); // "=" : the error's own sentence
        QTest::addColumn<bool>("alerts"); // errorMessage becomes "ann: " + the sentence
        QTest::newRow("transport") << "transport"
                                   << "Offline" << false;
        QTest::newRow("refused credentials") << "notAuthorized"
                                             << "Sign-in rejected" << true;
        QTest::newRow("no mail account") << "noMailAccount"
                                         << "No mail account" << true;
        QTest::newRow("anonymous session") << "unauthenticatedSession"
                                           << "No mail account" << true;
        QTest::newRow("HTTP status") << "http"
                                     << "=" << true;
        QTest::newRow("method error") << "methodError"
                                      << "=" << true;
        QTest::newRow("not connected") << "notConnected"
                                       << "=" << true;
        QTest::newRow("IMAP refusal") << "imapRefused"
                                      << "=" << false;
        QTest::newRow("cache") << "database"
                               << "=" << false;
        QTest::newRow("anything else") << "other"
                                       << "=" << false;
    }
    void friendly()
    {
        QFETCH(QString, error);
        QFETCH(QString, status);
        QFETCH(bool, alerts);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const auto account = liveAccount(QStringLiteral("ann"), QString(), {});
        const std::exception_ptr failure = makeError(error);
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            text = model.friendly(e, *account);
        }
        QCOMPARE(text, status == u"=" ? sentenceOf(failure) : status);
        QCOMPARE(model.errorMessage(),
            alerts ? std::optional<QString>(QStringLiteral("ann: ") + sentenceOf(failure)) : std::nullopt);
        const QStringList lines = fixture.logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("[status] ann offline: ")), qPrintable(lines.first()));
    }

    void friendlyLogsTheCaseWithItsValues()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const auto account = liveAccount(QStringLiteral("ann"), QStringLiteral("Work"), {});
        model.friendly(JMAPError::http(503, QStringLiteral("busy")), *account);
        model.friendly(IMAPError::refused(QStringLiteral("LOGIN failed")), *account);
        const QStringList lines = fixture.logLines();
        QCOMPARE(lines.at(0), QStringLiteral("[status] Work offline: http(503, busy)"));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("[status] Work offline: refused")), qPrintable(lines.at(1)));
    }

    void report_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("logged"); // as "recovered from: " in the area "imap"
        QTest::newRow("IMAP time-out") << "imapTimedOut" << false << true;
        QTest::newRow("IMAP link failure") << "imapTransport" << false << true;
        QTest::newRow("IMAP not connected") << "imapNotConnected" << false << true;
        QTest::newRow("IMAP refusal") << "imapRefused" << true << false;
        QTest::newRow("IMAP unsupported") << "imapUnsupported" << true << false;
        QTest::newRow("JMAP") << "http" << true << false;
        QTest::newRow("cache") << "database" << true << false;
        QTest::newRow("cancellation") << "cancelled" << false << false;
    }
    void report()
    {
        QFETCH(QString, error);
        QFETCH(bool, shown);
        QFETCH(bool, logged);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.setErrorMessage(QStringLiteral("earlier"));
        const std::exception_ptr failure = makeError(error);
        model.report(failure);
        QCOMPARE(*model.errorMessage(), shown ? sentenceOf(failure) : QStringLiteral("earlier"));
        const QStringList lines = fixture.logLines();
        QCOMPARE(lines.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY2(lines.first().startsWith(QStringLiteral("[imap] recovered from: ")), qPrintable(lines.first()));
    }

    void badge_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("label"); // empty: no badge
        QTest::newRow("inboxes only") << "inboxOnly"
                                      << "5";
        QTest::newRow("every mailbox but trash and junk") << "allMailboxes"
                                                          << "15";
    }
    void badge()
    {
        QFETCH(QString, scope);
        QFETCH(QString, label);
        ModelFixture fixture;
        fixture.preferences.setUnreadCountScope(*MailboxScope::fromRawValue(scope));
        MailModel &model = fixture.make();
        model.setAccounts(
            { liveAccount(QStringLiteral("ann"), QString(),
                  { mailbox("i", "Inbox", QStringLiteral("inbox"), 3),
                      mailbox("t", "Trash", QStringLiteral("trash"), 40),
                      mailbox("j", "Junk", QStringLiteral("junk"), 50), mailbox("a", "All", QStringLiteral("all"), 6),
                      mailbox("w", "Work", std::nullopt, 4), mailbox("n", "No count") }),
                liveAccount(QStringLiteral("bob"), QString(), { mailbox("I", "INBOX", std::nullopt, 2) }),
                liveAccount(QStringLiteral("cid"), QString(), {}) });
        model.updateBadge();
        QCOMPARE(fixture.badge.label, label.isEmpty() ? std::nullopt : std::optional<QString>(label));

        model.setAccounts(
            { liveAccount(QStringLiteral("dee"), QString(), { mailbox("i", "Inbox", QStringLiteral("inbox"), 0) }) });
        model.updateBadge();
        QVERIFY(!fixture.badge.label);
    }

    void listTitle_data()
    {
        QTest::addColumn<QString>("selection"); // none, all, <account index>:<mailbox id>, fav:<index>:<id>
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QString>("title");
        QTest::newRow("nothing selected") << "none" << 1 << "Mail";
        QTest::newRow("all inboxes") << "all" << 2 << "All Mailboxes";
        QTest::newRow("one account") << "0:i" << 1 << "Inbox";
        QTest::newRow("two accounts, user name") << "0:i" << 2 << "Inbox — ann";
        QTest::newRow("two accounts, display name") << "1:s" << 2 << "Sent — Work";
        QTest::newRow("a favourite") << "fav:1:i" << 2 << "Inbox — Work";
        QTest::newRow("mailbox gone") << "0:gone" << 1 << "Mail";
    }
    void listTitle()
    {
        QFETCH(QString, selection);
        QFETCH(int, accounts);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const QList<Mailbox> boxes { mailbox(QStringLiteral("i"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
            mailbox(QStringLiteral("s"), QStringLiteral("Sent"), QStringLiteral("sent")) };
        QList<std::shared_ptr<MailAccount>> live { liveAccount(QStringLiteral("ann"), QString(), boxes),
            liveAccount(QStringLiteral("bob"), QStringLiteral("Work"), boxes) };
        model.setAccounts(live.mid(0, accounts));
        const QStringList parts = selection.split(QLatin1Char(':'));
        if (selection == u"all") {
            model.setSelection(SidebarSelection::allMailboxes());
        } else if (parts.first() == u"fav") {
            model.setSelection(SidebarSelection::favorite(live.at(parts.at(1).toInt())->ref(parts.at(2))));
        } else if (parts.size() == 2) {
            model.setSelection(SidebarSelection::mailbox(live.at(parts.at(0).toInt())->ref(parts.at(1))));
        }
        QTEST(model.listTitle(), "title");
        if (selection == u"0:gone") {
            QVERIFY(!model.selectedMailbox());
            QCOMPARE(model.selectedAccount(), live.first());
        }
        if (selection == u"all")
            QVERIFY(!model.selectedAccount() && !model.selectedMailbox());
    }

    void listSubtitle_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("visibleRead"); // the rows the filters and category let through
        QTest::addColumn<int>("visibleUnread");
        QTest::addColumn<int>("total"); // -1: none
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("loading, nothing yet") << true << 0 << 0 << 0 << 0 << -1 << ""
                                              << "Loading…";
        QTest::newRow("loading over cached rows") << true << 1 << 2 << 1 << 2 << -1 << ""
                                                  << "2 unread";
        QTest::newRow("progress note") << false << 3 << 0 << 3 << 0 << -1 << "Exporting…"
                                       << "Exporting…";
        QTest::newRow("unread among the visible only") << false << 2 << 5 << 2 << 1 << -1 << ""
                                                       << "1 unread";
        QTest::newRow("server total above the rows") << false << 60 << 0 << 60 << 0 << 240 << ""
                                                     << "240 messages";
        QTest::newRow("no total") << false << 60 << 0 << 60 << 0 << -1 << ""
                                  << "60 messages";
        QTest::newRow("total below the rows") << false << 25 << 0 << 25 << 0 << 10 << ""
                                              << "25 messages";
        QTest::newRow("one row") << false << 1 << 0 << 1 << 0 << -1 << ""
                                 << "1 message";
        QTest::newRow("empty, not loading") << false << 0 << 0 << 0 << 0 << -1 << ""
                                            << "0 messages";
    }
    void listSubtitle()
    {
        QFETCH(bool, loading);
        QFETCH(int, read);
        QFETCH(int, unread);
        QFETCH(int, visibleRead);
        QFETCH(int, visibleUnread);
        QFETCH(int, total);
        QFETCH(QString, note);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.setMessages(items(read, unread));
        model.setVisibleMessages(items(visibleRead, visibleUnread));
        model.setIsLoadingList(loading);
        if (total >= 0)
            model.setTotalInMailbox(total);
        if (!note.isEmpty())
            model.setProgressNote(note);
        QTEST(model.listSubtitle(), "subtitle");
    }

    void reduceTotal_data()
    {
        QTest::addColumn<int>("total"); // -1: none
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expected");
        QTest::newRow("lowered") << 240 << 5 << 235;
        QTest::newRow("never below the visible rows") << 240 << 300 << 60;
        QTest::newRow("nothing removed") << 240 << 0 << 240;
        QTest::newRow("negative") << 240 << -3 << 240;
        QTest::newRow("no total") << -1 << 5 << -1;
    }
    void reduceTotal()
    {
        QFETCH(int, total);
        QFETCH(int, removed);
        QFETCH(int, expected);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        model.setVisibleMessages(items(60, 0));
        if (total >= 0)
            model.setTotalInMailbox(total);
        model.reduceTotal(removed);
        QCOMPARE(model.totalInMailbox().value_or(-1), expected);
    }
};

OSTREL_TEST_GUILESS_MAIN(MailModelTest)
#include "tst_mailmodel.moc"
