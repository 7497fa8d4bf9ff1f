/*
 * Reads and writes the local mail cache by turning requests into jobs that run one at a time on
 * serial executors, where the SQLite connections are used. open() makes the writing, reading and
 * checkpoint connections in that order and installs the hooks last. Writes and the other queries
 * share m_executor, so a query sees the writes queued before it; body() alone goes through
 * m_readExecutor and sees what has been committed. Jobs copy their arguments but borrow raw
 * pointers to the store's parts, so the executors must end before those parts do. Deletions are
 * numbered, which lets saveListed() and saveBodies() leave out messages deleted after their mark
 * was taken.
 */
#include "store/MailStore.h"

#include "core/JSONCoding.h"
#include "core/SerialExecutor.h"
#include "platform/Folders.h"
#include "store/CacheSQL.h"
#include "store/CacheSchema.h"
#include "store/CheckpointConnection.h"
#include "store/Database.h"
#include "store/DeletionMarks.h"
#include "store/EmailWriter.h"
#include "store/ListRows.h"
#include "store/SearchDecodes.h"
#include "store/StoreStatements.h"
#include "store/StoredValues.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <sqlite3.h>

namespace ostrel {

namespace {

// Guards overrideBase, which the whole process shares; take it for every access, reads included.
QMutex overrideMutex;
std::optional<QString> overrideBase;

} // namespace

// Makes the helpers and executors but no connection: m_database and m_reader stay null until
// open() has run its jobs, so a store is handed out by open() alone.
MailStore::MailStore()
    : m_searchDecodes(std::make_unique<SearchDecodes>())
    , m_deleted(std::make_unique<DeletionMarks>())
    , m_executor(std::make_unique<SerialExecutor>(QStringLiteral("MailStore")))
    , m_readExecutor(std::make_unique<SerialExecutor>(QStringLiteral("MailStore read")))
    , m_checkpoints(std::make_unique<Checkpoints>())
{
}

// The order matters: jobs hold raw pointers to the connections, so each executor goes before the
// connection its jobs use.
MailStore::~MailStore()
{
    m_readExecutor.reset();
    m_reader.reset();
    // No commit, and so no checkpoint asked for, once the writer's jobs are done.
    m_executor.reset();
    // The connection goes before Checkpoints and SearchDecodes because its hooks hold raw pointers
    // to both.
    m_database.reset();
    m_checkpoints.reset();
}

QCoro::Task<std::unique_ptr<MailStore>> MailStore::open()
{
    // The temporary path outlives the call, and a QCoro task runs at once up to its first
    // suspension, so the callee has made its copy by then.
    return open(defaultURL());
}

// The job is a named variable, not a temporary inside the co_await: g++ 12 builds a capturing lambda
// temporary of a co_await operand at one address and reads it from another.
QCoro::Task<std::unique_ptr<MailStore>> MailStore::open(const QString &location)
{
    // A copy: the reference is not to be read once the coroutine has been suspended.
    const QString path = location;
    // Owned by the coroutine while the jobs borrow it: an exception that reaches this coroutine
    // destroys the half-opened store through the destructor, which copes with connections that are
    // still null.
    std::unique_ptr<MailStore> store(new MailStore());
    auto job = [raw = store.get(), path] {
        const QString folder = QFileInfo(path).absolutePath();
        // The cache holds every cached message: its folder and files (the WAL and shared-memory files
        // take the database's mode) are the user's alone.
        if (!Folders::makePrivateFolder(folder) || !Folders::makePrivateFile(path))
            throw MailError(QStringLiteral("Could not create the folder “%1” for the local mail cache.").arg(folder));
        // SQLite opens the file only after it has been made private. The connection is handed to
        // the store last, so a schema that fails to open leaves m_database null.
        auto database = std::make_unique<Database>(path);
        CacheSchema::open(*database);
        raw->m_database = std::move(database);
    };
    co_await store->m_executor->run(std::move(job));
    // The reading connection opens on the file as the schema left it, and only reads.
    auto reader = [raw = store.get(), path] {
        auto database = std::make_unique<Database>(path);
        // Any statement that would change the database fails on this connection, so a write has to
        // go through m_executor.
        database->execute(QStringLiteral("PRAGMA query_only = ON;"));
        raw->m_reader = std::move(database);
    };
    co_await store->m_readExecutor->run(std::move(reader));
    // A third connection, made on the executor that Checkpoints owns, so that copying the log back
    // need not occupy the writer.
    auto checkpointer = [checkpoints = store->m_checkpoints.get(), path] {
        checkpoints->connection = std::make_unique<Database>(path);
    };
    co_await store->m_checkpoints->executor.run(std::move(checkpointer));
    // Replaces the checkpoints SQLite makes on the writing connection. The log is cut back to the
    // size it has at a checkpoint whenever it starts again from its beginning.
    auto handOver = [raw = store.get()] {
        // The limit is in bytes: 16 × 1024 × 1024, or 16 MiB.
        raw->m_database->execute(QStringLiteral("PRAGMA journal_size_limit = 16777216;"));
        // A connection has one WAL hook, and SQLite's automatic checkpoints use the same slot.
        // Setting wal_autocheckpoint on this connection later would replace this hook, and commits
        // would no longer reach Checkpoints.
        sqlite3_wal_hook(raw->m_database->handle(), &Checkpoints::committed, raw->m_checkpoints.get());
        // Every write of a message's row, whatever the operation, lets go of what a search kept of it.
        sqlite3_update_hook(raw->m_database->handle(), &SearchDecodes::rowChanged, raw->m_searchDecodes.get());
    };
    co_await store->m_executor->run(std::move(handOver));
    co_return store;
}

// With the override “/tmp/a” this gives “/tmp/a/Ostrel/mail.sqlite”; without one, the same tail
// under the application support folder.
QString MailStore::defaultURL()
{
    const std::optional<QString> base = containerOverride();
    return (base ? *base : Folders::applicationSupport()) + QStringLiteral("/Ostrel/mail.sqlite");
}

std::optional<QString> MailStore::containerOverride()
{
    QMutexLocker lock(&overrideMutex);
    return overrideBase;
}

// Takes effect at the next defaultURL(): a store already open keeps its path. An empty optional
// goes back to the application support folder.
void MailStore::setContainerOverride(const std::optional<QString> &base)
{
    QMutexLocker lock(&overrideMutex);
    overrideBase = base;
}

// Adds up the database, its log and its shared-memory file at defaultURL(), whatever location a
// store was opened with. Files that do not exist count as zero, so the result is 0 before the
// first open.
qint64 MailStore::diskSize()
{
    const QString path = defaultURL();
    qint64 total = 0;
    for (const QString &file : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }) {
        const QFileInfo info(file);
        if (info.exists())
            total += std::max<qint64>(0, info.size());
    }
    return total;
}

