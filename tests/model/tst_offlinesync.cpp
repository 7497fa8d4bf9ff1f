// The offline download over a server in memory: the bookkeeping keys, pruning and the window, the
// 90 % rule, bodies a server withholds, the tidy, whole-day date matching, and a run stopped at every
// one of its server calls that, run again, ends where an uninterrupted run ends.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "core/Keyword.h"
#include "model/ChangeCatchUp.h"
#include "model/OfflineSync.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QDateTime offlineNow(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());

// A server in memory that answers listing pages and bodies. `wholeDays` matches dates by day as IMAP
// SEARCH does; otherwise to the second as JMAP does.
class ServerMail final : public MemoryBackend {
public:
    QMap<QString, QList<Email>> mailboxes;
    bool wholeDays = false;
    QSet<QString> withheld;
    QSet<QString> failingMailboxes;
    bool bodiesFail = false;
    QList<MailFilter> queries;
    // The ids of every body request, in order.
    QList<QStringList> bodyRequests;
    int calls = 0;
    // Runs before every listing or body call is answered (a test stops the run there).
    std::function<void(int call)> beforeCall;

    void add(const QString &mailboxId, const QString &id, const QDateTime &received)
    {
        Email email(id);
        email.receivedAt = received;
        email.subject = QStringLiteral("Subject ") + id;
        email.mailboxIds = QMap<QString, bool> { { mailboxId, true } };
        email.from = QList<EmailAddress> { EmailAddress { QStringLiteral("Sender"), QStringLiteral("s@example.org") } };
        mailboxes[mailboxId].append(email);
        serverMailboxes.removeIf([&](const Mailbox &m) { return m.id == mailboxId; });
        Mailbox box = mailbox(mailboxId, mailboxId == u"in" ? QStringLiteral("Inbox") : mailboxId,
            mailboxId == u"in" ? std::optional<QString>(QStringLiteral("inbox")) : std::nullopt);
        box.totalEmails = mailboxes[mailboxId].size();
        serverMailboxes.append(box);
    }
    void remove(const QString &id)
    {
        for (QList<Email> &list : mailboxes)
            list.removeIf([&](const Email &e) { return e.id == id; });
    }
    QStringList allIds(std::optional<QDateTime> since = std::nullopt) const
    {
        QStringList ids;
        for (const QList<Email> &list : mailboxes)
            for (const Email &e : list)
                if (!since || *e.receivedAt >= *since)
                    ids << e.id;
        ids.sort();
        return ids;
    }

    QCoro::Task<QueryPage> query(
        std::optional<MailFilter> filter, qint64 position, qint64 limit, bool, std::stop_token token) override
    {
        queries << *filter;
        step(token);
        const QList<MailFilter> conditions
            = filter->kind() == MailFilter::Kind::and_ ? filter->conditions() : QList<MailFilter> { *filter };
        QString mailboxId;
        for (const MailFilter &c : conditions)
            if (c.kind() == MailFilter::Kind::inMailbox)
                mailboxId = c.textValue();
        if (failingMailboxes.contains(mailboxId))
            throw IMAPError::transport(QStringLiteral("Connection reset"));
        QList<Email> matches;
        for (const Email &email : mailboxes.value(mailboxId)) {
            bool ok = true;
            for (const MailFilter &c : conditions) {
                const QDateTime at = *email.receivedAt;
                if (c.kind() == MailFilter::Kind::after)
                    ok = ok && (wholeDays ? at.date() >= c.date().date() : at >= c.date());
                if (c.kind() == MailFilter::Kind::before)
                    ok = ok && (wholeDays ? at.date() < c.date().date() : at < c.date());
            }
            if (ok)
                matches << email;
        }
        std::stable_sort(matches.begin(), matches.end(), [](const Email &a, const Email &b) {
            return a.receivedAt != b.receivedAt ? *a.receivedAt > *b.receivedAt : a.id > b.id;
        });
        co_return QueryPage { matches.size(), matches.mid(position, limit), {} };
    }

    // The listing of a whole-day server reads the envelopes of its search's hits by id.
    QCoro::Task<QList<Email>> envelopes(QStringList ids, std::stop_token token) override
    {
        step(token);
        QList<Email> found;
        for (auto list = mailboxes.cbegin(); list != mailboxes.cend(); ++list) {
            for (const Email &email : *list) {
                if (!ids.contains(email.id))
                    continue;
                if (failingMailboxes.contains(list.key()))
                    throw IMAPError::transport(QStringLiteral("Connection reset"));
                found << email;
            }
        }
        co_return found;
    }

    QCoro::Task<QList<Email>> bodies(QStringList ids, qint64 maxBytes, std::stop_token token) override
    {
        Q_UNUSED(maxBytes)
        bodyRequests << ids;
        step(token);
        if (bodiesFail)
            throw IMAPError::transport(QStringLiteral("Connection reset"));
        QList<Email> found;
        for (const QList<Email> &list : std::as_const(mailboxes)) {
            for (const Email &email : list) {
                if (ids.contains(email.id) && !withheld.contains(email.id))
                    found << withBody(email);
            }
        }
        co_return found;
    }

