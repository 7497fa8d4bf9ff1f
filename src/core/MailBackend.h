#pragma once
// The one interface behind which the two protocol families hide from the model: a JMAPBackend over a
// JMAPClient, or an IMAPBackend over IMAP, SMTP and ManageSieve. It speaks the JMAP vocabulary for
// both: messages are Email values, folders Mailbox values, flag and folder changes JMAP patches.
//
// The contract every implementation keeps and every caller may rely on:
// - Thread: a back end lives on the main thread and is called there; every task resumes its awaiter on
//   the main thread. Operations run one at a time only up to their first suspension: while one waits on
//   the network another may start (as with an actor), so an implementation serialises what must not
//   interleave (select a mailbox, then fetch from it) itself.
// - Ownership: arguments are taken by value and owned by the task; results are plain values the caller
//   owns. The back end must outlive every task it returned: the account holds it by std::shared_ptr and
//   callers keep a copy of that pointer across each co_await.
// - Completion: a task completes when the server has answered (or the work is done) and not earlier; a
//   task that is never awaited does nothing.
// - Errors: failures throw the protocol family's error type, translated in one place per protocol:
//   JMAPError from the JMAP back end, IMAPError from the IMAP back end (both MailError, carrying the
//   sentence the user reads). supportsRules() and close() never throw.
// - Cancellation: an operation that takes a stop token checks it before it starts and aborts the request
//   in flight when it fires, then throws CancellationError, never a MailError; nothing the operation had
//   not yet sent is sent afterwards. A change the server already applied stays applied: cancelling
//   setKeywords, move, destroy, send or a mailbox change may leave it done or not done, so callers that
//   care re-read the state.

#include "core/BackendIdentity.h"
#include "core/Email.h"
#include "core/Identity.h"
#include "core/MailFilter.h"
#include "core/Mailbox.h"
#include "core/OutgoingMessage.h"
#include "core/Patch.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <optional>
#include <stop_token>

namespace ostrel {

class JMAPClient;

class MailBackend {
public:
    // One page of a query.
    struct QueryPage {
        // The number of matches when the server knows it; none for an unknown overall count.
        std::optional<qint64> total;
        QList<Email> emails;
        // What the answer shows beyond its page, where the back end can tell: given the id of a message
        // of the queried mailbox that the caller still holds, true when the answer covers that message
        // and it is no longer on the server. Empty when the back end makes no such judgement; the
        // caller then judges by the page's sort dates.
        std::function<bool(const QString &id)> isGone;
    };

    // A mailbox list whose counts may come later (listMailboxesFast()).
    struct MailboxListing {
        QList<Mailbox> mailboxes;
        // The ids of listed mailboxes whose counts were left out, for mailboxCounts().
        QStringList countsToRead;
    };
    // What a back end tells of a mailbox whose message ids name messages only while it keeps its
    // validity: the mailbox, the text of that validity (unchanged for as long as every id of the
    // mailbox names the message it named) and which ids are the mailbox's.
    struct MailboxValidity {
        QString mailboxId;
        QString value;
        std::function<bool(const QString &id)> names;
    };
    using ValidityHook = std::function<QCoro::Task<>(MailboxValidity)>;

    virtual ~MailBackend() = default;

    // The account's JMAP client, or nullptr for a back end that does not speak JMAP. Never changes
    // during the back end's life, so it may be read from any thread without waiting; the back end owns
    // the client.
    virtual JMAPClient *jmap() const { return nullptr; }

    // Connects and signs in, establishing the session every later operation uses. The model calls it
    // each time it connects the account and calls the others only afterwards.
    virtual QCoro::Task<BackendIdentity> openSession(std::stop_token token = {}) = 0;