// ---------------------------------------------------------------------------------------------------
// State keys

QCoro::Task<std::optional<QString>> MailStore::state(QString key)
{
    // Queued on the writer rather than the reading connection, so a setState() called just before
    // is already visible here.
    return m_executor->run(
        [db = m_database.get(), key] { return firstText(*db, CacheSQL::state, { SQLValue::text(key) }); });
}

QCoro::Task<void> MailStore::setState(QString key, std::optional<QString> value)
{
    return m_executor->run([db = m_database.get(), key, value] { setStateKey(*db, key, value); });
}

// ---------------------------------------------------------------------------------------------------
// Writes

QCoro::Task<void> MailStore::save(QList<Mailbox> mailboxes, QString accountId)
{
    // Mailboxes that are not in the list stay as they are; replaceMailboxes() is the call that
    // removes them. The columns serve the SQL, while mailboxes() reads back the payload, so both
    // must be written from the same value.
    return m_executor->run([db = m_database.get(), mailboxes, accountId] {
        db->transaction([&] {
            for (const Mailbox &mailbox : mailboxes) {
                db->run(CacheSQL::saveMailbox,
                    { SQLValue::text(mailbox.id), SQLValue::text(accountId), SQLValue::text(mailbox.name),
                        SQLValue::text(mailbox.parentId), SQLValue::text(mailbox.role),
                        SQLValue::integer(mailbox.sortOrder), SQLValue::integer(mailbox.totalEmails),
                        SQLValue::integer(mailbox.unreadEmails), SQLValue::utf8(payloadUtf8(mailbox)) });
            }
        });
    });
}