    // With `listsWhole`, a listed message no larger than the limit comes whole, as IMAP's listing gives
    // it; a withheld one never does.
    bool listsWhole = false;
    // The ids of every listing that may bring messages whole.
    QList<QStringList> wholeListings;
    QCoro::Task<QList<Email>> streamListing(QStringList ids, qint64 wholeUpTo,
        std::function<void(const QList<Email> &)> arrived, std::stop_token token) override
    {
        if (!listsWhole)
            co_return co_await MailBackend::streamListing(std::move(ids), wholeUpTo, std::move(arrived), token);
        wholeListings << ids;
        QList<Email> found = co_await envelopes(ids, token);
        for (Email &email : found)
            if (email.size.value_or(0) <= wholeUpTo && !withheld.contains(email.id))
                email = withBody(email);
        arrived(found);
        co_return found;
    }

private:
    static Email withBody(Email email)
    {
        EmailBodyPart part;
        part.partId = QStringLiteral("1");
        part.type = QStringLiteral("text/plain");
        email.bodyStructure = part;
        email.textBody = QList<EmailBodyPart> { part };
        email.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"),
            EmailBodyValue { QStringLiteral("The body of message ") + email.id + QStringLiteral(", read offline."),
                false, false } } };
        return email;
    }

    void step(const std::stop_token &token)
    {
        ++calls;
        if (beforeCall)
            beforeCall(calls);
        if (token.stop_requested())
            throw CancellationError();
    }
};

// One connected account over a ServerMail, the model made but the download left to the test.
struct Setup {
    ModelFixture fixture;
    std::shared_ptr<ServerMail> server = std::make_shared<ServerMail>();
    AccountCredentials credentials = jmapCredentials(QStringLiteral("ann"));
    MailModel *model = nullptr;

    explicit Setup(bool imap = false)
    {
        fixture.clock.setNow(offlineNow);
        if (imap) {
            credentials.mailProtocol = MailProtocol::imap;
            credentials.imapHost = QStringLiteral("imap.example.org");
            credentials.smtpHost = QStringLiteral("smtp.example.org");
            server->wholeDays = true;
        }
        fixture.backends[credentials.id] = server;
        fixture.saveAccounts({ credentials });
    }
    MailModel &start()
    {
        model = &fixture.make();
        // The list shows a mailbox the server does not have, so that its loads neither cache rows nor
        // refine previews under the offline pass; the calls and queries seen are then the pass's own.
        model->setSelection(SidebarSelection::mailbox(MailboxRef { credentials.id, QStringLiteral("elsewhere") }));
        run(model->start());
        settleList(*model);
        // The IMAP watcher cannot reach the made-up host, so the account is shown away until the list
        // answers; that return catches up once more, which the queries below must not see either.
        const QUuid id = credentials.id;
        if (!ModelFixture::waitFor([&] {
                QCoreApplication::processEvents();
                return !model->changeCatchUp().isCatchingUp(id);
            }))
            QTest::qFail("the catch-up did not end", __FILE__, __LINE__);
        settleList(*model);
        server->queries.clear();
        server->calls = 0;
        return *model;
    }
    MailModel::AccountPointer account() const { return model->accounts().first(); }
    QString accountId() const { return uuidText(credentials.id); }
    MailStore &store() const { return *model->store(); }
    void offline(const QString &window, std::stop_token token = {})
    {
        const OfflineRetention retention = *OfflineRetention::fromRawValue(window);
        run(model->offlineSync().run(model->accounts(), window, retention.cutoff(fixture.clock), token));
    }
    QStringList cached(std::optional<QDateTime> since = std::nullopt) const
    {
        QStringList ids = run(store().cachedIds(accountId(), since)).values();
        ids.sort();
        return ids;
    }
    qint64 missingBodies() const { return run(store().countMissingBodies(accountId(), std::nullopt)); }
    std::optional<QString> key(const QString &text) const { return run(store().state(text)); }
};

// Inbox: one message an hour going back `inbox` hours; Archive: `archive` messages a day apart going
// back from 10 days ago (some older than a month).
void fill(ServerMail &server, int inbox, int archive)
{
    for (int i = 0; i < inbox; ++i)
        server.add(QStringLiteral("in"), QStringLiteral("i%1").arg(i, 4, 10, QLatin1Char('0')),
            offlineNow.addSecs(-3600 * (i + 1)));
    for (int i = 0; i < archive; ++i)
        server.add(
            QStringLiteral("ar"), QStringLiteral("a%1").arg(i, 4, 10, QLatin1Char('0')), offlineNow.addDays(-10 - i));
}