    // Installs the hook a back end whose message ids hold only while their mailbox keeps its validity
    // (IMAP: UIDVALIDITY, which changes when the mailbox is made anew) calls with a mailbox's validity
    // before any id or message of the mailbox read under it leaves the back end: the first time it
    // meets the mailbox after the hook was installed, and whenever the validity differs from the one
    // it told last. The back end waits for the hook, holding its operations meanwhile: the hook must
    // not call the back end. A hook that fails is called again the next time the mailbox is met. By
    // default the hook is never called: ids that keep naming their message need none.
    virtual void setValidityHook(ValidityHook hook) { Q_UNUSED(hook) }

    // Another link of the account (its push) has just reached the server: a back end that waits out a
    // pause before it opens its own lost link again may open it at once. By default nothing waits.
    virtual void serverAnswered() { }
    // Installs what a back end that opens its lost link again calls, from the middle of its work, each
    // time that link has reached the server anew: the account's other links (its push) need not wait
    // out their pause either. The hook must not call the back end. By default it is never called.
    virtual void setReconnectHook(std::function<void()> hook) { Q_UNUSED(hook) }

    // The complete mailbox list.
    virtual QCoro::Task<QList<Mailbox>> listMailboxes(std::stop_token token = {}) = 0;
    // The mailbox list as soon as the server gives it: as listMailboxes(), except that the back end
    // may leave out the counts that would hold the list up (they cost a request per mailbox), naming
    // those mailboxes in countsToRead. By default the complete list, nothing left out.
    virtual QCoro::Task<MailboxListing> listMailboxesFast(std::stop_token token = {})
    {
        MailboxListing listing;
        listing.mailboxes = co_await listMailboxes(token);
        co_return listing;
    }
    // The counts of those mailboxes, by id, one after another; a mailbox whose counts cannot be read
    // has absent counts. By default none (no back end leaves counts out).
    virtual QCoro::Task<QHash<QString, MailboxCounts>> mailboxCounts(QStringList ids, std::stop_token token = {})
    {
        Q_UNUSED(ids)
        Q_UNUSED(token)
        co_return {};
    }
    // Creates a mailbox under `parentId`, or at the top level without one.
    virtual QCoro::Task<> createMailbox(QString name, std::optional<QString> parentId, std::stop_token token = {}) = 0;
    virtual QCoro::Task<> renameMailbox(QString id, QString name, std::stop_token token = {}) = 0;
    // Removes the mailbox; with `removeEmails` also the messages in it.
    virtual QCoro::Task<> deleteMailbox(QString id, bool removeEmails, std::stop_token token = {}) = 0;