namespace {

// Binds by position, the new values first and the key (account, id) last. The inserts with
// CacheSQL::saveMailbox start with id and account instead, so the two lists cannot be swapped.
SQLValues mailboxUpdateValues(const Mailbox &mailbox, const QByteArray &payload, const QString &accountId)
{
    return { SQLValue::text(mailbox.name), SQLValue::text(mailbox.parentId), SQLValue::text(mailbox.role),
        SQLValue::integer(mailbox.sortOrder), SQLValue::integer(mailbox.totalEmails),
        SQLValue::integer(mailbox.unreadEmails), SQLValue::utf8(payload), SQLValue::text(accountId),
        SQLValue::text(mailbox.id) };
}

// The account's stored mailboxes: id to stored JSON text.
QHash<QString, QByteArray> storedMailboxPayloads(Database &db, const QString &accountId)
{
    QHash<QString, QByteArray> stored;
    db.query(CacheSQL::mailboxPayloads, { SQLValue::text(accountId) }, [&](const Row &row) {
        // A row without a payload is kept with empty text: its id still counts as stored, so
        // replaceMailboxes() can rewrite or remove it.
        if (const std::optional<QString> id = row.text(0))
            stored.insert(*id, row.utf8(1).value_or(QByteArray()));
        return 0;
    });
    return stored;
}

} // namespace

// Makes the stored mailboxes match the list, writing just those that differ and deleting those not
// listed. For ids in keepCounts the counts in the cache win over the given ones. Returns the list
// without duplicates and with the counts as stored, which may differ from what was passed in.
QCoro::Task<QList<Mailbox>> MailStore::replaceMailboxes(
    QList<Mailbox> mailboxes, QString accountId, QSet<QString> keepCounts)
{
    return m_executor->run([db = m_database.get(), mailboxes, accountId, keepCounts] {
        // A mailbox listed twice counts once, as its last entry, at the place of its first.
        QHash<QString, qsizetype> place;
        QList<Mailbox> list;
        list.reserve(mailboxes.size());
        for (const Mailbox &mailbox : mailboxes) {
            const auto found = place.constFind(mailbox.id);
            if (found != place.cend()) {
                // For example, A, B, A′ becomes A′, B.
                list[*found] = mailbox;
                continue;
            }
            place.insert(mailbox.id, list.size());
            list.append(mailbox);
        }
        db->transaction([&] {
            // Entries are taken out as their mailboxes are met in the list; what remains at the
            // end is to be deleted.
            QHash<QString, QByteArray> stored = storedMailboxPayloads(*db, accountId);
            for (Mailbox &mailbox : list) {
                const auto found = stored.constFind(mailbox.id);
                if (found != stored.cend() && keepCounts.contains(mailbox.id)) {
                    // If the stored payload cannot be decoded there are no old counts to keep, and
                    // the given ones stand.
                    if (const std::optional<Mailbox> old = decodeStored<Mailbox>(*found)) {
                        mailbox.totalEmails = old->totalEmails;
                        mailbox.unreadEmails = old->unreadEmails;
                    }
                } else if (keepCounts.contains(mailbox.id)) {
                    // The given counts are not to be used and none are stored, so they are left
                    // unset rather than taken from the list.
                    mailbox.totalEmails.reset();
                    mailbox.unreadEmails.reset();
                }
                // Made after the counts have been settled, so the comparison below is with exactly
                // what would be written.
                const QByteArray payload = payloadUtf8(mailbox);
                if (found != stored.cend()) {
                    // Compared before the erase, which invalidates the iterator. The erase must
                    // also come before the skip, or an unchanged mailbox would be left among those
                    // to delete.
                    const bool same = *found == payload;
                    stored.erase(found);
                    if (same)
                        continue;
                }
                db->run(CacheSQL::saveMailbox,
                    { SQLValue::text(mailbox.id), SQLValue::text(accountId), SQLValue::text(mailbox.name),
                        SQLValue::text(mailbox.parentId), SQLValue::text(mailbox.role),
                        SQLValue::integer(mailbox.sortOrder), SQLValue::integer(mailbox.totalEmails),
                        SQLValue::integer(mailbox.unreadEmails), SQLValue::utf8(payload) });
            }
            // What is left of the stored ones was not listed.
            const QStringList gone = stored.keys();
            // The statement text has one placeholder per id, so its size and the bound values must
            // come from the same chunk. Links go in the same transaction as their mailboxes.
            forEachChunk(gone, CacheSQL::idChunk, [&](const QStringList &chunk) {
                const SQLValues values = idValues(accountId, chunk);
                db->run(CacheSQL::deleteMailboxes(chunk.size()), values);
                db->run(CacheSQL::deleteLinksOfMailboxes(chunk.size()), values);
            });
        });
        return list;
    });
}

