#pragma once
// The MailBackend of an IMAP account: one IMAP link (IMAPConnection) with one IMAPSession for every
// mailbox and message command, a keepalive that sends NOOP on a quiet link, reopening of a lost link
// with back-off, SMTP submission with a copy kept in Sent, and the rules script over ManageSieve.
//
// Beyond MailBackend's contract:
// - Message ids are "mailbox U+0001 UID"; a body part's blob id is the message id, U+0002 and its
//   part path. Mailbox ids are the full decoded mailbox names.
// - Every command step runs under the retry-once rule: a time-out, a broken link or a lost link
//   reopens the link (sharing one reopen between operations that fail together, waiting 2, 4, ...
//   30 seconds after failed reopens) and runs the step once more. A step whose command is not safe
//   to repeat (CREATE, RENAME, DELETE, UID COPY) is never resent blindly: after the reopen its
//   outcome is checked, or the failure is reported.
// - A select and the commands that rely on it hold the session's turn together, so concurrent
//   operations never see each other's mailbox.
// - The IDLE watcher of the account belongs to the back end (startPush()): it stops when the back
//   end is closed or destroyed, so a removed or changed account never keeps signing in.
// Operations throw IMAPError (or CancellationError); supportsRules() and close() never throw.

#include "core/AccountCredentials.h"
#include "core/Clock.h"
#include "core/MailBackend.h"
#include "imap/IMAPError.h"
#include "imap/IMAPPush.h"
#include "imap/IMAPSession.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <functional>
#include <memory>

namespace ostrel {

class ManageSieveClient;

class IMAPBackend : public MailBackend {
public:
    // Stores the settings and makes the unconnected link and session; sends nothing.
    explicit IMAPBackend(AccountCredentials credentials, Clock &clock = Clock::system());
    // Stops the keepalive and the IDLE watcher; sends nothing.
    ~IMAPBackend() override;
    IMAPBackend(const IMAPBackend &) = delete;
    IMAPBackend &operator=(const IMAPBackend &) = delete;

