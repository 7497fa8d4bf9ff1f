#pragma once
// The local mail cache: mailboxes, messages and synchronisation state of every account in one SQLite
// file, so that lists open at once and recent mail can be read offline.
//
// Contract: every operation runs on the store's own worker thread, one at a time in the order they were
// called (body() excepted: it reads on a second connection with a thread of its own), and the returned
// task resumes the caller on its own thread.
// Arguments are copied before the call returns; results belong to the caller. Every operation can fail
// with DatabaseError and then changes nothing it has not committed (writes of several statements are
// one transaction, except an envelope save, which commits every 40 messages). Operations are not
// cancellable: once called they run to the end even when the caller stops waiting.
//
// Every row is keyed by account and server id, and every operation is scoped to one account: server
// ids repeat across accounts (each IMAP account has "INBOX"). Account ids are the upper-case UUID text.

#include "core/Email.h"
#include "core/EmailAddress.h"
#include "core/Mailbox.h"

#include <QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class Database;
class DeletionMarks;
class SearchDecodes;
class SerialExecutor;

class MailStore {
public:
    // A message whose body the cache lacks, with its size as last listed (0 when unknown).
    struct MissingBody {
        QString id;
        qint64 size = 0;
        bool operator==(const MissingBody &) const = default;
    };
    struct CacheCounts {
        qint64 messages = 0;
        qint64 withBodies = 0;
        bool operator==(const CacheCounts &) const = default;
    };

    // Creates the folder, opens or creates the cache at `path` and brings it to the current schema, on
    // the store's thread. Throws MailError when the folder cannot be made, else DatabaseError.
    static QCoro::Task<std::unique_ptr<MailStore>> open(const QString &path);
    // The same at defaultURL().
    static QCoro::Task<std::unique_ptr<MailStore>> open();
    // Waits for every operation already called, then closes the file.
    ~MailStore();
    MailStore(const MailStore &) = delete;
    MailStore &operator=(const MailStore &) = delete;

    // Where the cache lives: <base>/Ostrel/mail.sqlite, the base being the override when set, else the
    // application data folder. Callable from any thread.
    static QString defaultURL();
    static std::optional<QString> containerOverride();
    static void setContainerOverride(const std::optional<QString> &base);
    // Bytes of the cache file and its -wal and -shm companions at defaultURL(); missing files count 0.
    static qint64 diskSize();

    // State keys ("state.mailbox." + account id, "state.email." + account id, the validity of an IMAP
    // mailbox's ids, the offline keys).
    QCoro::Task<std::optional<QString>> state(QString key);
    // Stores the value, or removes the key when the value is absent.
    QCoro::Task<void> setState(QString key, std::optional<QString> value);