// Updates counts of mailboxes already stored and returns those that really changed, in no
// particular order because the counts come from a hash. Ids that are not stored are skipped, not
// created.
QCoro::Task<QList<Mailbox>> MailStore::setMailboxCounts(QString accountId, QHash<QString, MailboxCounts> counts)
{
    return m_executor->run([db = m_database.get(), accountId, counts] {
        QList<Mailbox> changed;
        if (counts.isEmpty())
            return changed;
        db->transaction([&] {
            const QHash<QString, QByteArray> stored = storedMailboxPayloads(*db, accountId);
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                const auto found = stored.constFind(it.key());
                if (found == stored.cend())
                    continue;
                std::optional<Mailbox> mailbox = decodeStored<Mailbox>(*found);
                // With 10 messages and 3 unread stored, a given 10 and 3 writes nothing, while 10
                // and 2 updates the row and returns the mailbox. An unreadable payload is skipped
                // too, as there is nothing to put the counts into.
                if (!mailbox || (mailbox->totalEmails == it->totalEmails && mailbox->unreadEmails == it->unreadEmails))
                    continue;
                mailbox->totalEmails = it->totalEmails;
                mailbox->unreadEmails = it->unreadEmails;
                // The payload is encoded again with the new counts so that it agrees with the
                // count columns. The write comes before the move below, which empties the mailbox.
                db->run(CacheSQL::updateMailbox, mailboxUpdateValues(*mailbox, payloadUtf8(*mailbox), accountId));
                changed.append(std::move(*mailbox));
            }
        });
        return changed;
    });
}

QCoro::Task<void> MailStore::deleteMailboxes(QString accountId, QStringList ids)
{
    return m_executor->run([db = m_database.get(), accountId, ids] {
        if (ids.isEmpty())
            return;
        // One transaction, so a failure cannot leave mailboxes gone with their links still in place.
        db->transaction([&] {
            forEachChunk(ids, CacheSQL::idChunk, [&](const QStringList &chunk) {
                // Both statements take the account and then the ids, so one list of values serves
                // them.
                const SQLValues values = idValues(accountId, chunk);
                db->run(CacheSQL::deleteMailboxes(chunk.size()), values);
                db->run(CacheSQL::deleteLinksOfMailboxes(chunk.size()), values);
            });
        });
    });
}

QCoro::Task<void> MailStore::deleteAccount(QString accountId)
{
    return m_executor->run([db = m_database.get(), accountId] {
        const SQLValues values { SQLValue::text(accountId) };
        // Three tables in one transaction: a failure at any of them leaves the account whole.
        db->transaction([&] {
            db->run(CacheSQL::deleteAccountLinks, values);
            db->run(CacheSQL::deleteAccountEmails, values);
            db->run(CacheSQL::deleteAccountMailboxes, values);
        });
    });
}

QCoro::Task<void> MailStore::reset()
{
    return m_executor->run([db = m_database.get(), decodes = m_searchDecodes.get()] {
        // The decodes are cleared after the commit but in the same job, so no search can run in
        // between and find old ones. If the transaction fails, they are kept and still match the
        // rows.
        db->transaction([&] { db->execute(CacheSQL::reset); });
        // Emptying whole tables tells the update hook nothing.
        decodes->clear();
    });
}

QCoro::Task<void> MailStore::save(QList<Email> emails, QString accountId)
{
    // Deletion marks are not looked at here, so a message deleted in the meantime would be written
    // again; saveListed() is the call for listings. Were saveChunk 200, then 450 messages would be
    // written as [0, 200), [200, 400) and [400, 450).
    return m_executor->run([db = m_database.get(), emails, accountId] {
        // One transaction per chunk holds the write lock briefly; a failure keeps the chunks before it.
        for (qsizetype start = 0; start < emails.size(); start += CacheSQL::saveChunk)
            saveEnvelopeChunk(*db, emails, start, std::min(emails.size(), start + CacheSQL::saveChunk), accountId);
    });
}

