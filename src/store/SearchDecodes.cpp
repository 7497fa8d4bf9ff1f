#include "store/SearchDecodes.h"

#include "store/CacheSQL.h"
#include "store/Database.h"
#include "store/StoredValues.h"

#include <QtCore/QThreadPool>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel {

namespace {

// Decodes stored texts into messages on the calling thread and on one thread of the global pool, from
// while the texts are still being read: the first key typed into the search field decodes up to 2,000
// messages while the list waits, and a second core takes its share of that off the wait. The texts
// go in batches, each decoded by whichever thread takes it first; the calling thread never waits for
// the pool thread to begin (one that begins late finds nothing left), only for the batches it took.
class BatchDecoder {
public:
    BatchDecoder() = default;
    BatchDecoder(const BatchDecoder &) = delete;
    BatchDecoder &operator=(const BatchDecoder &) = delete;
    // Left without finish() (the query failed), the pool thread is let go.
    ~BatchDecoder() { close(); }

    // Adds a text; a full batch is offered to the pool thread.
    void add(QByteArray text)
    {
        m_filling.append(std::move(text));
        if (m_filling.size() == batchSize)
            offer();
    }

    // Decodes what is left and answers every message in the order the texts were added, none where a
    // text does not decode.
    std::vector<std::optional<Email>> finish()
    {
        if (!m_filling.isEmpty())
            offer();
        close();
        State &state = *m_state;
        state.decode();
        std::unique_lock lock(state.mutex);
        state.changed.wait(lock, [&] { return state.done == qsizetype(state.batches.size()); });
        std::vector<std::optional<Email>> emails;
        for (Batch &batch : state.batches)
            std::move(batch.emails.begin(), batch.emails.end(), std::back_inserter(emails));
        return emails;
    }

private:
    static constexpr qsizetype batchSize = 32;

    struct Batch {
        QList<QByteArray> texts;
        std::vector<std::optional<Email>> emails;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        // A deque: a batch another thread decodes stays where it is while batches are added.
        std::deque<Batch> batches;
        qsizetype taken = 0;
        qsizetype done = 0;
        bool closed = false;

        // Decodes batches as long as there are some to take; on the pool thread, also waits for more
        // until the texts are all added.
        void decode(bool waitingForMore = false)
        {
            std::unique_lock lock(mutex);
            for (;;) {
                if (waitingForMore)
                    changed.wait(lock, [&] { return closed || taken < qsizetype(batches.size()); });
                if (taken == qsizetype(batches.size()))
                    return;
                Batch &batch = batches[size_t(taken++)];
                lock.unlock();
                batch.emails.reserve(size_t(batch.texts.size()));
                for (const QByteArray &text : std::as_const(batch.texts))
                    batch.emails.push_back(decodeStored<Email>(text));
                lock.lock();
                ++done;
                changed.notify_all();
            }
        }
    };

    void close()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
        }
        m_state->changed.notify_all();
    }

    void offer()
    {
        State &state = *m_state;
        {
            std::lock_guard lock(state.mutex);
            state.batches.push_back({ std::exchange(m_filling, {}), {} });
        }
        state.changed.notify_all();
        if (!std::exchange(m_helped, true))
            QThreadPool::globalInstance()->start([state = m_state] { state->decode(true); });
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    QList<QByteArray> m_filling;
    bool m_helped = false;
};

} // namespace

QList<Email> SearchDecodes::emailsWhere(Database &db, const QString &accountId, const std::optional<QString> &inMailbox,
    qint64 limit, const std::function<bool(QByteArrayView)> &mayMatch, bool withBodies)
{
    return withBodies ? wholeEmailsWhere(db, accountId, inMailbox, limit, mayMatch)
                      : envelopesWhere(db, accountId, inMailbox, limit, mayMatch);
}

void SearchDecodes::clear()
{
    m_envelopes.clear();
    m_emails.clear();
}

void SearchDecodes::rowChanged(void *context, int, const char *, const char *table, long long row)
{
    if (std::strcmp(table, "emails") == 0)
        static_cast<SearchDecodes *>(context)->forget(row);
}