    // One page of the matching messages, newest first, from `position`, at most `limit` of them, with
    // their envelope fields. No filter matches every message.
    virtual QCoro::Task<QueryPage> query(std::optional<MailFilter> filter, qint64 position, qint64 limit,
        bool collapseThreads, std::stop_token token = {})
        = 0;
    // The ids of every message matching the filter, in query()'s order; by default read from its pages.
    virtual QCoro::Task<QStringList> matchingIds(std::optional<MailFilter> filter, std::stop_token token = {})
    {
        constexpr qint64 page = 1000;
        QStringList ids;
        for (qint64 position = 0;; position += page) {
            const QueryPage answer = co_await query(filter, position, page, false, token);
            for (const Email &email : answer.emails)
                ids << email.id;
            if (answer.emails.size() < page)
                co_return ids;
        }
    }
    // The ids of the messages in the mailbox, until at least `cap` are known or the mailbox is exhausted.
    virtual QCoro::Task<QStringList> allIds(QString inMailbox, qint64 cap, std::stop_token token = {}) = 0;
    // The messages of those ids with their envelope fields and blob id, in no guaranteed order; ids that
    // no longer exist are left out, which is not a failure.
    virtual QCoro::Task<QList<Email>> envelopes(QStringList ids, std::stop_token token = {}) = 0;
    // envelopes(), and the messages are also handed to `arrived` in batches as they come in, so that
    // they can be stored while the rest is still arriving. A message may be handed on more than once,
    // each time as it then stood, the last time as the result holds it. `arrived` must not wait. By
    // default the whole result is handed on once, when it has come.
    virtual QCoro::Task<QList<Email>> streamEnvelopes(
        QStringList ids, std::function<void(const QList<Email> &)> arrived, std::stop_token token = {})
    {
        QList<Email> emails = co_await envelopes(std::move(ids), std::move(token));
        if (arrived)
            arrived(emails);
        co_return emails;
    }
    // streamEnvelopes(), except that a message whose text (what follows its header block) holds no
    // more than `wholeUpTo` bytes may come whole, as bodies() gives it, sparing a request for its body
    // later. A message that comes whole carries its body structure; an envelope never does. By default
    // every message comes as an envelope.
    virtual QCoro::Task<QList<Email>> streamListing(QStringList ids, qint64 wholeUpTo,
        std::function<void(const QList<Email> &)> arrived, std::stop_token token = {})
    {
        Q_UNUSED(wholeUpTo)
        return streamEnvelopes(std::move(ids), std::move(arrived), std::move(token));
    }
    // The messages with their body structure and text and HTML body values, each value cut after
    // `maxBytes` bytes (and marked truncated).
    virtual QCoro::Task<QList<Email>> bodies(QStringList ids, qint64 maxBytes, std::stop_token token = {}) = 0;
    // Whether the previews of the messages bodies() gives are made here from their bodies, as
    // PreviewText::make makes them at its default limit: then they are what refining them would give.
    // By default false (the server's own previews).
    virtual bool previewsFromBodies() const { return false; }
    // bodies() for what the user waits on, the message being opened: a back end whose operations share
    // one link sends it ahead of the background work waiting for that link. Otherwise the same.
    virtual QCoro::Task<QList<Email>> bodiesFirst(QStringList ids, qint64 maxBytes, std::stop_token token = {})
    {
        return bodies(std::move(ids), maxBytes, std::move(token));
    }

    // Applies the same patch to every listed message; fails when the server refuses it. Moves between
    // mailboxes travel this way too ("mailboxIds/" keys).
    virtual QCoro::Task<> setKeywords(QStringList ids, Patch patch, std::stop_token token = {}) = 0;
    // Puts the messages into the target mailbox only. The model moves through setKeywords instead.
    virtual QCoro::Task<> move(QStringList ids, QString to, std::stop_token token = {}) = 0;
    // Deletes the messages for good.
    virtual QCoro::Task<> destroy(QStringList ids, std::stop_token token = {}) = 0;

    // The bytes of one body part.
    virtual QCoro::Task<QByteArray> download(EmailBodyPart part, std::stop_token token = {}) = 0;
    // The whole message exactly as the server stores it (RFC 5322).
    virtual QCoro::Task<QByteArray> rawMessage(QString id, std::stop_token token = {}) = 0;

    // The sending identities.
    virtual QCoro::Task<QList<Identity>> identities(std::stop_token token = {}) = 0;
    // Submits the message to its recipients and keeps a copy in `sentMailbox` when one is given. JMAP
    // accounts send through their client; the JMAP back end always fails here.
    virtual QCoro::Task<> send(OutgoingMessage message, std::stop_token token = {}) = 0;

    // The text of the script that holds the account's rules, or none when there is none.
    virtual QCoro::Task<std::optional<QString>> rulesScript(std::stop_token token = {}) = 0;
    // Stores the text as that script (creating it when missing) and makes it active.
    virtual QCoro::Task<> saveRulesScript(QString script, std::stop_token token = {}) = 0;
    // Whether the server can store rules. Never throws: any failure answers false.
    virtual QCoro::Task<bool> supportsRules() = 0;
    // Why the last supportsRules() answered false when the server may well hold rules (the rules
    // server did not answer, and where it was looked for); none when the server offers none.
    virtual std::optional<QString> rulesUnavailable() const { return std::nullopt; }

    // Releases the back end's connections. Never throws.
    virtual QCoro::Task<> close() = 0;
};

} // namespace ostrel