    // Writes.
    // Inserts or updates the mailboxes of one account; mailboxes not in the list stay.
    QCoro::Task<void> save(QList<Mailbox> mailboxes, QString accountId);
    // Stores an account's whole mailbox list in one transaction: each listed mailbox is written unless
    // it is stored as it stands, the account's unlisted mailboxes are removed with their message links
    // (the messages stay). A mailbox named in `keepCounts` keeps the counts stored for it (none when it
    // was not stored). A mailbox listed twice is stored as its last entry. Answers the list as stored,
    // in the order given.
    QCoro::Task<QList<Mailbox>> replaceMailboxes(QList<Mailbox> mailboxes, QString accountId, QSet<QString> keepCounts);
    // Sets the counts of stored mailboxes of the account, in one transaction; ids not stored are
    // passed over. Answers the mailboxes whose counts changed, as now stored.
    QCoro::Task<QList<Mailbox>> setMailboxCounts(QString accountId, QHash<QString, MailboxCounts> counts);
    // Removes the mailboxes and their message links; the messages stay.
    QCoro::Task<void> deleteMailboxes(QString accountId, QStringList ids);
    // Removes the account's mailboxes, messages and links; its state keys stay.
    QCoro::Task<void> deleteAccount(QString accountId);
    // Empties every table, the state keys and the schema version included.
    QCoro::Task<void> reset();
    // Stores envelopes, 40 per transaction: a failure keeps the chunks committed before it. A save
    // without a refined preview, mailbox set or body keeps the stored ones, and the new payload carries
    // the stored refined preview.
    QCoro::Task<void> save(QList<Email> emails, QString accountId);
    // How many deleteEmails() calls were made so far, read on the caller's thread. Taken before a
    // listing is asked of the server, it lets saveListed() tell which of the listed messages were
    // deleted while the listing was on its way.
    quint64 deletionMark() const { return m_deletions.load(); }
    // save() of a listing read from the server after `mark` was taken, without the messages that a
    // deleteEmails() called after the mark took out of the account: a move or deletion made while the
    // listing was on its way never brings its messages back. Answers the ids left out. A mark older
    // than the deletions the store remembers (the newest 50,000 ids) leaves nothing out.
    QCoro::Task<QSet<QString>> saveListed(QList<Email> emails, QString accountId, quint64 mark);
    // Messages stored while the rest are still being fetched. add() hands messages on and returns
    // at once; they are stored 200 a transaction in the order added, each chunk queued behind every
    // operation called before it: envelopes as save() stores them, and with `withBodies` messages as
    // saveBody() stores them, with their bodies and previews as given. setState() sets a state key
    // once everything added before it is stored. After a failed chunk nothing more of the stream is
    // written, state keys included; finish() stores what is left, waits for all of it and throws that
    // failure (more may be added after it). Used on one thread, within the store's lifetime, and
    // finished before it goes.
    class SaveStream {
    public:
        ~SaveStream();
        SaveStream(SaveStream &&) = default;
        SaveStream &operator=(SaveStream &&) = default;
        void add(const QList<Email> &emails, bool withBodies = false);
        // The messages added from now on were read from the server after `mark` (deletionMark()) was
        // taken: those a deleteEmails() called after it took out are left out, as saveListed() leaves
        // them out. Without a mark, everything added is stored.
        void listedAfter(quint64 mark);
        void setState(QString key, std::optional<QString> value);
        QCoro::Task<void> finish();

    private:
        friend class MailStore;
        struct State;
        SaveStream(MailStore &store, QString accountId);
        void post(qsizetype count);
        MailStore *m_store;
        QString m_accountId;
        std::shared_ptr<State> m_state;
        QList<Email> m_pending;
        QList<bool> m_pendingBodies; // of each of m_pending, whether it is stored with its body
        std::optional<quint64> m_mark; // of m_pending, see listedAfter()
    };
    SaveStream saveStream(QString accountId);
    // Stores a message together with its body, as given.
    QCoro::Task<void> saveBody(Email email, QString accountId);
    // Stores messages together with their bodies, as given, in one transaction. When that fails, each
    // is stored in a transaction of its own, so that a message that cannot be written costs only
    // itself. Answers how many were stored. With a deletion mark, messages a deleteEmails() called
    // after it took out are left out, as saveListed() leaves them out.
    QCoro::Task<qint64> saveBodies(
        QList<Email> emails, QString accountId, std::optional<quint64> listedAfter = std::nullopt);
    // Sets the stored refined preview; an absent preview does nothing.
    QCoro::Task<void> saveRefinedPreview(QString accountId, QString emailId, std::optional<QString> preview);
    QCoro::Task<void> deleteEmails(QString accountId, QStringList ids);
    // Removes messages whose ids name other messages from now on (their mailbox was made anew): unlike
    // deleteEmails() it counts no deletion, and it forgets those deleteEmails() took out of the ids
    // `names` accepts, so that no listing leaves out a new message that bears an old id.
    QCoro::Task<void> dropRenamedEmails(QString accountId, QStringList ids, std::function<bool(const QString &)> names);
    // Removes the account's messages received before the date; messages with no date stay. Answers
    // how many were removed.
    QCoro::Task<qint64> pruneEmails(QString accountId, QDateTime olderThan);

