// The offline download against the loopback Dovecot over IMAP (whole-day date searches). On one
// account, 5,000 messages in three mailboxes written straight into the user's Maildir: a whole pass with
// its state keys, progress and summary; the 90 % rule; a body the server cannot give; a pass stopped at
// a random point and run again; a change of window; a tidy after another client deleted messages. On a
// small account of its own: a mailbox with more messages in one second than a page holds, mail arriving
// during a pass, a mailbox made anew (another UIDVALIDITY) between a stopped pass and the next, and a
// message moved by the user while the batch that lists it is on its way.
#include "DovecotAccount.h"
#include "OfflineTestSupport.h"
#include "TestMain.h"

#include "core/ByteFormat.h"
#include "core/PreviewText.h"
#include "imap/IMAPBackend.h"

#include <QtCore/QRandomGenerator>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// One time for every pass, so that their windows start at the same second.
const QDateTime runStart = QDateTime::currentDateTimeUtc();

const QList<std::pair<QString, int>> folders { { QStringLiteral("Offline 1"), 2500 },
    { QStringLiteral("Offline 2"), 1500 }, { QStringLiteral("Offline 3"), 1000 } };

AccountCredentials dovecotAlice()
{
    return testservers::dovecotAccount(QStringLiteral("alice"));
}

// The small account of the crowded mailbox and the arrivals.
AccountCredentials dovecotFrank()
{
    return testservers::dovecotAccount(QStringLiteral("frank"));
}

std::shared_ptr<MailBackend> imapBackend(const AccountCredentials &credentials)
{
    return std::make_shared<IMAPBackend>(credentials);
}

// The ids the server holds, received at or after the date, in every mailbox.
QStringList serverIds(IMAPBackend &client, const std::optional<QDateTime> &since)
{
    QStringList ids;
    for (const Mailbox &mailbox : run(client.listMailboxes())) {
        for (qint64 position = 0;; position += 1000) {
            const MailFilter inMailbox = MailFilter::inMailbox(mailbox.id);
            const auto page = run(client.query(
                since ? MailFilter::and_({ inMailbox, MailFilter::after(*since) }) : inMailbox, position, 1000, false));
            for (const Email &email : page.emails)
                if (!since || email.date() >= *since)
                    ids << email.id;
            if (page.emails.size() < 1000)
                break;
        }
    }
    ids.sort();
    return ids;
}

// The program's IMAP back end, except that the answer to the offline listing of one mailbox is held
// until `whileOnItsWay` has run: the user acts while a batch is still on its way to the cache.
class HeldListing : public IMAPBackend {
public:
    using IMAPBackend::IMAPBackend;
    QString mailbox;
    std::function<QCoro::Task<>(QList<Email>)> whileOnItsWay;

    QCoro::Task<QList<Email>> streamListing(QStringList ids, qint64 wholeUpTo,
        std::function<void(const QList<Email> &)> arrived, std::stop_token token = {}) override
    {
        const bool holding = whileOnItsWay && !ids.isEmpty() && ids.first().startsWith(mailbox + u'\u0001');
        QList<QList<Email>> held;
        const QList<Email> page = co_await IMAPBackend::streamListing(
            std::move(ids), wholeUpTo,
            [&](const QList<Email> &batch) {
                if (holding)
                    held << batch;
                else if (arrived)
                    arrived(batch);
            },
            token);
        // `whileOnItsWay` is given the page held, never an empty one.
        if (holding && !page.isEmpty()) {
            const auto act = std::exchange(whileOnItsWay, {});
            co_await act(page);
        }
        for (const QList<Email> &batch : std::as_const(held))
            if (arrived)
                arrived(batch);
        co_return page;
    }
};

} // namespace

