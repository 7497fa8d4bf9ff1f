/*
 * Gathers messages on the caller's thread and posts them as jobs to the store's executor, which
 * runs them in the order posted. The jobs share one state object holding the first chunk failure,
 * and each looks there before it writes. A state key or finish() first posts whatever is still
 * pending, so it runs behind every message added before it.
 */
#include "store/MailStore.h"

#include "core/SerialExecutor.h"
#include "store/CacheSQL.h"
#include "store/EmailWriter.h"
#include "store/StoreStatements.h"

namespace ostrel {

// What the stream's jobs share, on the store's thread only (finish() reads it once the last job ran).
struct MailStore::SaveStream::State {
    std::exception_ptr failure;
};

MailStore::SaveStream::SaveStream(MailStore &store, QString accountId)
    : m_store(&store)
    , m_accountId(std::move(accountId))
    , m_state(std::make_shared<State>())
{
}

MailStore::SaveStream::~SaveStream() = default;

void MailStore::SaveStream::add(const QList<Email> &emails, bool withBodies)
{
    m_pending += emails;
    // Only the new entries take this flag; earlier ones keep theirs, so both lists stay index for
    // index.
    m_pendingBodies.resize(m_pending.size(), withBodies);
    // Posts whole chunks only: with chunks of 200, 450 pending messages post 400 and keep 50.
    if (m_pending.size() >= CacheSQL::streamChunk)
        post(m_pending.size() - m_pending.size() % CacheSQL::streamChunk);
}

void MailStore::SaveStream::listedAfter(quint64 mark)
{
    // A job carries one mark for all its messages, so those pending must leave under the old mark
    // before it is replaced.
    if (!m_pending.isEmpty() && mark != m_mark)
        post(m_pending.size());
    m_mark = mark;
}

void MailStore::SaveStream::post(qsizetype count)
{
    QList<Email> emails = m_pending.first(count);
    m_pending.remove(0, count);
    QList<bool> bodies = m_pendingBodies.first(count);
    m_pendingBodies.remove(0, count);
    m_store->m_executor->post(
        [db = m_store->m_database.get(), deleted = m_store->m_deleted.get(), state = m_state,
            emails = std::move(emails), bodies = std::move(bodies), accountId = m_accountId, mark = m_mark]() mutable {
            if (state->failure)
                return; // nothing is written after a failed chunk
            // Comes before the loop, which then cuts chunks from the messages that remain.
            if (mark)
                deleted->leaveOut(emails, &bodies, accountId, *mark);
            try {
                for (qsizetype start = 0; start < emails.size(); start += CacheSQL::streamChunk)
                    saveEnvelopeChunk(
                        *db, emails, start, std::min(emails.size(), start + CacheSQL::streamChunk), accountId, bodies);
            } catch (...) {
                // Also ends the loop, so this job's later chunks are skipped.
                state->failure = std::current_exception();
            }
        });
}

void MailStore::SaveStream::setState(QString key, std::optional<QString> value)
{
    if (!m_pending.isEmpty())
        post(m_pending.size());
    m_store->m_executor->post([db = m_store->m_database.get(), state = m_state, key, value] {
        if (!state->failure)
            setStateKey(*db, key, value);
    });
}

QCoro::Task<void> MailStore::SaveStream::finish()
{
    if (!m_pending.isEmpty())
        post(m_pending.size());
    const std::shared_ptr<State> state = m_state;
    // The store runs its jobs in order: once this one has run, so has every chunk posted before it.
    auto failure = [state] {
        // The failure is never cleared: a later finish() throws it again.
        if (state->failure)
            std::rethrow_exception(state->failure);
    };
    co_await m_store->m_executor->run(std::move(failure));
}

MailStore::SaveStream MailStore::saveStream(QString accountId)
{
    return SaveStream(*this, std::move(accountId));
}

} // namespace ostrel
