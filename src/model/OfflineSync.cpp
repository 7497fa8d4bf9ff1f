#include "model/OfflineSync.h"

#include "core/ByteFormat.h"
#include "core/Cancellation.h"
#include "core/MailBackend.h"
#include "core/PreviewText.h"
#include "core/Uuid.h"
#include "model/MailAccount.h"
#include "store/MailStore.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <iterator>

namespace ostrel {

namespace {

// The cache steers the next run only: a failed read counts as nothing stored, a failed write is lost.
template <class T> QCoro::Task<T> quietly(QCoro::Task<T> task, T fallback)
{
    try {
        co_return co_await std::move(task);
    } catch (const std::exception &) {
        co_return fallback;
    }
}

QCoro::Task<> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

// Gives each message that lacks one its refined preview: the back end's own when it made it from the
// body (`fromBodies`). Pure work on the messages alone, so that it can run on the thread pool: a
// preview made from HTML takes a while.
QList<Email> withRefinedPreviews(QList<Email> emails, bool fromBodies)
{
    for (Email &email : emails) {
        if (email.refinedPreview)
            continue;
        if (fromBodies && OfflineSync::previewLimit == PreviewText::defaultLimit)
            email.refinedPreview = email.preview;
        else
            email.refinedPreview = PreviewText::make(email, OfflineSync::previewLimit);
    }
    return emails;
}

QDateTime oldestDate(const QList<Email> &emails, std::optional<QDateTime> oldest)
{
    for (const Email &email : emails) {
        const QDateTime date = email.date();
        if (!oldest || date < *oldest)
            oldest = date;
    }
    return *oldest;
}

} // namespace

QString OfflineCacheSummary::text() const
{
    return QString::number(withBodies) + QStringLiteral(" of ") + QString::number(messages)
        + QStringLiteral(" messages downloaded · ") + ByteFormat::string(bytes);
}

struct OfflineSync::AccountRun {
    AccountPointer account;
    std::shared_ptr<MailStore> store;
    std::shared_ptr<MailBackend> backend;
    QString accountId;
    std::optional<QDateTime> cutoff;
    std::stop_token token;
    std::weak_ptr<int> alive;
    // Every id found on the server (or counted as found) in this run: what the tidy keeps.
    QSet<QString> serverIds;
    bool listingComplete = true;
    qint64 enumerated = 0;
    qint64 downloaded = 0;
    // IMAP compares dates by whole days: a mailbox is searched once and listed by UID (listMailbox).
    bool wholeDays = false;