    QCoro::Task<BackendIdentity> openSession(std::stop_token token = {}) override;
    // Every select tells the hook the mailbox's UIDVALIDITY (see selectMailbox()). Installing a hook
    // forgets which validities were told.
    void setValidityHook(ValidityHook hook) override;
    QCoro::Task<QList<Mailbox>> listMailboxes(std::stop_token token = {}) override;
    // Where the server offers LIST-STATUS, one LIST that carries every count. Elsewhere a LIST, with
    // the counts of a mailbox taken from the last STATUS this back end read for it unless they may
    // have changed since: never read, read more than countsLifetime ago (another client may have
    // changed it), changed by this back end's own commands, reported by the IDLE watcher, or the
    // Inbox while no IDLE watcher is idling on it. Those are left to mailboxCounts().
    QCoro::Task<MailboxListing> listMailboxesFast(std::stop_token token = {}) override;
    // One STATUS per mailbox, one after another; a failed STATUS leaves that mailbox without counts.
    QCoro::Task<QHash<QString, MailboxCounts>> mailboxCounts(QStringList ids, std::stop_token token = {}) override;
    // Seconds for which a count read with STATUS is trusted when nothing says it changed.
    static constexpr qint64 countsLifetime = 600;
    QCoro::Task<> createMailbox(QString name, std::optional<QString> parentId, std::stop_token token = {}) override;
    QCoro::Task<> renameMailbox(QString id, QString name, std::stop_token token = {}) override;
    // IMAP DELETE removes the messages with the mailbox whatever `removeEmails` says.
    QCoro::Task<> deleteMailbox(QString id, bool removeEmails, std::stop_token token = {}) override;
    // UID SORT by arrival, newest first, in the filter's mailbox (else the Inbox) where the server offers SORT,
    // else UID SEARCH with the highest UIDs first; headers of the page only. A hasAttachment condition,
    // which IMAP search cannot express, is met by reading the structure of the hits. An unfiltered
    // query says which held messages of the mailbox are gone (QueryPage::isGone).
    QCoro::Task<QueryPage> query(std::optional<MailFilter> filter, qint64 position, qint64 limit, bool collapseThreads,
        std::stop_token token = {}) override;
    // Every id of the mailbox, newest first, at most `cap`.
    QCoro::Task<QStringList> allIds(QString inMailbox, qint64 cap, std::stop_token token = {}) override;
    // The hits of query()'s search step, in its order, with no header fetched.
    QCoro::Task<QStringList> matchingIds(std::optional<MailFilter> filter, std::stop_token token = {}) override;
    QCoro::Task<QList<Email>> envelopes(QStringList ids, std::stop_token token = {}) override;
    // Each batch is handed on as the server's answer brings it in. A message may be handed on again
    // when news of it comes later in the same answer or the fetch is repeated over a new link.
    QCoro::Task<QList<Email>> streamEnvelopes(
        QStringList ids, std::function<void(const QList<Email> &)> arrived, std::stop_token token = {}) override;
    // streamEnvelopes() whose one command per mailbox also asks for the start of each message's text:
    // a message whose text fits comes whole, read by the same MIME reader as bodies().
    QCoro::Task<QList<Email>> streamListing(QStringList ids, qint64 wholeUpTo,
        std::function<void(const QList<Email> &)> arrived, std::stop_token token = {}) override;
    // Whole messages, those of one mailbox in one command: `maxBytes` is not applied, nothing is marked
    // truncated. Among several, a message the server refuses to give is left out like a missing one.
    QCoro::Task<QList<Email>> bodies(QStringList ids, qint64 maxBytes, std::stop_token token = {}) override;
    // The MIME reader makes each message's preview from its body.
    bool previewsFromBodies() const override { return true; }
    // bodies() in an urgent turn of the session: before the ordinary turns waiting, and a running
    // fetch of whole messages gives way to it between two messages.
    QCoro::Task<QList<Email>> bodiesFirst(QStringList ids, qint64 maxBytes, std::stop_token token = {}) override;
    QCoro::Task<> setKeywords(QStringList ids, Patch patch, std::stop_token token = {}) override;
    QCoro::Task<> move(QStringList ids, QString to, std::stop_token token = {}) override;
    QCoro::Task<> destroy(QStringList ids, std::stop_token token = {}) override;
    // Reads the message's source in an urgent turn: parts are asked for by the user (a picture of the
    // opened message, an attachment opened, saved or forwarded).
    QCoro::Task<QByteArray> download(EmailBodyPart part, std::stop_token token = {}) override;
    QCoro::Task<QByteArray> rawMessage(QString id, std::stop_token token = {}) override;
    // The one identity made from the settings; sends nothing.
    QCoro::Task<QList<Identity>> identities(std::stop_token token = {}) override;
    // SMTP submission, then a copy with \Seen appended to the Sent mailbox; a failed copy is logged,
    // never an error (the message went out).
    QCoro::Task<> send(OutgoingMessage message, std::stop_token token = {}) override;
    QCoro::Task<std::optional<QString>> rulesScript(std::stop_token token = {}) override;
    QCoro::Task<> saveRulesScript(QString script, std::stop_token token = {}) override;
    QCoro::Task<bool> supportsRules() override;
    std::optional<QString> rulesUnavailable() const override { return m_rulesUnavailable; }
    // Ends the keepalive and the IDLE watcher, then LOGOUT and closes the link.
    QCoro::Task<> close() override;
    // Ends a pause before reopening the link, and forgets the failed reopens that made it.
    void serverAnswered() override;
    // Called once a reopen has signed in again.
    void setReconnectHook(std::function<void()> hook) override { m_reconnectHook = std::move(hook); }

    // For the model's connect: the log line of an opened session ("IMAP session for <label>: account
    // <host>, push available|none, capabilities <sorted names>").
    static QString sessionLogLine(const QString &label, const BackendIdentity &identity);
    // Starts (or replaces) the account's IDLE watcher on `mailbox` with the model's handlers; the
    // watcher ends with the back end. The model calls this where it would make an IMAPPush itself.
    std::shared_ptr<IMAPPush> startPush(const QString &mailbox, std::function<void(bool)> onStatus,
        std::function<void(const IMAPPush::Change &)> onChange);
    // Stops the IDLE watcher, if any.
    void stopPush();