Email cachedOnly(const QString &id, const QString &mailboxId, const QDateTime &received)
{
    Email email(id);
    email.receivedAt = received;
    email.mailboxIds = QMap<QString, bool> { { mailboxId, true } };
    return email;
}

} // namespace

class OfflineSyncTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-offline-log")); }

    void cursorText_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole second") << qint64(1700000000000) << "1700000000.0";
        QTest::newRow("half second") << qint64(1700000000500) << "1700000000.5";
        QTest::newRow("milliseconds") << qint64(1700000000123) << "1700000000.123";
        QTest::newRow("epoch") << qint64(0) << "0.0";
        QTest::newRow("distant past") << Email::distantPast().toMSecsSinceEpoch() << "-62135596800.0";
    }
    void cursorText()
    {
        QFETCH(qint64, msecs);
        QFETCH(QString, text);
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
        QCOMPARE(OfflineSync::cursorText(date), text);
        QCOMPARE(OfflineSync::cursorDate(text), std::optional(date));
    }
    void unreadableCursors()
    {
        for (const QString &text : { QStringLiteral("abc"), QString(), QStringLiteral("inf"), QStringLiteral("nan"),
                 QStringLiteral("1e300"), QStringLiteral("12abc") })
            QVERIFY2(!OfflineSync::cursorDate(text), qPrintable(text));
    }

    void firstRunThenSecondRun()
    {
        Setup setup;
        fill(*setup.server, 450, 40);
        MailModel &model = setup.start();
        const auto account = setup.account();
        const QString id = uuidText(account->id());
        // Cached before: one message too old for the window, one in the window the server no longer has.
        run(setup.store().save(
            QList<Email> { cachedOnly(QStringLiteral("old"), QStringLiteral("in"), offlineNow.addDays(-60)),
                cachedOnly(QStringLiteral("gone"), QStringLiteral("in"), offlineNow.addDays(-2)) },
            id));
        QList<std::optional<OfflineProgress>> progress;
        QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property p) {
            if (p == MailModel::Property::offlineProgress)
                progress << model.offlineProgress();
        });

        setup.offline(QStringLiteral("oneMonth"));
        const QDateTime cutoff = *OfflineRetention(OfflineRetention::oneMonth).cutoff(setup.fixture.clock);
        QCOMPARE(setup.cached(), setup.server->allIds(cutoff));
        QCOMPARE(setup.missingBodies(), 0);
        QCOMPARE(setup.key(QStringLiteral("offline.window.") + id), std::optional<QString>(QStringLiteral("oneMonth")));
        QCOMPARE(setup.key(QStringLiteral("offline.done.") + id + QStringLiteral(".in")),
            std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(setup.key(QStringLiteral("offline.done.") + id + QStringLiteral(".ar")),
            std::optional<QString>(QStringLiteral("1")));
        // Inbox pages: 200, 200, 50, then an empty one; the cursor is the oldest message listed.
        QCOMPARE(setup.key(QStringLiteral("offline.oldest.") + id + QStringLiteral(".in")),
            std::optional(OfflineSync::cursorText(offlineNow.addSecs(-3600 * 450))));
        const QList<MailFilter> &queries = setup.server->queries;
        QCOMPARE(queries.first(),
            MailFilter::and_({ MailFilter::inMailbox(QStringLiteral("in")), MailFilter::after(cutoff) }));
        QCOMPARE(queries.at(1),
            MailFilter::and_({ MailFilter::inMailbox(QStringLiteral("in")), MailFilter::after(cutoff),
                MailFilter::before(offlineNow.addSecs(-3600 * 200 + 1)) }));
        // Refined previews are made from the bodies.
        const std::optional<Email> body = run(setup.store().body(id, QStringLiteral("i0000")));
        QVERIFY(body && body->refinedPreview);
        QVERIFY(body->refinedPreview->startsWith(QStringLiteral("The body of message i0000")));

        // Progress: listing per page, downloading per batch, tidying, then none.
        QVERIFY(!progress.isEmpty() && !progress.last());
        QCOMPARE(progress.first()->stage, QStringLiteral("Listing Inbox…"));
        QStringList stages;
        for (const auto &p : progress)
            if (p && !stages.contains(p->stage))
                stages << p->stage;
        QCOMPARE(stages,
            (QStringList { QStringLiteral("Listing Inbox…"), QStringLiteral("Listing ar…"),
                QStringLiteral("Downloading ann…"), QStringLiteral("Tidying ann…") }));
        const OfflineProgress tidying = *progress.at(progress.size() - 2);
        const qint64 inWindow = setup.server->allIds(cutoff).size();
        // Each page below a cursor starts with the cursor's own message again, and the last page of a
        // mailbox holds only that one: Inbox 200 + 201 + 51 + 1, Archive 22 + 1.
        QCOMPARE(tidying, (OfflineProgress { QStringLiteral("Tidying ann…"), 476, inWindow, 0 }));

        // The second run lists nothing, still prunes, and tidies nothing it did not list.
        setup.server->queries.clear();
        run(setup.store().save(
            QList<Email> { cachedOnly(QStringLiteral("old2"), QStringLiteral("in"), offlineNow.addDays(-45)) }, id));
        setup.offline(QStringLiteral("oneMonth"));
        QVERIFY(setup.server->queries.isEmpty());
        QCOMPARE(setup.cached(), setup.server->allIds(cutoff));
    }

    // A whole-day server is searched once per mailbox and its hits are read by id a page at a time,
    // newest first; a resumed listing searches from two days above its cursor.
    void wholeDaysSearchOncePerMailbox()
    {
        Setup setup(true);
        fill(*setup.server, 450, 40);
        MailModel &model = setup.start();
        const QString id = setup.accountId();
        std::optional<OfflineProgress> tidying;
        QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property p) {
            if (p == MailModel::Property::offlineProgress && model.offlineProgress()
                && model.offlineProgress()->stage.startsWith(QStringLiteral("Tidying")))
                tidying = model.offlineProgress();
        });
        setup.offline(QStringLiteral("oneMonth"));
        const QDateTime cutoff = *OfflineRetention(OfflineRetention::oneMonth).cutoff(setup.fixture.clock);
        const auto inWindow = [&](const QString &mailbox, std::optional<QDateTime> below = std::nullopt) {
            QList<MailFilter> conditions { MailFilter::inMailbox(mailbox), MailFilter::after(cutoff) };
            if (below)
                conditions << MailFilter::before(*below);
            return MailFilter::and_(conditions);
        };
        QCOMPARE(setup.server->queries,
            (QList<MailFilter> { inWindow(QStringLiteral("in")), inWindow(QStringLiteral("ar")) }));
        QCOMPARE(setup.cached(), setup.server->allIds(cutoff));
        QCOMPARE(setup.missingBodies(), 0);
        QCOMPARE(setup.key(QStringLiteral("offline.oldest.") + id + QStringLiteral(".in")),
            std::optional(OfflineSync::cursorText(offlineNow.addSecs(-3600 * 450))));
        // Each message listed once: 450 in the Inbox, the 22 days of the Archive inside the month.
        QVERIFY(tidying);
        QCOMPARE(tidying->enumerated, 472);

        const QDateTime cursor = offlineNow.addSecs(-3600 * 100);
        run(setup.store().setState(QStringLiteral("offline.done.") + id + QStringLiteral(".in"), std::nullopt));
        run(setup.store().setState(
            QStringLiteral("offline.oldest.") + id + QStringLiteral(".in"), OfflineSync::cursorText(cursor)));
        setup.server->queries.clear();
        setup.offline(QStringLiteral("oneMonth"));
        QCOMPARE(
            setup.server->queries, QList<MailFilter> { inWindow(QStringLiteral("in"), cursor.addDays(2).addSecs(1)) });
        QCOMPARE(setup.cached(), setup.server->allIds(cutoff));
    }

    void windowChanges()
    {
        Setup setup;
        fill(*setup.server, 10, 40);
        setup.start();
        const QString id = setup.accountId();
        setup.offline(QStringLiteral("oneMonth"));
        QCOMPARE(setup.cached(), setup.server->allIds(offlineNow.addMonths(-1)));

        // Narrower: every mark cleared, what is older than two weeks pruned, everything listed again.
        setup.server->queries.clear();
        setup.offline(QStringLiteral("twoWeeks"));
        const QDateTime twoWeeks = offlineNow.addDays(-14);
        QCOMPARE(setup.key(QStringLiteral("offline.window.") + id), std::optional<QString>(QStringLiteral("twoWeeks")));
        QCOMPARE(setup.cached(), setup.server->allIds(twoWeeks));
        QCOMPARE(setup.server->queries.first(),
            MailFilter::and_({ MailFilter::inMailbox(QStringLiteral("in")), MailFilter::after(twoWeeks) }));

        // "all": no time condition and no prune; the whole archive comes in.
        setup.server->queries.clear();
        setup.offline(QStringLiteral("all"));
        QCOMPARE(setup.server->queries.first(), MailFilter::inMailbox(QStringLiteral("in")));
        QCOMPARE(setup.cached(), setup.server->allIds());
        QCOMPARE(setup.missingBodies(), 0);
    }

    // Under "all" a finished mailbox is listed again only while the cache holds less than 90 % of it.
    void ninetyPercentRule_data()
    {
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("listed");
        QTest::newRow("899 of 1000") << std::optional<qint64>(1000) << "all" << true;
        QTest::newRow("900 of 1000") << std::optional<qint64>(1000) << "all" << false;
        QTest::newRow("total 0") << std::optional<qint64>(0) << "all" << false;
        QTest::newRow("no total") << std::optional<qint64>() << "all" << false;
        QTest::newRow("899 of 1000, one month") << std::optional<qint64>(1000) << "oneMonth" << false;
    }
    void ninetyPercentRule()
    {
        QFETCH(std::optional<qint64>, total);
        QFETCH(QString, window);
        QFETCH(bool, listed);
        Setup setup;
        for (int i = 0; i < 900; ++i)
            setup.server->add(QStringLiteral("in"), QStringLiteral("i%1").arg(i, 4, 10, QLatin1Char('0')),
                offlineNow.addSecs(-600 * (i + 1)));
        setup.start();
        const QString id = setup.accountId();
        setup.offline(window);
        if (listed)
            run(setup.store().deleteEmails(id, { QStringLiteral("i0000") }));
        QList<Mailbox> mailboxes = setup.account()->mailboxes();
        mailboxes.first().totalEmails = total;
        setup.account()->setMailboxes(mailboxes);
        setup.server->queries.clear();
        setup.offline(window);
        QCOMPARE(!setup.server->queries.isEmpty(), listed);
        QCOMPARE(setup.cached().size(), 900);
    }

    void unreadableCursorAndCrowdedSecond()
    {
        Setup setup;
        // 250 messages share one second: no page can move the cursor below them.
        for (int i = 0; i < 250; ++i)
            setup.server->add(
                QStringLiteral("in"), QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), offlineNow.addDays(-1));
        setup.start();
        const QString id = setup.accountId();
        run(setup.store().setState(QStringLiteral("offline.window.") + id, QStringLiteral("oneMonth")));
        run(setup.store().setState(
            QStringLiteral("offline.oldest.") + id + QStringLiteral(".in"), QStringLiteral("yesterday")));
        setup.offline(QStringLiteral("oneMonth"));
        QCOMPARE(setup.server->queries.first().conditions().size(), 2); // no cursor: from the newest
        QCOMPARE(setup.server->queries.size(), 2);
        QCOMPARE(setup.key(QStringLiteral("offline.done.") + id + QStringLiteral(".in")),
            std::optional<QString>(QStringLiteral("1")));
    }

    void withheldBodiesAreNotAskedAgain()
    {
        Setup setup;
        fill(*setup.server, 230, 0);
        for (int i = 0; i < 200; ++i)
            setup.server->withheld.insert(QStringLiteral("i%1").arg(i, 4, 10, QLatin1Char('0')));
        MailModel &model = setup.start();
        int bodyCalls = 0;
        setup.server->beforeCall = [&](int) { ++bodyCalls; };
        setup.offline(QStringLiteral("oneMonth"));
        // The 200 newest are unavailable; the 30 older behind them still come.
        QCOMPARE(model.unavailableBodies().size(), 200);
        QCOMPARE(setup.missingBodies(), 200);
        const int firstCalls = bodyCalls;
        bodyCalls = 0;
        setup.offline(QStringLiteral("oneMonth"));
        QCOMPARE(bodyCalls, 0);
        QVERIFY(firstCalls > 0);
    }

    // A run stopped before any one of its server calls, then run again, leaves the cache as one
    // uninterrupted run does; nothing the server still holds is tidied away on the way.
    void stoppedAnywhereEndsTheSame_data()
    {
        QTest::addColumn<bool>("imap");
        QTest::addColumn<bool>("whole");
        QTest::newRow("to the second") << false << false;
        QTest::newRow("whole days") << true << false;
        QTest::newRow("whole days, messages whole") << true << true;
    }
    void stoppedAnywhereEndsTheSame()
    {
        QFETCH(bool, imap);
        QFETCH(bool, whole);
        const auto prepare = [&](Setup &setup) {
            setup.server->listsWhole = whole;
            fill(*setup.server, 50, 25);
            // A day with more messages than a page holds.
            for (int i = 0; i < 210; ++i)
                setup.server->add(QStringLiteral("bu"), QStringLiteral("b%1").arg(i, 4, 10, QLatin1Char('0')),
                    offlineNow.addDays(-3).addSecs(-60 * i));
            setup.server->withheld.insert(QStringLiteral("i0005"));
        };
        QStringList expected;
        int calls = 0;
        {
            Setup reference(imap);
            prepare(reference);
            reference.start();
            reference.offline(QStringLiteral("oneMonth"));
            expected = reference.cached();
            calls = reference.server->calls;
            QCOMPARE(expected, reference.server->allIds(offlineNow.addMonths(-1)));
            QCOMPARE(reference.missingBodies(), 1);
        }
        // Listing pages and body requests, two of them in one mailbox; with messages whole, the one body
        // request is for the withheld one.
        QVERIFY2(calls > (whole ? 6 : 10), qPrintable(QString::number(calls)));
        for (int stopAt = 1; stopAt <= calls; ++stopAt) {
            Setup setup(imap);
            prepare(setup);
            setup.start();
            std::stop_source stop;
            setup.server->beforeCall = [&](int call) {
                if (call == stopAt)
                    stop.request_stop();
            };
            setup.offline(QStringLiteral("oneMonth"), stop.get_token());
            QVERIFY(setup.model->offlineProgress() == std::nullopt);
            const QStringList partial = setup.cached();
            setup.server->beforeCall = nullptr;
            setup.offline(QStringLiteral("oneMonth"));
            QVERIFY2(setup.cached() == expected, qPrintable(QStringLiteral("stopped at call %1").arg(stopAt)));
            QCOMPARE(setup.missingBodies(), 1);
            for (const QString &id : partial)
                QVERIFY2(expected.contains(id), qPrintable(id));
        }
    }

    void tidyRemovesOnlyWhatLeftTheServer()
    {
        Setup setup(true);
        fill(*setup.server, 230, 0);
        MailModel &model = setup.start();
        const auto account = setup.account();
        setup.offline(QStringLiteral("oneMonth"));
        QCOMPARE(setup.cached().size(), 230);

        // Another client deletes two messages; the loaded list and the reader hold one of them.
        setup.server->remove(QStringLiteral("i0003"));
        setup.server->remove(QStringLiteral("i0100"));
        const MessageItem shown(account->id(), cachedOnly(QStringLiteral("i0003"), QStringLiteral("in"), offlineNow));
        const MessageItem kept(account->id(), cachedOnly(QStringLiteral("i0004"), QStringLiteral("in"), offlineNow));
        model.setMessages({ shown, kept });
        model.setOpenedMessage(shown);
        model.setSelectedMessageIds({ shown.id() });
        // Finished mailboxes are not listed again: a new window lists them and the tidy follows.
        setup.offline(QStringLiteral("twoWeeks"));
        QCOMPARE(setup.cached(), setup.server->allIds());
        QCOMPARE(model.messages(), QList<MessageItem> { kept });
        QVERIFY(!model.openedMessage());
        QVERIFY(model.selectedMessageIds().isEmpty());
    }

    void tidyIsSkippedOrKept_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("tidied");
        QTest::newRow("a listing fails") << "listing" << false;
        QTest::newRow("bodies fail") << "bodies" << true;
        QTest::newRow("arrives meanwhile") << "arrival" << true;
    }
    void tidyIsSkippedOrKept()
    {
        QFETCH(QString, trouble);
        QFETCH(bool, tidied);
        Setup setup;
        fill(*setup.server, 20, 5);
        setup.start();
        const QString id = setup.accountId();
        run(setup.store().save(
            QList<Email> { cachedOnly(QStringLiteral("gone"), QStringLiteral("in"), offlineNow.addDays(-1)) }, id));
        if (trouble == u"listing")
            setup.server->failingMailboxes.insert(QStringLiteral("ar"));
        if (trouble == u"bodies")
            setup.server->bodiesFail = true;
        if (trouble == u"arrival") {
            // Another pass stores a new message while this run downloads: it was never listed here.
            setup.server->beforeCall = [&](int) {
                if (setup.server->calls == 4)
                    run(setup.store().save(
                        QList<Email> { cachedOnly(QStringLiteral("new"), QStringLiteral("in"), offlineNow) }, id));
            };
        }
        setup.offline(QStringLiteral("oneMonth"));
        QCOMPARE(!setup.cached().contains(QStringLiteral("gone")), tidied);
        if (trouble == u"arrival")
            QVERIFY(setup.cached().contains(QStringLiteral("new")));
        if (trouble == u"listing")
            QVERIFY(!setup.key(QStringLiteral("offline.done.") + id + QStringLiteral(".ar")));
    }

    void accountsThatAreNotListed()
    {
        Setup setup;
        fill(*setup.server, 5, 0);
        setup.server->sessionFailure = std::make_exception_ptr(IMAPError::refused(QStringLiteral("no")));
        setup.start();
        const QString id = setup.accountId();
        setup.offline(QStringLiteral("oneMonth"));
        // Never connected: skipped, bookkeeping included.
        QVERIFY(!setup.key(QStringLiteral("offline.window.") + id));
        QCOMPARE(setup.server->calls, 0);

        // Connected but without mailboxes: missing bodies still come, nothing is tidied.
        setup.account()->setJmapAccountId(QStringLiteral("A1"));
        setup.account()->setMailboxes({});
        run(setup.store().save(
            QList<Email> { cachedOnly(QStringLiteral("i0000"), QStringLiteral("in"), offlineNow.addDays(-1)),
                cachedOnly(QStringLiteral("x"), QStringLiteral("in"), offlineNow.addDays(-1)) },
            id));
        setup.offline(QStringLiteral("oneMonth"));
        QCOMPARE(setup.missingBodies(), 1);
        QCOMPARE(setup.cached(), (QStringList { QStringLiteral("i0000"), QStringLiteral("x") }));
    }

    // Where the server can, a listed message small enough comes whole and is stored with its body: only
    // the larger ones are asked for afterwards, and one the cache holds with its body is listed alone.
    void smallMessagesComeWholeWithTheirListing()
    {
        Setup setup(true);
        ServerMail &server = *setup.server;
        server.listsWhole = true;
        fill(server, 450, 30);
        for (Email &email : server.mailboxes[QStringLiteral("in")])
            email.size = email.id == u"i0003" || email.id == u"i0300" ? OfflineSync::listedWhole + 1 : 2000;
        MailModel &model = setup.start();
        Email stored = server.mailboxes[QStringLiteral("in")].at(1);
        stored.bodyValues
            = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), EmailBodyValue { "Kept", false, false } } };
        run(setup.store().saveBody(stored, setup.accountId()));
        std::optional<OfflineProgress> tidying;
        QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property p) {
            if (p == MailModel::Property::offlineProgress && model.offlineProgress()
                && model.offlineProgress()->stage.startsWith(QStringLiteral("Tidying")))
                tidying = model.offlineProgress();
        });
        setup.offline(QStringLiteral("all"));

        QCOMPARE(setup.cached(), server.allIds());
        QCOMPARE(setup.missingBodies(), 0);
        QCOMPARE(server.bodyRequests, (QList<QStringList> { { QStringLiteral("i0003"), QStringLiteral("i0300") } }));
        for (const QStringList &ids : std::as_const(server.wholeListings))
            QVERIFY(!ids.contains(stored.id));
        QCOMPARE(run(setup.store().body(setup.accountId(), stored.id))->bodyValues->value("1").value,
            QStringLiteral("Kept"));
        const std::optional<Email> body = run(setup.store().body(setup.accountId(), QStringLiteral("a0007")));
        QVERIFY(body && body->refinedPreview);
        QVERIFY(body->refinedPreview->startsWith(QStringLiteral("The body of message a0007")));
        // Every message listed once; all but the one stored before came with a body.
        QVERIFY(tidying);
        QCOMPARE(tidying->enumerated, 480);
        QCOMPARE(tidying->downloaded, 479);
    }

    // The bodies come mailbox by mailbox, newest first, many to a request: a request never names two
    // mailboxes, a mailbox is not come back to, and a large message does not share its request with
    // more than its byte budget allows.
    void bodiesMailboxByMailbox()
    {
        Setup setup(true);
        fill(*setup.server, 450, 30);
        for (int i = 0; i < 7; ++i)
            setup.server->add(QStringLiteral("big"), QStringLiteral("g%1").arg(i), offlineNow.addSecs(-1800 * (i + 1)));
        // Listed sizes: two messages of 3 MB and one of 5 MB among small ones.
        for (Email &email : setup.server->mailboxes[QStringLiteral("big")])
            email.size = email.id == u"g1" || email.id == u"g2" ? 3000000 : email.id == u"g4" ? 5000000 : 2000;
        setup.start();
        setup.offline(QStringLiteral("all"));
        QCOMPARE(setup.missingBodies(), 0);

        QStringList order;
        QList<QStringList> requests;
        for (const QStringList &ids : std::as_const(setup.server->bodyRequests)) {
            const QString mailbox = ids.first().startsWith(u'i') ? QStringLiteral("in")
                : ids.first().startsWith(u'a')                   ? QStringLiteral("ar")
                                                                 : QStringLiteral("big");
            for (const QString &id : ids)
                QVERIFY2(id.startsWith(mailbox == u"in" ? u'i' : mailbox == u"ar" ? u'a' : u'g'), qPrintable(id));
            if (order.isEmpty() || order.last() != mailbox) {
                QVERIFY2(!order.contains(mailbox), qPrintable(mailbox));
                order << mailbox;
            }
            requests << ids;
        }
        QCOMPARE(order.size(), 3);
        QStringList inbox;
        for (const QStringList &ids : std::as_const(requests))
            if (ids.first().startsWith(u'i'))
                inbox += ids;
        QCOMPARE(inbox.size(), 450);
        QCOMPARE(inbox.first(), QStringLiteral("i0000"));
        QVERIFY(std::is_sorted(inbox.cbegin(), inbox.cend()));
        // Inbox 200 + 200 + 50, Archive 30, then the large ones within 4 MiB a request, a larger one alone.
        QCOMPARE(requests.size(), 3 + 1 + 4);
        QVERIFY(requests.contains(QStringList { QStringLiteral("g0"), QStringLiteral("g1") }));
        QVERIFY(requests.contains(QStringList { QStringLiteral("g2"), QStringLiteral("g3") }));
        QVERIFY(requests.contains(QStringList { QStringLiteral("g4") }));
        QVERIFY(requests.contains(QStringList { QStringLiteral("g5"), QStringLiteral("g6") }));
        // Each body is whole in the cache with its preview made from it.
        const std::optional<Email> body = run(setup.store().body(setup.accountId(), QStringLiteral("g4")));
        QVERIFY(body && body->refinedPreview && body->bodyValues);
        QVERIFY(body->refinedPreview->startsWith(QStringLiteral("The body of message g4")));
    }

    // Stopped between two requests, the first one's answer is stored and no request follows; an account
    // removed while a request is under way has its answer dropped. A new run fetches only what is left.
    void stoppedOrRemovedBetweenBatches_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("stopped") << false;
        QTest::newRow("account removed") << true;
    }
    void stoppedOrRemovedBetweenBatches()
    {
        QFETCH(bool, removed);
        Setup setup;
        fill(*setup.server, 450, 0);
        MailModel &model = setup.start();
        const auto account = setup.account();
        std::stop_source stop;
        const auto connection = QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property p) {
            if (!removed && p == MailModel::Property::offlineProgress && model.offlineProgress()
                && model.offlineProgress()->stage.startsWith(QStringLiteral("Downloading")))
                stop.request_stop();
        });
        setup.server->beforeCall = [&](int) {
            if (removed && setup.server->bodyRequests.size() == 2)
                account->markRemoved();
        };
        setup.offline(QStringLiteral("all"), stop.get_token());
        QObject::disconnect(connection);
        setup.server->beforeCall = nullptr;
        QCOMPARE(setup.server->bodyRequests.size(), removed ? 2 : 1);
        QVERIFY(!model.offlineProgress());
        QCOMPARE(setup.missingBodies(), 250);
        if (removed)
            return;
        setup.server->bodyRequests.clear();
        setup.offline(QStringLiteral("all"));
        QCOMPARE(setup.missingBodies(), 0);
        QCOMPARE(setup.server->bodyRequests.size(), 2);
        QCOMPARE(setup.server->bodyRequests.first().first(), QStringLiteral("i0200"));
    }

    // The model's entry points: progress while a run goes on, stopping it, the switch, the summary.
    void modelStartsStopsAndSums()
    {
        Setup setup;
        fill(*setup.server, 450, 0);
        MailModel &model = setup.start();
        QVERIFY(!model.offlineTask());
        model.syncOfflineCache();
        QVERIFY(!model.offlineTask() && !model.isOfflineSyncRunning()); // switched off

        setup.fixture.preferences.setOfflineCacheEnabled(true);
        // The settings' Stop button, pressed while the sixth server call (the second body request of 200) is
        // under way.
        std::optional<OfflineProgress> seen;
        bool wasRunning = false;
        bool stopped = false;
        setup.server->beforeCall = [&](int call) {
            if (call != 6)
                return;
            wasRunning = model.isOfflineSyncRunning();
            seen = model.offlineProgress();
            model.cancelOfflineSync();
            stopped = !model.isOfflineSyncRunning() && !model.offlineTask();
        };
        model.syncOfflineCache();
        QVERIFY(ModelFixture::waitFor([&] { return seen.has_value(); }));
        QVERIFY(wasRunning && stopped);
        QCOMPARE(seen->stage, QStringLiteral("Downloading ann…"));
        QCOMPARE(seen->enumerated, 453);
        QCOMPARE(seen->downloaded, 200);
        QCOMPARE(seen->remaining, 250);

        // Download Now: the next run goes on from what the stopped one stored.
        setup.server->beforeCall = nullptr;
        model.syncOfflineCache();
        QVERIFY(ModelFixture::waitFor([&] { return !model.isOfflineSyncRunning() && setup.missingBodies() == 0; }));
        QCOMPARE(setup.cached().size(), 450);

        const std::optional<OfflineCacheSummary> summary = run(model.offlineCacheSummary());
        QVERIFY(summary);
        QCOMPARE(summary->messages, 450);
        QCOMPARE(summary->withBodies, 450);
        QCOMPARE(summary->bytes, MailStore::diskSize());
        QCOMPARE((OfflineCacheSummary { 450, 300, 2000000 }).text(),
            QStringLiteral("300 of 450 messages downloaded · 2 MB"));
    }

    void summaryWithoutCacheOrAccounts()
    {
        {
            ModelFixture fixture;
            fixture.cacheFails = true;
            MailModel &model = fixture.make();
            run(model.start());
            QVERIFY(!run(model.offlineCacheSummary()));
        }
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.start());
        const std::optional<OfflineCacheSummary> summary = run(model.offlineCacheSummary());
        QVERIFY(summary);
        QCOMPARE(summary->messages, 0);
        QCOMPARE(summary->withBodies, 0);
    }
};

OSTREL_TEST_GUILESS_MAIN(OfflineSyncTest)
#include "tst_offlinesync.moc"