QCoro::Task<void> MailStore::saveBody(Email email, QString accountId)
{
    return m_executor->run([db = m_database.get(), email, accountId] {
        db->transaction([&] { EmailWriter(*db).write(email, accountId, true); });
    });
}

// Stores messages with their bodies and returns how many were written. The whole list is tried in
// one transaction first; if the database refuses it, each message is tried alone, so that one bad
// message does not cost the others.
QCoro::Task<qint64> MailStore::saveBodies(QList<Email> given, QString accountId, std::optional<quint64> listedAfter)
{
    return m_executor->run([db = m_database.get(), deleted = m_deleted.get(), given, accountId, listedAfter] {
        // A copy to work on, because leaveOut() takes messages out of the list and the captured
        // one is const.
        QList<Email> emails = given;
        if (listedAfter)
            deleted->leaveOut(emails, nullptr, accountId, *listedAfter);
        // All were left out as deleted: nothing to store, and not an error.
        if (emails.isEmpty())
            return qint64(0);
        try {
            db->transaction([&] {
                EmailWriter writer(*db);
                for (const Email &email : emails)
                    writer.write(email, accountId, true);
            });
            return qint64(emails.size());
        } catch (const DatabaseError &) {
            // Trying a single message again alone would repeat the same transaction, so its error
            // is passed on.
            if (emails.size() == 1)
                throw;
        }
        qint64 stored = 0;
        std::optional<DatabaseError> first;
        // Of five messages with one that fails, the batch throws, then four are stored and 4 is
        // returned. If all five fail, the first error is thrown. Errors other than DatabaseError
        // are not caught and end the job at once.
        for (const Email &email : emails) {
            try {
                db->transaction([&] { EmailWriter(*db).write(email, accountId, true); });
                ++stored;
            } catch (const DatabaseError &error) {
                if (!first)
                    first = error;
            }
        }
        // Nothing written is a failure of the cache, not of the messages.
        if (stored == 0 && first)
            throw *first;
        return stored;
    });
}

QCoro::Task<void> MailStore::saveRefinedPreview(QString accountId, QString emailId, std::optional<QString> preview)
{
    return m_executor->run([db = m_database.get(), accountId, emailId, preview] {
        // No preview means nothing to save: a preview stored earlier is kept, not cleared.
        if (!preview)
            return;
        db->run(CacheSQL::saveRefinedPreview,
            { SQLValue::text(*preview), SQLValue::text(accountId), SQLValue::text(emailId) });
    });
}

QCoro::Task<void> MailStore::deleteEmails(QString accountId, QStringList ids)
{
    // Numbered when called: a listing whose mark was taken before this call does not bring these back.
    const quint64 number = ++m_deletions;
    // The number is taken on the caller's side, not in the job. With m_deletions at 4 when a
    // listing takes its mark, this deletion is number 5 and counts as later, however long the job
    // waits in the queue.
    return m_executor->run([db = m_database.get(), deleted = m_deleted.get(), number, accountId, ids] {
        // Noted before the rows go and in the same job, so a saveListed() that runs afterwards
        // finds the mark even if removing the rows failed.
        deleted->note(number, accountId, ids);
        deleteEmailRows(*db, accountId, ids);
    });
}

QCoro::Task<void> MailStore::dropRenamedEmails(
    QString accountId, QStringList ids, std::function<bool(const QString &)> names)
{
    // Unlike deleteEmails(), this takes no number and notes no mark, so it does not itself keep a
    // later listing from storing these ids. The names predicate runs on the executor's thread and
    // must not rely on the caller's.
    return m_executor->run([db = m_database.get(), deleted = m_deleted.get(), accountId, ids, names] {
        deleted->forget(accountId, names);
        deleteEmailRows(*db, accountId, ids);
    });
}

