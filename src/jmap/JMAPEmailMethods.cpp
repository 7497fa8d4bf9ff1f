// The message builders of JMAPClient (RFC 8621, sections 3 and 4).
#include "core/Cancellation.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPEnvelope.h"
#include "jmap/JMAPMethodSupport.h"

#include <QtCore/QHash>

namespace ostrel {

using namespace jmapmethods;

namespace {

// Asked of the server per Email/query in allEmailIds(). It is a request, not a promise, so the
// loop there counts what really came back.
constexpr qint64 idPageSize = 500;

// Finds a response purely by its place in the list; `method` only names the missing call in the
// error. The result is a reference into `responses`, so the list must outlive it.
const Invocation &responseFor(const QList<Invocation> &responses, qsizetype position, const QString &method)
{
    if (position >= responses.size())
        throwMissingResponse(method);
    return responses.at(position);
}

} // namespace

// Fetches one batch of changes. A server that stops at `maxChanges` says so in the response
// (hasMoreChanges in RFC 8620); nothing here asks again, so the caller has to continue from the
// new state.
QCoro::Task<ChangesResponse> JMAPClient::emailChanges(
    QString accountId, QString sinceState, qint64 maxChanges, std::stop_token token)
{
    QList<MethodCall> calls { MethodCall(QStringLiteral("Email/changes"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("sinceState"), sinceState },
            { QStringLiteral("maxChanges"), maxChanges } },
        QStringLiteral("ec0")) };
    // The token can be moved because this is the only call; the methods that loop must pass a copy
    // each time.
    const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), std::move(token));
    co_return responseAt<ChangesResponse>(responses, 0, QStringLiteral("Email/changes"));
}

// Runs the search and the fetch of its page in one round trip, then joins the two answers so that
// `emails` follows the order of `query.ids`.
QCoro::Task<JMAPClient::EmailQuery> JMAPClient::queryEmails(QString accountId, std::optional<MailFilter> filter,
    QList<MailSort> sort, qint64 position, qint64 limit, bool collapseThreads, std::stop_token token)
{
    JSONArray comparators;
    for (const MailSort &comparator : std::as_const(sort))
        comparators.append(comparator.json());
    // The chained Email/get fetches every id of the page, so the page may not exceed the server's
    // limit of objects per /get.
    JSONObject query { { QStringLiteral("accountId"), accountId }, { QStringLiteral("sort"), std::move(comparators) },
        { QStringLiteral("position"), position }, { QStringLiteral("limit"), std::min(limit, maxObjectsInGet()) },
        { QStringLiteral("calculateTotal"), true } };
    // Filter and collapseThreads are left out when not wanted, which gives the server's defaults:
    // no filter and no collapsing.
    if (filter)
        query.insert(QStringLiteral("filter"), filter->json());
    if (collapseThreads)
        query.insert(QStringLiteral("collapseThreads"), true);
    // The "#" before "ids" makes the server fill the argument from the result of "q0" (RFC 8620
    // result references). The query must therefore come first, and its call id and method name
    // must match those in the reference.
    QList<MethodCall> calls { MethodCall(QStringLiteral("Email/query"), std::move(query), QStringLiteral("q0")),
        MethodCall(QStringLiteral("Email/get"),
            { { QStringLiteral("accountId"), accountId },
                { QStringLiteral("#ids"),
                    resultReference(QStringLiteral("q0"), QStringLiteral("Email/query"), QStringLiteral("/ids")) },
                { QStringLiteral("properties"), JMAPEnvelope::emailProperties(Email::envelopeProperties()) } },
            QStringLiteral("q1")) };
    const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), std::move(token));
    EmailQuery result;
    result.query = responseAt<QueryResponse>(responses, 0, QStringLiteral("Email/query"));
    // These messages were asked for through emailProperties(), so they must be read by
    // JMAPEnvelope::emails(), which puts the unsubscribe header back under the key the record
    // expects.
    const QList<Email> fetched = JMAPEnvelope::emails(responseFor(responses, 1, QStringLiteral("Email/get")));
    // A message the server lists twice counts once: the first copy.
    QHash<QString, qsizetype> byId;
    byId.reserve(fetched.size());
    for (qsizetype i = 0; i < fetched.size(); ++i)
        if (!byId.contains(fetched.at(i).id))
            byId.insert(fetched.at(i).id, i);
    result.emails.reserve(result.query.ids.size());
    // A /get may answer in any order, so the query's order is restored here. An id with no fetched
    // message is skipped: ids A, B, C with C and A fetched give A, C, and `emails` is then shorter
    // than `query.ids`.
    for (const QString &id : std::as_const(result.query.ids))
        if (const auto it = byId.constFind(id); it != byId.cend())
            result.emails.append(fetched.at(*it));
    co_return result;
}