    // Queries. Rows whose stored JSON does not decode are left out of decoded results.
    QCoro::Task<QList<Mailbox>> mailboxes(QString accountId);
    // A mailbox's newest messages as list rows, built from the list columns without decoding payloads.
    // The worker reads the columns; the rows are built from them on the caller's thread.
    QCoro::Task<QList<Email>> rows(QString accountId, QString inMailbox, qint64 limit);
    QCoro::Task<QList<Email>> emailsInMailbox(QString accountId, QString inMailbox, qint64 limit, qint64 offset);
    QCoro::Task<QList<Email>> emails(QString accountId, qint64 limit);
    // The newest `limit` messages of a mailbox (of the whole account when none is named), in the order
    // of emailsInMailbox and emails, decoded only where `mayMatch` accepts the stored JSON text (UTF-8,
    // tested on the worker): a search decodes its candidates, not every message it looks at. A stored
    // text the call before decoded too is not decoded again (the keys typed into the search field ask
    // for the same newest messages, one after another).
    // Without `withBodies` the messages come without their bodies (structure, values, text, HTML and
    // attachment parts), `mayMatch` is given their text without them, and a message stored with its
    // body is read once, then kept until it is written again.
    QCoro::Task<QList<Email>> emailsWhere(QString accountId, std::optional<QString> inMailbox, qint64 limit,
        std::function<bool(QByteArrayView)> mayMatch, bool withBodies);
    // Subject, preview, sender and recipients containing the text (ASCII letters without regard to
    // case; "%" and "_" match themselves), newest first; in one mailbox when given.
    QCoro::Task<QList<Email>> searchEmails(
        QString accountId, QString text, std::optional<QString> mailboxId, qint64 limit);
    // The thread's messages, oldest first.
    QCoro::Task<QList<Email>> emailsThreadId(QString accountId, QString threadId);
    // A stored body, read on the store's reading connection: it waits for no write, running or
    // waiting, and sees what was committed when it runs (the write-ahead log lets it read meanwhile),
    // so it may miss a body saved by a write still to come.
    QCoro::Task<std::optional<Email>> body(QString accountId, QString emailId);
    QCoro::Task<QSet<QString>> existingIds(QString accountId, QStringList ids);
    // Those of the ids whose messages are stored with a body.
    QCoro::Task<QSet<QString>> idsWithBodies(QString accountId, QStringList ids);
    QCoro::Task<QHash<QString, QString>> refinedPreviews(QString accountId, QStringList ids);
    // Newest first; with a date, messages with no date are left out.
    QCoro::Task<QStringList> idsMissingBodies(QString accountId, std::optional<QDateTime> since, qint64 limit);
    // The same with sizes, in one mailbox when given; a negative limit lists them all.
    QCoro::Task<QList<MissingBody>> missingBodies(
        QString accountId, std::optional<QString> inMailbox, std::optional<QDateTime> since, qint64 limit);
    QCoro::Task<qint64> countMissingBodies(QString accountId, std::optional<QDateTime> since);
    QCoro::Task<QSet<QString>> cachedIds(QString accountId, std::optional<QDateTime> since = std::nullopt);
    QCoro::Task<QSet<QString>> emailIds(QString accountId, QString inMailbox);
    QCoro::Task<CacheCounts> cacheCounts(QString accountId);
    // Senders (most recent first, with their names) then recipients, each address once regardless of
    // case; up to `limit` senders plus the addresses of up to `limit` recipient lists.
    QCoro::Task<QList<EmailAddress>> knownAddresses(QString accountId, qint64 limit);

private:
    MailStore();
    // Those of the ids that the query `sql` (for n ids: account, n ids) finds, asked in chunks.
    QCoro::Task<QSet<QString>> storedIdsAmong(QString accountId, QStringList ids, QString (*sql)(qsizetype));
    // Declared before the executor, so the executor (waiting for its jobs) goes first.
    std::unique_ptr<Database> m_database;
    // What the last emailsWhere decoded, and the ids deleteEmails() took out; touched on the executor only.
    std::unique_ptr<SearchDecodes> m_searchDecodes;
    std::unique_ptr<DeletionMarks> m_deleted;
    std::atomic<quint64> m_deletions { 0 };
    std::unique_ptr<SerialExecutor> m_executor;
    // The reading connection (queries only) and its thread, for the reads the user waits on.
    std::unique_ptr<Database> m_reader;
    std::unique_ptr<SerialExecutor> m_readExecutor;
    // The connection that copies the write-ahead log into the file, and its thread: a write never
    // waits for that copy, nor for the flush to the disk that goes with it.
    struct Checkpoints;
    std::unique_ptr<Checkpoints> m_checkpoints;
};

} // namespace ostrel