// Stores the envelopes of a listing except those deleted since its mark was taken, and returns the
// ids left out so that the caller can drop them as well.
QCoro::Task<QSet<QString>> MailStore::saveListed(QList<Email> emails, QString accountId, quint64 mark)
{
    return m_executor->run([db = m_database.get(), deleted = m_deleted.get(), emails, accountId, mark] {
        QList<Email> kept = emails;
        // Checking and writing share one job, so no deletion from this store can come between
        // them. As in save(), each chunk is its own transaction.
        const QSet<QString> leftOut = deleted->leaveOut(kept, nullptr, accountId, mark);
        for (qsizetype start = 0; start < kept.size(); start += CacheSQL::saveChunk)
            saveEnvelopeChunk(*db, kept, start, std::min(kept.size(), start + CacheSQL::saveChunk), accountId);
        return leftOut;
    });
}

// Deletes the account's messages older than the date and returns how many ids were found. No
// deletion mark is noted, so a later listing may store them again.
QCoro::Task<qint64> MailStore::pruneEmails(QString accountId, QDateTime olderThan)
{
    return m_executor->run([db = m_database.get(), accountId, olderThan] {
        const QSet<QString> found
            = idSet(*db, CacheSQL::idsOlderThan, { SQLValue::text(accountId), dateValue(olderThan) });
        if (found.isEmpty())
            return qint64(0);
        deleteEmailRows(*db, accountId, QStringList(found.cbegin(), found.cend()));
        return qint64(found.size());
    });
}

// ---------------------------------------------------------------------------------------------------
// Queries

QCoro::Task<QList<Mailbox>> MailStore::mailboxes(QString accountId)
{
    return m_executor->run([db = m_database.get(), accountId] {
        QList<Mailbox> mailboxes;
        db->query(CacheSQL::mailboxes, { SQLValue::text(accountId) }, [&](const Row &row) {
            // A mailbox whose payload cannot be decoded is skipped; the others are still returned.
            if (auto mailbox = decodeStored<Mailbox>(row.utf8(0)))
                mailboxes.append(std::move(*mailbox));
            return 0;
        });
        return mailboxes;
    });
}

QCoro::Task<QList<Email>> MailStore::rows(QString accountId, QString inMailbox, qint64 limit)
{
    auto read = [db = m_database.get(), accountId, inMailbox, limit] {
        ListColumns columns;
        // Only sizes the buffers: a negative limit reserves nothing and 50,000 reserves room for
        // 1,000 rows. The query gets the limit unchanged.
        columns.reserve(qsizetype(std::clamp<qint64>(limit, 0, 1000)));
        db->query(CacheSQL::rows, { SQLValue::text(accountId), SQLValue::text(inMailbox), SQLValue::integer(limit) },
            [&](const Row &row) {
                columns.append(row);
                return 0;
            });
        return columns;
    };
    // Nothing of the store is touched past this point.
    ListColumns columns = co_await m_executor->run(std::move(read));
    // Building a large page may suspend between rows, so a call made later can finish before this
    // one.
    co_return co_await buildListRows(std::move(columns));
}

QCoro::Task<QList<Email>> MailStore::emailsInMailbox(QString accountId, QString inMailbox, qint64 limit, qint64 offset)
{
    // Each page is a separate job: a write between two calls can shift messages, so that one is
    // repeated or passed over at the border of two pages.
    return m_executor->run([db = m_database.get(), accountId, inMailbox, limit, offset] {
        return decodeEmails(*db, CacheSQL::emailsInMailbox,
            { SQLValue::text(accountId), SQLValue::text(inMailbox), SQLValue::integer(limit),
                SQLValue::integer(offset) });
    });
}

QCoro::Task<QList<Email>> MailStore::emails(QString accountId, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, limit] {
        return decodeEmails(*db, CacheSQL::emails, { SQLValue::text(accountId), SQLValue::integer(limit) });
    });
}

QCoro::Task<QList<Email>> MailStore::emailsWhere(QString accountId, std::optional<QString> inMailbox, qint64 limit,
    std::function<bool(QByteArrayView)> mayMatch, bool withBodies)
{
    // The scan and mayMatch run on the writer's thread, so queued writes wait until the search
    // ends. The predicate must not depend on the caller's thread.
    return m_executor->run([db = m_database.get(), decodes = m_searchDecodes.get(), accountId, inMailbox, limit,
                               mayMatch = std::move(mayMatch), withBodies] {
        return decodes->emailsWhere(*db, accountId, inMailbox, limit, mayMatch, withBodies);
    });
}