// Collects a mailbox's ids page by page, in the order the server chooses since no sort is sent.
// `cap` is checked after whole pages and does not trim: with 2000 messages, full pages of 500 and
// a cap of 600, the result has 1000 ids.
QCoro::Task<QStringList> JMAPClient::allEmailIds(
    QString accountId, QString mailboxId, qint64 cap, std::stop_token token)
{
    QStringList ids;
    if (cap <= 0)
        co_return ids;
    // Taken before the first await and checked after each one, because the next pass calls into
    // the client again.
    const Lifetime alive = lifetime();
    qint64 position = 0;
    for (;;) {
        throwIfCancelled(token);
        QList<MethodCall> calls { MethodCall(QStringLiteral("Email/query"),
            { { QStringLiteral("accountId"), accountId },
                { QStringLiteral("filter"), MailFilter::inMailbox(mailboxId).json() },
                { QStringLiteral("position"), position }, { QStringLiteral("limit"), idPageSize } },
            QStringLiteral("aq0")) };
        const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), token);
        alive.check();
        const QueryResponse page = responseAt<QueryResponse>(responses, 0, QStringLiteral("Email/query"));
        // The request does not set calculateTotal, so `total` may be absent, and without a cap
        // reached this empty page is what ends the loop. With 1200 messages and no total, the
        // calls start at 0, 500, 1000 and 1200.
        if (page.ids.isEmpty())
            co_return ids;
        ids += page.ids;
        // Advances by the ids received, not by idPageSize. If a server returns 100 of the 500
        // asked for, the next page must start at 100; starting at 500 would skip 400 messages.
        position += page.ids.size();
        if ((page.total && position >= *page.total) || ids.size() >= cap)
            co_return ids;
    }
}

// The shared loop of fetchEmails() and fetchEmailBodies(). `extra` carries what differs between
// them and must hold properties made by emailProperties(), since the answers are read by emails().
// Pieces are joined in order, but within a piece the server's order stands.
QCoro::Task<QList<Email>> JMAPClient::getEmails(
    QString accountId, QStringList ids, JSONObject extra, QString callId, std::stop_token token)
{
    const Lifetime alive = lifetime();
    QList<Email> emails;
    // With 1200 ids and a limit of 500, this sends three requests of 500, 500 and 200 ids, one
    // after the other.
    for (const QStringList &piece : pieces(ids, maxObjectsInGet())) {
        throwIfCancelled(token);
        // Each pass needs its own copy, since the arguments are moved into the call.
        JSONObject arguments = extra;
        arguments.insert(QStringLiteral("accountId"), accountId);
        arguments.insert(QStringLiteral("ids"), strings(piece));
        // The same call id can serve each piece because each travels in its own request.
        QList<MethodCall> calls { MethodCall(QStringLiteral("Email/get"), std::move(arguments), callId) };
        const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), token);
        alive.check();
        emails += JMAPEnvelope::emails(responseFor(responses, 0, QStringLiteral("Email/get")));
    }
    co_return emails;
}