    bool gone() const { return alive.expired(); }
    // A removed account's run stores nothing more, stopped or not: its rows would outlive the purge.
    bool cancelled() const { return token.stop_requested() || account->isRemoved(); }
};

OfflineSync::OfflineSync(Hooks hooks, QSet<QString> &unavailableBodies)
    : m_hooks(std::move(hooks))
    , m_unavailableBodies(unavailableBodies)
{
}

OfflineSync::~OfflineSync() = default;

QString OfflineSync::windowKey(const QUuid &accountId)
{
    return QStringLiteral("offline.window.") + uuidText(accountId);
}

QString OfflineSync::cursorKey(const QUuid &accountId, const QString &mailboxId)
{
    return QStringLiteral("offline.oldest.") + uuidText(accountId) + QLatin1Char('.') + mailboxId;
}

QString OfflineSync::doneKey(const QUuid &accountId, const QString &mailboxId)
{
    return QStringLiteral("offline.done.") + uuidText(accountId) + QLatin1Char('.') + mailboxId;
}

QString OfflineSync::cursorText(const QDateTime &date)
{
    const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    // Fixed notation: the shortest form that reads back the same, never an exponent.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<QDateTime> OfflineSync::cursorDate(const QString &text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || std::abs(seconds) > 1e14)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

void OfflineSync::publish(const std::optional<OfflineProgress> &progress)
{
    if (m_hooks.publish)
        m_hooks.publish(progress);
}

QCoro::Task<> OfflineSync::run(
    QList<AccountPointer> accounts, QString retention, std::optional<QDateTime> cutoff, std::stop_token token)
{
    const std::weak_ptr<int> alive = m_alive;
    for (const AccountPointer &account : accounts) {
        if (token.stop_requested())
            break;
        const std::shared_ptr<MailStore> store = m_hooks.store ? m_hooks.store() : nullptr;
        if (!account->jmapAccountId() || !store)
            continue;

        AccountRun run;
        run.account = account;
        run.store = store;
        run.backend = account->backend();
        run.accountId = uuidText(account->id());
        run.cutoff = cutoff;
        run.token = token;
        run.alive = alive;
        run.wholeDays = !account->usesJMAP();
        const QList<Mailbox> mailboxes = account->mailboxes();

        // A window other than the one the bookkeeping was made for starts every listing afresh.
        const std::optional<QString> window
            = co_await quietly(store->state(windowKey(account->id())), std::optional<QString>());
        if (run.gone())
            co_return;
        if (window != retention) {
            for (const Mailbox &mailbox : mailboxes) {
                co_await quietly(store->setState(cursorKey(account->id(), mailbox.id), std::nullopt));
                co_await quietly(store->setState(doneKey(account->id(), mailbox.id), std::nullopt));
            }
            co_await quietly(store->setState(windowKey(account->id()), retention));
            if (run.gone())
                co_return;
        }
        if (cutoff) {
            co_await quietly(store->pruneEmails(run.accountId, *cutoff), qint64(0));
            if (run.gone())
                co_return;
        }
        // What the cache holds before the pass: only these may be tidied away. A message another pass
        // stores meanwhile (a new arrival) was not listed here and must not be taken for a deleted one.
        const QSet<QString> before = co_await quietly(store->cachedIds(run.accountId, cutoff), QSet<QString>());
        if (run.gone())
            co_return;

        if (!co_await listMailboxes(run))
            co_return;
        if (run.cancelled())
            break;
        co_await download(run);
        if (run.gone())
            co_return;
        if (run.cancelled())
            break;
        if (run.listingComplete && !run.serverIds.isEmpty()) {
            publish(OfflineProgress { QStringLiteral("Tidying ") + account->label() + QStringLiteral("…"),
                run.enumerated, run.downloaded, 0 });
            co_await reconcileDeletions(account, run.serverIds, cutoff, before);
            if (run.gone())
                co_return;
        }
    }
    publish(std::nullopt);
}

QCoro::Task<bool> OfflineSync::listMailboxes(AccountRun &run)
{
    const QUuid id = run.account->id();
    const QList<Mailbox> mailboxes = run.account->mailboxes();
    for (const Mailbox &mailbox : mailboxes) {
        if (run.cancelled())
            co_return true;
        const QSet<QString> cached = co_await quietly(run.store->emailIds(run.accountId, mailbox.id), QSet<QString>());
        if (run.gone())
            co_return false;
        const std::optional<QString> done
            = co_await quietly(run.store->state(doneKey(id, mailbox.id)), std::optional<QString>());
        if (run.gone())
            co_return false;
        if (done == u"1") {
            // Under "all", a finished mailbox the cache holds less than 90 % of is listed again.
            const qint64 total = mailbox.totalEmails.value_or(0);
            const bool relist = !run.cutoff && total > 0 && qint64(cached.size()) * 10 < total * 9;
            if (!relist) {
                run.serverIds.unite(cached);
                continue;
            }
            co_await quietly(run.store->setState(doneKey(id, mailbox.id), std::nullopt));
            co_await quietly(run.store->setState(cursorKey(id, mailbox.id), std::nullopt));
            if (run.gone())
                co_return false;
        }
        if (!co_await listMailbox(run, mailbox.id, mailbox.name, cached))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> OfflineSync::listMailbox(
    AccountRun &run, const QString &mailboxId, const QString &name, const QSet<QString> &cached)
{
    const QUuid id = run.account->id();
    const std::optional<QString> stored
        = co_await quietly(run.store->state(cursorKey(id, mailboxId)), std::optional<QString>());
    if (run.gone())
        co_return false;
    std::optional<QDateTime> cursor = stored ? cursorDate(*stored) : std::nullopt;
    // A listing that resumes below a cursor does not list again what lies above it: what the cache
    // holds of the mailbox counts as found, so the tidy leaves it alone.
    if (cursor)
        run.serverIds.unite(cached);
    QSet<QString> listed;

    const auto filterBelow = [&](const std::optional<QDateTime> &bound) {
        QList<MailFilter> conditions { MailFilter::inMailbox(mailboxId) };
        if (run.cutoff)
            conditions << MailFilter::after(*run.cutoff);
        if (bound)
            conditions << MailFilter::before(bound->addSecs(1));
        return conditions.size() == 1 ? conditions.first() : MailFilter::and_(conditions);
    };
    // A whole-day search also answers with the cutoff day's earlier messages. They are outside the
    // window: stored now, the next run's prune would drop them again, and a run stopped and resumed
    // would end with other messages than one whole run.
    const auto inWindow = [&](const Email &email) { return !run.cutoff || email.date() >= *run.cutoff; };
    const auto kept = [&](const QList<Email> &page) {
        QList<Email> emails;
        emails.reserve(page.size());
        std::copy_if(page.cbegin(), page.cend(), std::back_inserter(emails), inWindow);
        return emails;
    };
    // Counts a page once what the window keeps of it is stored.
    const auto count = [&](const QList<Email> &page) {
        for (const Email &email : page) {
            if (!inWindow(email))
                continue;
            listed.insert(email.id);
            run.serverIds.insert(email.id);
            if (email.bodyStructure)
                ++run.downloaded;
        }
        run.enumerated += page.size();
    };
    // The cache's deletion mark when the last page was asked for: a message moved or deleted while
    // the page was on its way is not stored again.
    quint64 askedAt = 0;
    // Stores one page and counts it.
    const auto take = [&](const QList<Email> &page) -> QCoro::Task<> {
        // A cancelled run stores nothing more: the account may be on its way out of the cache.
        if (run.cancelled())
            co_return;
        co_await quietly(run.store->saveListed(kept(page), run.accountId, askedAt), QSet<QString>());
        count(page);
    };

    // A failed request keeps the cursor for the next run and keeps this run from tidying.
    const auto failed = [&] {
        if (!run.gone() && !run.cancelled())
            run.listingComplete = false;
    };
    // One page of the listing; none when the query failed.
    const auto fetch = [&](MailFilter filter) -> QCoro::Task<std::optional<QList<Email>>> {
        const std::shared_ptr<MailBackend> backend = run.backend;
        askedAt = run.store->deletionMark();
        try {
            co_return (co_await backend->query(std::move(filter), 0, pageSize, false, run.token)).emails;
        } catch (const std::exception &) {
            failed();
            co_return std::nullopt;
        }
    };

    const auto progress = [&] {
        publish(OfflineProgress { QStringLiteral("Listing ") + name + QStringLiteral("…"), run.enumerated, 0, 0 });
    };
    if (run.wholeDays) {
        // IMAP matches dates by whole days, and each date in a search costs the server a pass over the
        // whole mailbox: the window is searched once and its hits are read by UID a page at a time, in
        // the search's order (newest first), so no date bounds a page and messages sharing a second or
        // a day are all listed whatever their number. A resumed listing searches from two days above
        // the cursor, which covers the cursor's day in whatever zone the server judges days.
        progress();
        QStringList ids;
        try {
            const std::shared_ptr<MailBackend> backend = run.backend;
            const std::optional<QDateTime> bound = cursor ? std::optional<QDateTime>(cursor->addDays(2)) : std::nullopt;
            std::optional<MailFilter> filter = filterBelow(bound);
            ids = co_await backend->matchingIds(std::move(filter), run.token);
        } catch (const std::exception &) {
            failed();
            co_return !run.gone();
        }
        if (run.gone())
            co_return false;
        // A mailbox made anew (another UIDVALIDITY) loses its cursor and its cached messages when the
        // search meets it: its listing then starts again from the top.
        if (cursor && !co_await quietly(run.store->state(cursorKey(id, mailboxId)), std::optional<QString>())) {
            if (run.gone())
                co_return false;
            co_return co_await listMailbox(run, mailboxId, name, {});
        }
        // A message the cache holds with its body is listed again; the others may come whole with the
        // listing, which spares each a request for its body.
        const QSet<QString> withBodies
            = co_await quietly(run.store->idsWithBodies(run.accountId, ids), QSet<QString>());
        if (run.gone())
            co_return false;
        // Each page is stored while it still arrives, each batch as the server's answer brings it in,
        // and its cursor after it; a batch that comes once the run is cancelled or its owner gone is
        // not stored. The next page is asked for while the store is still writing the last one, and
        // waits for the one before that. A failed fetch leaves the cursor where it was; what of its
        // page was already written stays.
        MailStore::SaveStream saving = run.store->saveStream(run.accountId);
        // The previews of the messages that came whole are made on the thread pool; the batches are
        // stored in the order they came, each once it and every one before it is ready.
        const bool fromBodies = run.backend->previewsFromBodies();
        std::deque<QFuture<std::pair<QList<Email>, QList<Email>>>> previewing;
        const auto storeReady = [&] {
            while (!previewing.empty() && previewing.front().isFinished()) {
                auto [listedOnly, whole] = previewing.front().result();
                previewing.pop_front();
                if (run.gone() || run.cancelled())
                    continue;
                saving.add(listedOnly);
                saving.add(whole, true);
            }
        };
        std::optional<QCoro::Task<>> lastPageStored;
        std::optional<QDateTime> oldest;
        for (qsizetype position = 0; position < ids.size(); position += pageSize) {
            if (run.cancelled())
                co_return true;
            if (position > 0)
                progress();
            const QStringList wanted = ids.mid(position, pageSize);
            QStringList envelopes, mayComeWhole;
            for (const QString &emailId : wanted)
                (withBodies.contains(emailId) || m_unavailableBodies.contains(emailId) ? envelopes : mayComeWhole)
                    << emailId;
            const auto arrived = [&](const QList<Email> &batch) {
                if (run.gone() || run.cancelled())
                    return;
                QList<Email> listedOnly, whole;
                for (const Email &email : batch) {
                    if (!inWindow(email))
                        continue;
                    (email.bodyStructure ? whole : listedOnly) << email;
                }
                previewing.push_back(QtConcurrent::run(
                    [fromBodies](QList<Email> envelopes, QList<Email> bodies) {
                        return std::pair(std::move(envelopes), withRefinedPreviews(std::move(bodies), fromBodies));
                    },
                    std::move(listedOnly), std::move(whole)));
                storeReady();
            };
            QList<Email> page;
            bool fetched = true;
            // A message moved or deleted while its page is on the way is not stored again.
            saving.listedAfter(run.store->deletionMark());
            try {
                const std::shared_ptr<MailBackend> backend = run.backend;
                if (!envelopes.isEmpty())
                    page = co_await backend->streamEnvelopes(envelopes, arrived, run.token);
                if (!mayComeWhole.isEmpty() && !run.gone())
                    page += co_await backend->streamListing(mayComeWhole, listedWhole, arrived, run.token);
            } catch (const std::exception &) {
                fetched = false;
            }
            // What came before a failure is stored too.
            while (!previewing.empty()) {
                // Copied before the wait: the queue is not to be touched while suspended.
                QFuture<std::pair<QList<Email>, QList<Email>>> next = previewing.front();
                co_await next;
                if (run.gone())
                    co_return false;
                storeReady();
            }
            if (!fetched) {
                failed();
                co_return !run.gone();
            }
            if (run.gone())
                co_return false;
            if (run.cancelled())
                co_return true;
            count(page);
            // A message gone since the search leaves its page short, or empty: the cursor then stays.
            // It moves only past what is stored.
            if (!page.isEmpty()) {
                oldest = oldestDate(page, oldest);
                saving.setState(cursorKey(id, mailboxId), cursorText(*oldest));
            }
            if (lastPageStored) {
                co_await quietly(std::move(*lastPageStored));
                if (run.gone())
                    co_return false;
            }
            lastPageStored.emplace(saving.finish());
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (run.gone())
                co_return false;
        }
        if (lastPageStored)
            co_await quietly(std::move(*lastPageStored));
        if (run.gone())
            co_return false;
        if (run.cancelled())
            co_return true;
        co_await quietly(run.store->setState(doneKey(id, mailboxId), QStringLiteral("1")));
        co_return !run.gone();
    }

    while (!run.cancelled()) {
        progress();
        const std::optional<QList<Email>> answer = co_await fetch(filterBelow(cursor));
        if (run.gone())
            co_return false;
        if (!answer)
            co_return true;
        const QList<Email> &page = *answer;
        if (page.isEmpty()) {
            co_await quietly(run.store->setState(doneKey(id, mailboxId), QStringLiteral("1")));
            co_return !run.gone();
        }
        const qsizetype before = listed.size();
        co_await take(page);
        if (run.gone())
            co_return false;
        if (run.cancelled())
            co_return true;
        const QDateTime oldest = oldestDate(page, std::nullopt);

        // A page that neither adds a message nor moves the cursor (more messages in one second than a
        // page holds) would come back forever.
        if (listed.size() == before && std::optional<QDateTime>(oldest) == cursor) {
            co_await quietly(run.store->setState(doneKey(id, mailboxId), QStringLiteral("1")));
            co_return !run.gone();
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (run.gone())
            co_return false;
        cursor = oldest;
        co_await quietly(run.store->setState(cursorKey(id, mailboxId), cursorText(oldest)));
        if (run.gone())
            co_return false;
    }
    co_return true;
}

QCoro::Task<> OfflineSync::download(AccountRun &run)
{
    const QString label = run.account->label();
    // `remaining` is reckoned from one count: what was missing, less what came and what cannot come.
    const qint64 missingAtStart = co_await quietly(run.store->countMissingBodies(run.accountId, run.cutoff), qint64(0));
    const qint64 downloadedBefore = run.downloaded;
    if (run.gone())
        co_return;
    // One mailbox after another, so that every request names one mailbox and the server opens each
    // once; then whatever no listed mailbox holds.
    QList<std::optional<QString>> scopes;
    for (const Mailbox &mailbox : run.account->mailboxes())
        scopes << mailbox.id;
    scopes << std::nullopt;
    // Asked once per run: a body that came but could not be stored is not fetched again and again.
    QSet<QString> asked;
    // The previous request's bodies are written while the next request is under way.
    std::optional<QCoro::Task<qint64>> saving;
    bool ended = false;
    for (const std::optional<QString> &scope : std::as_const(scopes)) {
        // The mailbox's missing bodies at once; asked again when they are done, for what was listed
        // meanwhile.
        for (;;) {
            QList<MailStore::MissingBody> missing;
            try {
                missing = co_await run.store->missingBodies(run.accountId, scope, run.cutoff, -1);
            } catch (const std::exception &) {
                ended = true;
                break;
            }
            if (run.gone())
                break;
            missing.removeIf([&](const MailStore::MissingBody &body) {
                return m_unavailableBodies.contains(body.id) || asked.contains(body.id);
            });
            if (missing.isEmpty())
                break;
            for (qsizetype next = 0; next < missing.size();) {
                QStringList batch;
                qint64 bytes = 0;
                while (next < missing.size() && batch.size() < bodyBatch
                    && (batch.isEmpty() || bytes + missing.at(next).size <= batchBytes)) {
                    batch << missing.at(next).id;
                    bytes += missing.at(next).size;
                    ++next;
                }
                for (const QString &emailId : std::as_const(batch))
                    asked.insert(emailId);

                QList<Email> bodies;
                // A message moved or deleted while its body is on the way is not stored again.
                const quint64 askedAt = run.store->deletionMark();
                try {
                    bodies = co_await run.backend->bodies(batch, bodyBytes, run.token);
                } catch (const std::exception &) {
                    ended = true;
                    break;
                }
                if (run.gone())
                    break;
                QSet<QString> returned;
                returned.reserve(bodies.size());
                for (const Email &email : std::as_const(bodies))
                    returned.insert(email.id);
                {
                    // The future is made before the wait; the previews come from the thread pool.
                    QFuture<QList<Email>> previews
                        = QtConcurrent::run(withRefinedPreviews, std::move(bodies), run.backend->previewsFromBodies());
                    bodies = co_await previews;
                }
                if (run.gone())
                    break;
                if (saving) {
                    QCoro::Task<qint64> previous = std::move(*saving);
                    saving.reset();
                    co_await quietly(std::move(previous), qint64(0));
                    if (run.gone())
                        break;
                }
                // A cancelled run stores nothing more: the account may be on its way out of the cache.
                if (run.cancelled()) {
                    ended = true;
                    break;
                }
                saving.emplace(run.store->saveBodies(std::move(bodies), run.accountId, askedAt));
                run.downloaded += returned.size();
                // What the server left out of its answer is not asked for again: asking would return
                // the same batch forever.
                for (const QString &emailId : std::as_const(batch))
                    if (!returned.contains(emailId))
                        m_unavailableBodies.insert(emailId);
                const qint64 remaining = std::max<qint64>(
                    0, missingAtStart - (run.downloaded - downloadedBefore) - m_unavailableBodies.size());
                publish(OfflineProgress { QStringLiteral("Downloading ") + label + QStringLiteral("…"), run.enumerated,
                    run.downloaded, remaining });
                if (run.cancelled()) {
                    ended = true;
                    break;
                }
            }
            if (ended || run.gone())
                break;
        }
        if (ended || run.gone())
            break;
    }
    if (saving) {
        QCoro::Task<qint64> last = std::move(*saving);
        saving.reset();
        co_await quietly(std::move(last), qint64(0));
    }
}

QCoro::Task<> OfflineSync::reconcileDeletions(
    AccountPointer account, QSet<QString> serverIds, std::optional<QDateTime> since, std::optional<QSet<QString>> among)
{
    const std::weak_ptr<int> alive = m_alive;
    const std::shared_ptr<MailStore> store = m_hooks.store ? m_hooks.store() : nullptr;
    if (!store)
        co_return;
    const QString accountId = uuidText(account->id());
    QSet<QString> candidates;
    try {
        candidates = co_await store->cachedIds(accountId, since);
    } catch (const std::exception &) {
        co_return;
    }
    if (alive.expired())
        co_return;
    QSet<QString> gone;
    for (const QString &emailId : std::as_const(candidates))
        if (!serverIds.contains(emailId) && (!among || among->contains(emailId)))
            gone.insert(emailId);
    if (gone.isEmpty())
        co_return;
    co_await quietly(store->deleteEmails(accountId, QStringList(gone.cbegin(), gone.cend())));
    if (alive.expired())
        co_return;
    if (m_hooks.forget)
        m_hooks.forget(account->id(), gone);
}

} // namespace ostrel