class OfflineDovecotTest : public QObject {
    Q_OBJECT
    std::unique_ptr<IMAPBackend> m_other;
    std::unique_ptr<IMAPBackend> m_frankOther;

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_DOVECOT_DIR"), "the dovecot fixture did not run");
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-offline-dovecot-log"));
        // Each folder reaches back about nine weeks.
        const qint64 newest = runStart.toSecsSinceEpoch() - 3600;
        for (const auto &[name, count] : folders)
            QVERIFY(testservers::fillDovecot(
                dovecotAlice(), QStringLiteral("maildir"), name, count, newest, 63 * 86400 / count));
        m_other = std::make_unique<IMAPBackend>(dovecotAlice());
        run(m_other->openSession());
    }

    void cleanupTestCase()
    {
        for (const auto &other : { m_other.get(), m_frankOther.get() })
            if (other)
                run(other->close());
    }

    void wholePassKeysRuleAndSummary()
    {
        OfflinePasses offline(dovecotAlice(), runStart, imapBackend);
        MailModel &model = *offline.model;
        const auto account = offline.account();
        QCOMPARE(account->status().label(), QStringLiteral("Connected"));
        // A cached message the server never had, received today: its body is asked for once.
        Email ghost(QStringLiteral("Offline 1\u0001999999"));
        ghost.receivedAt = QDateTime::currentDateTimeUtc();
        ghost.mailboxIds = QMap<QString, bool> { { QStringLiteral("Offline 1"), true } };
        run(model.store()->save(QList<Email> { ghost }, offline.accountId()));

        qint64 listed = 0;
        QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property p) {
            if (p == MailModel::Property::offlineProgress && model.offlineProgress())
                listed = std::max(listed, model.offlineProgress()->enumerated);
        });
        QElapsedTimer timer;
        timer.start();
        offline.pass(QStringLiteral("all"));
        qInfo("whole pass of %lld messages in %lld ms", qlonglong(offline.cached().size()), qlonglong(timer.elapsed()));

        const QStringList all = serverIds(*m_other, std::nullopt);
        QVERIFY(all.size() >= 5000);
        QCOMPARE(offline.cached(), all);
        QCOMPARE(offline.missingBodies(), 0);
        // The previews kept are those made from the bodies.
        const QStringList filled = all.filter(QStringLiteral("Offline 2\u0001"));
        for (const QString &id : { filled.first(), filled.at(filled.size() / 2), filled.last() }) {
            const std::optional<Email> stored = run(model.store()->body(offline.accountId(), id));
            QVERIFY(stored && stored->refinedPreview);
            QCOMPARE(stored->refinedPreview, PreviewText::make(*stored));
        }
        QVERIFY(model.unavailableBodies().contains(ghost.id));
        QVERIFY(listed >= 5000);
        QCOMPARE(offline.key(QStringLiteral("window")), std::optional<QString>(QStringLiteral("all")));
        for (const auto &[name, count] : folders) {
            QCOMPARE(offline.key(QStringLiteral("done"), name), std::optional<QString>(QStringLiteral("1")));
            QVERIFY(OfflineSync::cursorDate(offline.key(QStringLiteral("oldest"), name).value_or(QString())));
        }
        const std::optional<OfflineCacheSummary> summary = run(model.offlineCacheSummary());
        QVERIFY(summary);
        QCOMPARE(summary->text(),
            QString::number(all.size()) + QStringLiteral(" of ") + QString::number(all.size())
                + QStringLiteral(" messages downloaded · ") + ByteFormat::string(MailStore::diskSize()));

        // Under "all", a finished mailbox the cache holds less than 90 % of is listed again.
        run(model.syncMailboxes(account, true));
        QStringList dropped;
        for (const QString &id : all)
            if (id.startsWith(QStringLiteral("Offline 3\u0001")) && dropped.size() < 150)
                dropped << id;
        run(model.store()->deleteEmails(offline.accountId(), dropped));
        offline.pass(QStringLiteral("all"));
        QCOMPARE(offline.cached(), all);
        QCOMPARE(offline.missingBodies(), 0);
    }

    void stoppedPassWindowsAndTidy()
    {
        // The reference: one uninterrupted pass over the month.
        OfflinePasses reference(dovecotAlice(), runStart, imapBackend);
        int publishes = 0;
        QObject::connect(reference.model, &MailModel::changed, reference.model, [&](MailModel::Property p) {
            if (p == MailModel::Property::offlineProgress)
                ++publishes;
        });
        reference.pass(QStringLiteral("oneMonth"));
        const QStringList month = reference.cached();
        QCOMPARE(month, serverIds(*m_other, reference.cutoff(QStringLiteral("oneMonth"))));
        QVERIFY(month.size() > 2000 && month.size() < 4000);

        OfflinePasses stopped(dovecotAlice(), runStart, imapBackend);
        const int stopAt = 1 + QRandomGenerator::global()->bounded(publishes - 1);
        qInfo("stopping after progress line %d of %d", stopAt, publishes);
        stopped.passStoppedAt(QStringLiteral("oneMonth"), stopAt);
        stopped.pass(QStringLiteral("oneMonth"));
        QCOMPARE(stopped.cached(), month);
        QCOMPARE(stopped.missingBodies(), 0);

        // Another client deletes messages; a narrower window lists again, prunes, and tidies away
        // exactly what left the server.
        const QStringList before = serverIds(*m_other, stopped.cutoff(QStringLiteral("twoWeeks")));
        const QStringList deleted { before.at(10), before.at(before.size() / 2), before.at(before.size() - 10) };
        for (const QString &id : deleted)
            QVERIFY(stopped.cached().contains(id));
        run(m_other->destroy(deleted));
        stopped.pass(QStringLiteral("twoWeeks"));
        const QStringList fortnight = serverIds(*m_other, stopped.cutoff(QStringLiteral("twoWeeks")));
        QCOMPARE(stopped.cached(), fortnight);
        for (const QString &id : deleted)
            QVERIFY(!fortnight.contains(id));
        QCOMPARE(stopped.missingBodies(), 0);
    }

    void crowdedArrivalsAndNewValidity()
    {
        // Two mailboxes reaching back about nine weeks, the first longer than a page; and 450 messages
        // received in one second: more than two pages that no date can tell apart.
        const qint64 newest = runStart.toSecsSinceEpoch() - 3600;
        QVERIFY(testservers::fillDovecot(
            dovecotFrank(), QStringLiteral("maildir"), QStringLiteral("Offline 2"), 250, newest, 63 * 86400 / 250));
        QVERIFY(testservers::fillDovecot(
            dovecotFrank(), QStringLiteral("maildir"), QStringLiteral("Offline 3"), 40, newest, 63 * 86400 / 40));
        const qint64 second = runStart.toSecsSinceEpoch() - 7200;
        QVERIFY(testservers::fillDovecot(
            dovecotFrank(), QStringLiteral("append"), QStringLiteral("Crowded"), 450, second, 0));
        m_frankOther = std::make_unique<IMAPBackend>(dovecotFrank());
        IMAPBackend &other = *m_frankOther;
        run(other.openSession());
        OfflinePasses offline(dovecotFrank(), runStart, imapBackend);
        MailModel &model = *offline.model;
        const auto account = offline.account();
        const QStringList known = serverIds(other, std::nullopt);

        // While "Offline 2" is listed (its search made), a message comes to it and one to "Offline 3",
        // which is listed later in the same pass.
        int lines = 0;
        const auto arrivals = QObject::connect(&model, &MailModel::changed, &model, [&](MailModel::Property p) {
            if (p != MailModel::Property::offlineProgress || !model.offlineProgress()
                || model.offlineProgress()->stage != QStringLiteral("Listing Offline 2…") || ++lines != 2)
                return;
            testservers::appendToDovecot(dovecotFrank(),
                { testservers::dovecotMessage(QStringLiteral("frank"), QStringLiteral("After the search")) },
                QStringLiteral("Offline 2"));
            testservers::appendToDovecot(dovecotFrank(),
                { testservers::dovecotMessage(QStringLiteral("frank"), QStringLiteral("Before the listing")) },
                QStringLiteral("Offline 3"));
        });
        offline.pass(QStringLiteral("all"));
        QObject::disconnect(arrivals);
        QVERIFY(lines >= 2);
        const QStringList all = serverIds(other, std::nullopt);
        QCOMPARE(all.size(), known.size() + 2);
        // Everything the pass found is kept, the crowded second whole; of the arrivals, the one in a
        // mailbox not yet searched is listed now, the other is left to the next listing of its mailbox.
        QStringList notCached;
        for (const QString &id : all)
            if (!offline.cached().contains(id))
                notCached << id;
        QCOMPARE(notCached.size(), 1);
        QVERIFY(notCached.first().startsWith(QStringLiteral("Offline 2\u0001")));
        QVERIFY(!known.contains(notCached.first()));
        QCOMPARE(offline.cached().size(), all.size() - 1);
        QCOMPARE(offline.missingBodies(), 0);
        // The next window lists every mailbox again and finds it.
        offline.pass(QStringLiteral("oneYear"));
        QCOMPARE(offline.cached(), all);

        // A pass stopped in "Crowded" after its first page; the mailbox is then made anew with other
        // messages under the same UIDs and fewer of them; the next pass drops what the cache held of the
        // old mailbox, with its cursor, and lists the new one from the top.
        OfflinePasses stopped(dovecotFrank(), runStart, imapBackend);
        int crowdedLines = 0;
        std::stop_source stop;
        const auto stopper
            = QObject::connect(stopped.model, &MailModel::changed, stopped.model, [&](MailModel::Property p) {
                  const auto &progress = stopped.model->offlineProgress();
                  if (p == MailModel::Property::offlineProgress && progress
                      && progress->stage == QStringLiteral("Listing Crowded…") && ++crowdedLines == 2)
                      stop.request_stop();
              });
        stopped.pass(QStringLiteral("all"), stop.get_token());
        QObject::disconnect(stopper);
        QCOMPARE(stopped.cached().filter(QStringLiteral("Crowded\u0001")).size(), 200);
        QVERIFY(stopped.key(QStringLiteral("oldest"), QStringLiteral("Crowded")));
        QVERIFY(!stopped.key(QStringLiteral("done"), QStringLiteral("Crowded")));
        QVERIFY(testservers::fillDovecot(
            dovecotFrank(), QStringLiteral("append"), QStringLiteral("Crowded"), 300, second - 600, 1));
        stopped.pass(QStringLiteral("all"));
        const QStringList now = serverIds(other, std::nullopt);
        for (const QString &id : now)
            QVERIFY2(stopped.cached().contains(id), qPrintable(id));
        // The cached envelopes are those of the messages the UIDs name now.
        const QStringList crowded = now.filter(QStringLiteral("Crowded\u0001"));
        QCOMPARE(crowded.size(), 300);
        QHash<QString, QString> subjects;
        for (const Email &email :
            run(stopped.model->store()->emailsInMailbox(stopped.accountId(), QStringLiteral("Crowded"), 1000, 0)))
            subjects.insert(email.id, email.subject.value_or(QString()));
        for (const Email &email : run(other.envelopes(crowded)))
            QCOMPARE(subjects.value(email.id), email.subject.value_or(QString()));
        QCOMPARE(stopped.cached(), now);
        QCOMPARE(stopped.key(QStringLiteral("done"), QStringLiteral("Crowded")),
            std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(stopped.missingBodies(), 0);
        stopped.pass(QStringLiteral("oneYear"));
        QCOMPARE(stopped.cached(), now);
        QCOMPARE(stopped.missingBodies(), 0);
    }

    // The user moves a message out of the shown mailbox while the offline listing of that mailbox has
    // it, whole, in a batch still on its way to the cache: the batch does not bring it back under its
    // old id, and the cache ends as the server is.
    void movedWhileItsBatchIsOnTheWay()
    {
        const qint64 newest = runStart.toSecsSinceEpoch() - 3600;
        QVERIFY(testservers::fillDovecot(
            dovecotFrank(), QStringLiteral("append"), QStringLiteral("Moving from"), 30, newest, 600));
        IMAPBackend other(dovecotFrank());
        run(other.openSession());
        run(other.createMailbox(QStringLiteral("Moving to"), std::nullopt));
        std::shared_ptr<HeldListing> backend;
        OfflinePasses offline(dovecotFrank(), runStart, [&](const AccountCredentials &credentials) {
            backend = std::make_shared<HeldListing>(credentials);
            return backend;
        });
        MailModel &model = *offline.model;
        const auto account = offline.account();
        model.setSelection(SidebarSelection::mailbox(account->ref(QStringLiteral("Moving from"))));
        QVERIFY(settleList(model));
        QCOMPARE(model.messages().size(), 30);
        // Showing the mailbox stored its messages with the bodies their previews were made from: the
        // offline listing is to bring them whole again.
        ModelFixture::waitFor([&] {
            for (const MessageItem &row : model.messages())
                if (!row.email.refinedPreview)
                    return false;
            return true;
        });
        const QSet<QString> shown = run(model.store()->cachedIds(offline.accountId()));
        run(model.store()->deleteEmails(offline.accountId(), QStringList(shown.cbegin(), shown.cend())));

        QString moved;
        bool cameWhole = false;
        backend->mailbox = QStringLiteral("Moving from");
        const MailboxRef target = account->ref(QStringLiteral("Moving to"));
        backend->whileOnItsWay = [&](QList<Email> page) {
            moved = page.first().id;
            cameWhole = page.first().bodyStructure.has_value();
            QStringList rows;
            for (const MessageItem &row : model.messages())
                if (row.email.id == moved)
                    rows << row.id();
            return model.move(rows, target);
        };
        offline.pass(QStringLiteral("all"));
        QVERIFY(!moved.isEmpty());
        QVERIFY(cameWhole);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));

        const QStringList now = serverIds(other, std::nullopt);
        QVERIFY(!now.contains(moved));
        const QStringList left = now.filter(QStringLiteral("Moving from\u0001"));
        QCOMPARE(left.size(), 29);
        QStringList cachedThere
            = run(model.store()->emailIds(offline.accountId(), QStringLiteral("Moving from"))).values();
        cachedThere.sort();
        QCOMPARE(cachedThere, left);
        QCOMPARE(now.filter(QStringLiteral("Moving to\u0001")).size(), 1);
        QCOMPARE(offline.cached(), now);
        QCOMPARE(offline.missingBodies(), 0);
        run(other.close());
    }
};

OSTREL_TEST_GUILESS_MAIN(OfflineDovecotTest)
#include "tst_offlinedovecot.moc"