QCoro::Task<QList<Email>> JMAPClient::fetchEmails(QString accountId, QStringList ids, std::stop_token token)
{
    // Without this return a request would still go out, as pieces() turns an empty list into one
    // empty piece.
    if (ids.isEmpty())
        co_return QList<Email>();
    JSONObject extra { { QStringLiteral("properties"), JMAPEnvelope::emailProperties(Email::envelopeProperties()) } };
    co_return co_await getEmails(
        std::move(accountId), std::move(ids), std::move(extra), QStringLiteral("e0"), std::move(token));
}

// `maxBytes` limits each body value, not the message as a whole; in RFC 8621, 0 means no
// truncation.
QCoro::Task<QList<Email>> JMAPClient::fetchEmailBodies(
    QString accountId, QStringList ids, qint64 maxBytes, std::stop_token token)
{
    if (ids.isEmpty())
        co_return QList<Email>();
    JSONObject extra { { QStringLiteral("properties"), JMAPEnvelope::emailProperties(Email::bodyProperties()) },
        { QStringLiteral("fetchHTMLBodyValues"), true }, { QStringLiteral("fetchTextBodyValues"), true },
        { QStringLiteral("maxBodyValueBytes"), maxBytes } };
    co_return co_await getEmails(
        std::move(accountId), std::move(ids), std::move(extra), QStringLiteral("b0"), std::move(token));
}

// Sends the id-to-patch map in pieces, in sequence. If a later piece throws, the earlier ones have
// already been applied on the server. An empty map still makes one call.
QCoro::Task<SetResponse<Email>> JMAPClient::updateEmails(QString accountId, JSONObject updates, std::stop_token token)
{
    const Lifetime alive = lifetime();
    SetResponse<Email> result;
    for (const JSONObject &piece : pieces(updates, maxObjectsInSet())) {
        throwIfCancelled(token);
        QList<MethodCall> calls { MethodCall(QStringLiteral("Email/set"),
            { { QStringLiteral("accountId"), accountId }, { QStringLiteral("update"), piece } },
            QStringLiteral("s0")) };
        const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), token);
        alive.check();
        // Keeps the first old state and the latest new state: pieces going from s1 to s2 and s2 to
        // s3 merge into s1 to s3. Ids the server refused are gathered in notUpdated.
        merge(result, responseAt<SetResponse<Email>>(responses, 0, QStringLiteral("Email/set")));
    }
    co_return result;
}

QCoro::Task<SetResponse<Email>> JMAPClient::destroyEmails(QString accountId, QStringList ids, std::stop_token token)
{
    const Lifetime alive = lifetime();
    SetResponse<Email> result;
    // Split by the /set limit, not the /get one; an empty list still sends one call with nothing
    // to destroy.
    for (const QStringList &piece : pieces(ids, maxObjectsInSet())) {
        throwIfCancelled(token);
        QList<MethodCall> calls { MethodCall(QStringLiteral("Email/set"),
            { { QStringLiteral("accountId"), accountId }, { QStringLiteral("destroy"), strings(piece) } },
            QStringLiteral("d0")) };
        const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), token);
        alive.check();
        merge(result, responseAt<SetResponse<Email>>(responses, 0, QStringLiteral("Email/set")));
    }
    co_return result;
}

QCoro::Task<QList<MailThread>> JMAPClient::threads(QString accountId, QStringList ids, std::stop_token token)
{
    QList<MailThread> result;
    if (ids.isEmpty())
        co_return result;
    const Lifetime alive = lifetime();
    for (const QStringList &piece : pieces(ids, maxObjectsInGet())) {
        throwIfCancelled(token);
        QList<MethodCall> calls { MethodCall(QStringLiteral("Thread/get"),
            { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), strings(piece) } },
            QStringLiteral("t0")) };
        const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), token);
        alive.check();
        // Only the list is kept, so an id the server does not know is simply absent from the
        // result.
        result += responseAt<GetResponse<MailThread>>(responses, 0, QStringLiteral("Thread/get")).list;
    }
    co_return result;
}

} // namespace ostrel