QList<Email> SearchDecodes::envelopesWhere(Database &db, const QString &accountId,
    const std::optional<QString> &inMailbox, qint64 limit, const std::function<bool(QByteArrayView)> &mayMatch)
{
    // The rows come off the list's index without their stored texts: those of messages stored with a
    // body are tens of kilobytes each, and their envelopes are kept.
    const quint64 call = ++m_calls;
    // The update hook hears this connection's writes only; another connection's commit (another
    // store over the same file) changes the data version, and then nothing kept can be trusted.
    const qint64 version = db.query(QStringLiteral("PRAGMA data_version;"), {}, [](const Row &row) {
                                 return row.integer(0).value_or(0);
                             }).value(0);
    if (version != m_dataVersion) {
        m_envelopes.clear();
        m_dataVersion = version;
    }
    QList<qint64> rows;
    const auto collect = [&](const Row &row) {
        rows.append(row.integer(0).value_or(0));
        return 0;
    };
    if (inMailbox)
        db.query(CacheSQL::searchedRowsInMailbox,
            { SQLValue::text(accountId), SQLValue::text(*inMailbox), SQLValue::integer(limit) }, collect);
    else
        db.query(CacheSQL::searchedRows, { SQLValue::text(accountId), SQLValue::integer(limit) }, collect);
    QList<qint64> missing;
    for (const qint64 row : std::as_const(rows))
        if (!m_envelopes.contains(row))
            missing.append(row);
    readEnvelopes(db, missing);
    QList<Email> emails;
    for (const qint64 row : std::as_const(rows)) {
        const auto envelope = m_envelopes.find(row);
        if (envelope == m_envelopes.end())
            continue;
        envelope->call = call;
        if (envelope->email && mayMatch(envelope->text))
            emails.append(*envelope->email);
    }
    if (m_envelopes.size() > envelopeBound)
        m_envelopes.removeIf([call](QHash<qint64, Envelope>::iterator entry) { return entry->call != call; });
    return emails;
}

void SearchDecodes::readEnvelopes(Database &db, const QList<qint64> &rows)
{
    if (rows.isEmpty())
        return;
    QList<qint64> read;
    BatchDecoder decoder;
    for (qsizetype start = 0; start < rows.size(); start += CacheSQL::idChunk) {
        const QList<qint64> chunk = rows.mid(start, CacheSQL::idChunk);
        SQLValues values;
        values.reserve(chunk.size());
        for (const qint64 row : chunk)
            values.append(SQLValue::integer(row));
        db.query(CacheSQL::payloadsOfRows(chunk.size()), values, [&](const Row &row) {
            read.append(row.integer(0).value_or(0));
            decoder.add(row.utf8(1).value_or(QByteArray()));
            return 0;
        });
    }
    std::vector<std::optional<Email>> decoded = decoder.finish();
    for (qsizetype i = 0; i < read.size(); ++i) {
        std::optional<Email> &email = decoded[size_t(i)];
        Envelope envelope;
        if (email) {
            email->bodyStructure = std::nullopt;
            email->bodyValues.reset();
            email->textBody.reset();
            email->htmlBody.reset();
            email->attachments.reset();
            envelope.text = payloadUtf8(*email);
            envelope.email = std::move(email);
        }
        m_envelopes.insert(read[i], std::move(envelope));
    }
}

QList<Email> SearchDecodes::wholeEmailsWhere(Database &db, const QString &accountId,
    const std::optional<QString> &inMailbox, qint64 limit, const std::function<bool(QByteArrayView)> &mayMatch)
{
    // A text the call before decoded is taken as it was (the same text decodes to the same
    // message); the others are decoded while the query steps. What this call did not look at is
    // let go afterwards.
    const quint64 call = ++m_calls;
    QList<QByteArray> fresh;
    std::vector<std::optional<Email>> found;
    BatchDecoder decoder;
    const auto keep = [&](const Row &row) {
        const auto text = row.utf8View(0);
        if (!text || !mayMatch(*text))
            return 0;
        // Looked up without copying the text (a key over the row's bytes, valid while it is read).
        const auto kept = m_emails.find(QByteArray::fromRawData(text->data(), text->size()));
        if (kept != m_emails.end()) {
            kept->second = call;
            found.push_back(kept->first);
        } else {
            found.emplace_back();
            fresh.append(text->toByteArray());
            decoder.add(fresh.last());
        }
        return 0;
    };
    if (inMailbox)
        db.query(CacheSQL::emailsInMailbox,
            { SQLValue::text(accountId), SQLValue::text(*inMailbox), SQLValue::integer(limit), SQLValue::integer(0) },
            keep);
    else
        db.query(CacheSQL::emails, { SQLValue::text(accountId), SQLValue::integer(limit) }, keep);
    std::vector<std::optional<Email>> decoded = decoder.finish();
    QList<Email> emails;
    emails.reserve(qsizetype(found.size()));
    for (size_t i = 0, k = 0; i < found.size(); ++i) {
        if (!found[i]) {
            std::optional<Email> &email = decoded[k];
            const QByteArray &text = fresh.at(qsizetype(k++));
            if (!email)
                continue; // a text that does not decode is left out
            m_emails.insert(text, { *email, call });
            found[i] = std::move(email);
        }
        emails.append(std::move(*found[i]));
    }
    m_emails.removeIf([call](Emails::iterator entry) { return entry->second != call; });
    return emails;
}

} // namespace ostrel