QCoro::Task<QList<Email>> MailStore::searchEmails(
    QString accountId, QString text, std::optional<QString> mailboxId, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, text, mailboxId, limit] {
        const SQLValue pattern = SQLValue::text(likePattern(text));
        // Bound by position: account, the mailbox if given, the pattern five times, then the
        // limit. That makes 7 values, or 8 with a mailbox, and the statement chosen below must
        // depend on the same test.
        SQLValues values { SQLValue::text(accountId) };
        if (mailboxId)
            values.append(SQLValue::text(*mailboxId));
        for (int i = 0; i < 5; ++i)
            values.append(pattern);
        values.append(SQLValue::integer(limit));
        return decodeEmails(*db, mailboxId ? CacheSQL::searchInMailbox : CacheSQL::search, values);
    });
}

QCoro::Task<QList<Email>> MailStore::emailsThreadId(QString accountId, QString threadId)
{
    return m_executor->run([db = m_database.get(), accountId, threadId] {
        return decodeEmails(*db, CacheSQL::emailsInThread, { SQLValue::text(accountId), SQLValue::text(threadId) });
    });
}

QCoro::Task<std::optional<Email>> MailStore::body(QString accountId, QString emailId)
{
    // The message being opened: on the reading connection, so it waits neither for the write running
    // (a listing's envelopes may take seconds) nor for those queued behind it.
    return m_readExecutor->run([db = m_reader.get(), accountId, emailId] {
        // The reading connection sees committed data, so a saveBody() still queued or running is
        // not found here. Await that call first when its result is needed.
        const QList<Email> found
            = decodeEmails(*db, CacheSQL::body, { SQLValue::text(accountId), SQLValue::text(emailId) });
        return found.isEmpty() ? std::nullopt : std::optional<Email>(found.first());
    });
}

QCoro::Task<QSet<QString>> MailStore::existingIds(QString accountId, QStringList ids)
{
    return storedIdsAmong(std::move(accountId), std::move(ids), &CacheSQL::existingIds);
}

QCoro::Task<QSet<QString>> MailStore::idsWithBodies(QString accountId, QStringList ids)
{
    return storedIdsAmong(std::move(accountId), std::move(ids), &CacheSQL::idsWithBodies);
}

// Shared by existingIds() and idsWithBodies(), which differ only in the statement. The function
// passed in builds the text for a given number of ids; with chunks of 500, 1,200 ids would need it
// for 500, 500 and 200.
QCoro::Task<QSet<QString>> MailStore::storedIdsAmong(QString accountId, QStringList ids, QString (*sql)(qsizetype))
{
    return m_executor->run([db = m_database.get(), accountId, ids, sql] {
        QSet<QString> found;
        forEachChunk(ids, CacheSQL::idChunk,
            [&](const QStringList &chunk) { found.unite(idSet(*db, sql(chunk.size()), idValues(accountId, chunk))); });
        return found;
    });
}

QCoro::Task<QHash<QString, QString>> MailStore::refinedPreviews(QString accountId, QStringList ids)
{
    return m_executor->run([db = m_database.get(), accountId, ids] {
        QHash<QString, QString> previews;
        // storedRefinedPreviews() takes at most one chunk of ids, so longer lists are split and
        // the results merged.
        forEachChunk(ids, CacheSQL::idChunk,
            [&](const QStringList &chunk) { previews.insert(storedRefinedPreviews(*db, accountId, chunk)); });
        return previews;
    });
}

QCoro::Task<QStringList> MailStore::idsMissingBodies(QString accountId, std::optional<QDateTime> since, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, since, limit] {
        // The date is bound only when the statement has a place for it: both follow from since,
        // and the order is account, date, limit.
        SQLValues values { SQLValue::text(accountId) };
        if (since)
            values.append(dateValue(*since));
        values.append(SQLValue::integer(limit));
        QStringList ids;
        db->query(CacheSQL::idsMissingBodies(since.has_value()), values, [&](const Row &row) {
            if (auto id = row.text(0))
                ids.append(std::move(*id));
            return 0;
        });
        return ids;
    });
}