    const AccountCredentials &credentials() const { return m_credentials; }
    IMAPSession &session() { return *m_session; }
    const std::optional<BackendIdentity> &identity() const { return m_identity; }
    const QHash<QString, QString> &mailboxesByRole() const { return m_mailboxesByRole; }
    const std::optional<QString> &activeScriptName() const { return m_activeScriptName; }
    const QDateTime &lastActivity() const { return m_lastActivity; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    bool isKeepaliveRunning() const { return m_keepalive.has_value(); }

    // The keyword changes of a patch: flags to add, flags to remove, and the move target.
    struct PatchPlan {
        QStringList add;
        QStringList remove;
        std::optional<QString> target;
        friend bool operator==(const PatchPlan &, const PatchPlan &) = default;
    };
    static PatchPlan plan(const Patch &patch);
    // Message ids grouped by mailbox, UIDs in the order of the ids; unreadable ids left out.
    static QList<std::pair<QString, QList<qint64>>> grouped(const QStringList &ids);

private:
    struct Reopen;
    // The hits of a query's search step, newest first, and the UIDNEXT the selection gave (0 when the
    // server did not say).
    struct QueryHits {
        QList<qint64> uids;
        qint64 uidNext = 0;
    };

    // Selects the mailbox, then tells the validity hook its UIDVALIDITY unless this one was told last
    // for the mailbox (or the server gave none). Runs inside the caller's turn of the session.
    QCoro::Task<IMAPSession::Selection> selectMailbox(QString mailbox, bool readOnly);
    QCoro::Task<> tellValidity(IMAPSession::Selection selection);
    // The search step of a query in a freshly selected mailbox, under the retry-once rule.
    QCoro::Task<QueryHits> searchHits(QString mailbox, QString criteria, std::optional<bool> attached);
    // Runs `step` under the retry-once rule. `check`, when given, runs after a reopen in place of a
    // blind repeat and decides whether the step took effect (true) or should run again (false).
    template <class T>
    QCoro::Task<T> retryOnce(
        std::function<QCoro::Task<T>()> step, std::function<QCoro::Task<bool>(const IMAPError &)> check = {});
    // Brings the lost link back; `link` is the link number the failed step ran on.
    QCoro::Task<> reopen(IMAPError error, quint64 link);
    QCoro::Task<BackendIdentity> signIn();
    void startKeepalive();
    static QCoro::Task<> keepaliveLoop(IMAPBackend *self, std::weak_ptr<int> alive, std::stop_token token);
    // Envelopes (and, with `wholeUpTo`, the small messages whole) or whole messages, mailbox by mailbox.
    QCoro::Task<QList<Email>> fetch(QStringList ids, bool bodies, AsyncLock::Priority priority,
        std::function<void(const QList<Email> &)> arrived = {}, qint64 wholeUpTo = 0);
    // Whether each UID of the selected mailbox has an attachment, remembered per mailbox while its
    // UIDVALIDITY stays. Runs inside the caller's turn of the session.
    QCoro::Task<QHash<qint64, bool>> attachmentMarks(QString mailbox, qint64 uidValidity, QList<qint64> uids);
    QCoro::Task<QByteArray> sourceOf(QString mailbox, qint64 uid, AsyncLock::Priority priority);
    // Runs the work on a newly connected ManageSieve client and disconnects it in the background.
    QCoro::Task<> withSieve(std::function<QCoro::Task<>(ManageSieveClient &)> work);
    void stamp();

    AccountCredentials m_credentials;
    Clock &m_clock;
    std::shared_ptr<IMAPConnection> m_connection;
    std::unique_ptr<IMAPSession> m_session;
    std::optional<BackendIdentity> m_identity;
    std::shared_ptr<Reopen> m_reconnect;
    QDateTime m_lastActivity;
    QDateTime m_lastReconnect;
    int m_consecutiveFailures = 0;
    std::stop_source m_reopenPause; // ends the pause before a reopen early
    quint64 m_links = 0; // links signed in so far
    std::optional<std::stop_source> m_keepalive;
    QHash<QString, QString> m_mailboxesByRole;
    std::optional<QString> m_activeScriptName;
    std::shared_ptr<IMAPPush> m_push;
    struct AttachmentMarks {
        qint64 uidValidity = 0;
        QHash<qint64, bool> marks;
    };
    QHash<QString, AttachmentMarks> m_attachmentMarks;
    ValidityHook m_validityHook;
    std::function<void()> m_reconnectHook;
    // The UIDVALIDITY last told to the hook, by mailbox.
    QHash<QString, qint64> m_toldValidity;
    // Counts read with STATUS on a server without LIST-STATUS, with when they were read.
    struct KnownCounts {
        qint64 total = 0;
        qint64 unread = 0;
        QDateTime readAt;
    };
    QHash<QString, KnownCounts> m_knownCounts;
    // The mailbox the IDLE watcher watches, while it is idling on it.
    std::optional<QString> m_idlingOn;
    // Expires with the back end: background loops check it before touching the back end.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::optional<QString> m_rulesUnavailable;
};

} // namespace ostrel