QCoro::Task<QList<MailStore::MissingBody>> MailStore::missingBodies(
    QString accountId, std::optional<QString> inMailbox, std::optional<QDateTime> since, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, inMailbox, since, limit] {
        // One of four statements, with or without a mailbox and a date. The values follow in the
        // order account, mailbox, date, limit: two when neither is given, four when both are.
        SQLValues values { SQLValue::text(accountId) };
        if (inMailbox)
            values.append(SQLValue::text(*inMailbox));
        if (since)
            values.append(dateValue(*since));
        values.append(SQLValue::integer(limit));
        QList<MissingBody> missing;
        db->query(inMailbox ? CacheSQL::missingBodiesInMailbox(since.has_value())
                            : CacheSQL::missingBodies(since.has_value()),
            values, [&](const Row &row) {
                // A row without an id is skipped. A missing or negative number becomes 0, so
                // callers can add these up without checking.
                if (auto id = row.text(0))
                    missing.append(MissingBody { std::move(*id), std::max<qint64>(0, row.integer(1).value_or(0)) });
                return 0;
            });
        return missing;
    });
}

QCoro::Task<qint64> MailStore::countMissingBodies(QString accountId, std::optional<QDateTime> since)
{
    return m_executor->run([db = m_database.get(), accountId, since] {
        SQLValues values { SQLValue::text(accountId) };
        if (since)
            values.append(dateValue(*since));
        return firstInteger(*db, CacheSQL::countMissingBodies(since.has_value()), values);
    });
}

QCoro::Task<QSet<QString>> MailStore::cachedIds(QString accountId, std::optional<QDateTime> since)
{
    return m_executor->run([db = m_database.get(), accountId, since] {
        SQLValues values { SQLValue::text(accountId) };
        if (since)
            values.append(dateValue(*since));
        return idSet(*db, CacheSQL::cachedIds(since.has_value()), values);
    });
}

QCoro::Task<QSet<QString>> MailStore::emailIds(QString accountId, QString inMailbox)
{
    return m_executor->run([db = m_database.get(), accountId, inMailbox] {
        return idSet(*db, CacheSQL::emailIds, { SQLValue::text(accountId), SQLValue::text(inMailbox) });
    });
}

QCoro::Task<MailStore::CacheCounts> MailStore::cacheCounts(QString accountId)
{
    return m_executor->run([db = m_database.get(), accountId] {
        // The messages with a body are counted as all minus those without: both counts come off an
        // index, while testing the body of every row would read the whole account.
        const SQLValues values { SQLValue::text(accountId) };
        // Both counts are taken in one job, so no write from this store falls between them. With
        // 1,000 messages and 150 without a body, the result is 1,000 and 850.
        const qint64 messages = firstInteger(*db, CacheSQL::countMessages, values);
        const qint64 missing = firstInteger(*db, CacheSQL::countMissingBodies(false), values);
        return CacheCounts { messages, messages - missing };
    });
}

// Collects addresses from senders first and then from recipients, keeping the first of each. The
// limit applies to each query, not to the result: one recipients text can hold several addresses,
// so more than limit may be returned.
QCoro::Task<QList<EmailAddress>> MailStore::knownAddresses(QString accountId, qint64 limit)
{
    return m_executor->run([db = m_database.get(), accountId, limit] {
        const SQLValues values { SQLValue::text(accountId), SQLValue::integer(limit) };
        QList<EmailAddress> candidates;
        db->query(CacheSQL::knownSenders, values, [&](const Row &row) {
            // An empty name counts as no name.
            std::optional<QString> name = row.text(1);
            if (name && name->isEmpty())
                name.reset();
            candidates.append(EmailAddress { std::move(name), row.text(0).value_or(QString()) });
            return 0;
        });
        db->query(CacheSQL::knownRecipients, values, [&](const Row &row) {
            candidates.append(splitRecipients(row.text(0).value_or(QString())));
            return 0;
        });
        QSet<QString> seen;
        QList<EmailAddress> kept;
        for (EmailAddress &address : candidates) {
            // Compared in lower case, so spellings that differ only in case count as one address,
            // kept as first seen. Senders therefore win over recipients, with the name they carry.
            // Text without an @ is dropped, which includes the empty address of a null column.
            const QString key = address.email.toLower();
            if (!key.contains(u'@') || seen.contains(key))
                continue;
            seen.insert(key);
            kept.append(std::move(address));
        }
        return kept;
    });
}

} // namespace ostrel
