/*
 * Carries out an account's mail operations as calls on one JMAPClient. openSession() comes first,
 * because it stores the account id that the mail operations pass along. Many operations are a
 * single forwarded call. Those that use the object again after a wait take a weak reference to
 * m_alive beforehand and test it on resuming, since the back end may have been destroyed
 * meanwhile. Replies that go through throwFirstRefusal() turn a refusal of a single object into an
 * exception.
 */
#include "jmap/JMAPBackend.h"

#include "core/Cancellation.h"
#include "jmap/JMAPError.h"

namespace ostrel {

namespace {

// The script a rules operation works on: the first active one in the server's order, else the first.
std::optional<SieveScript> chosenScript(const QList<SieveScript> &scripts)
{
    // A script whose isActive is missing counts as inactive. With A inactive and B and C active
    // the result is B; with none active it is A.
    for (const SieveScript &script : scripts)
        if (script.isActive.value_or(false))
            return script;
    // first() needs a non-empty list, so an account without scripts is answered before it.
    if (scripts.isEmpty())
        return std::nullopt;
    return scripts.first();
}

// A /set call can succeed as a whole and still refuse single objects, so its reply has to be
// searched. Only the first refusal is reported, with `doing` naming the action; other objects of
// the same request may have been changed already.
template <typename T> void throwFirstRefusal(const SetResponse<T> &response, const QString &doing)
{
    if (const std::optional<SetError> error = response.firstError())
        throw JMAPError::malformedResponse(*error, doing);
}

} // namespace

JMAPBackend::JMAPBackend(JMAPClient::Configuration configuration, QList<QSslCertificate> additionalCertificates)
    : m_client(std::make_unique<JMAPClient>(std::move(configuration), std::move(additionalCertificates)))
{
}

// Destroying m_alive expires the weak references held by suspended operations, which then end in
// checkAlive().
JMAPBackend::~JMAPBackend() = default;

// Works from its argument alone and has to stay that way, as the members may be gone by the time
// it is called. An operation that outlived its back end ends as cancelled.
void JMAPBackend::checkAlive(const std::weak_ptr<int> &alive) const
{
    if (alive.expired())
        throw CancellationError();
}

QCoro::Task<BackendIdentity> JMAPBackend::openSession(std::stop_token token)
{
    // Taken before the first wait, because m_alive itself cannot be read once the object is gone.
    const std::weak_ptr<int> alive = m_alive;
    // A fresh discovery every time the account opens; the client keeps the session.
    const JMAPSession session = co_await m_client->connect(std::move(token));
    // Has to come before m_accountId is written below.
    checkAlive(alive);
    const std::optional<QString> id = session.primaryMailAccountId();
    if (!id)
        throw JMAPError::noMailAccount(session.diagnosticSummary());
    // Stored only after discovery worked and a mail account was found, so a failed attempt leaves
    // the previous id in place.
    m_accountId = *id;
    BackendIdentity identity;
    identity.accountId = *id;
    identity.username = session.username;
    // Only the capability names are passed on; their settings stay in the session.
    for (auto it = session.capabilities.cbegin(); it != session.capabilities.cend(); ++it)
        identity.capabilities.insert(it.key());
    identity.supportsPush = session.eventSourceUrl.has_value();
    co_return identity;
}

QCoro::Task<QList<Mailbox>> JMAPBackend::listMailboxes(std::stop_token token)
{
    co_return (co_await m_client->mailboxes(m_accountId, std::move(token))).list;
}

QCoro::Task<> JMAPBackend::createMailbox(QString name, std::optional<QString> parentId, std::stop_token token)
{
    throwFirstRefusal(
        co_await m_client->createMailbox(m_accountId, std::move(name), std::move(parentId), std::move(token)),
        QStringLiteral("create that mailbox"));
}

// A refused rename or delete is reported like a refused creation, not passed over as success.
QCoro::Task<> JMAPBackend::renameMailbox(QString id, QString name, std::stop_token token)
{
    throwFirstRefusal(co_await m_client->renameMailbox(m_accountId, std::move(id), std::move(name), std::move(token)),
        QStringLiteral("rename that mailbox"));
}

QCoro::Task<> JMAPBackend::deleteMailbox(QString id, bool removeEmails, std::stop_token token)
{
    throwFirstRefusal(co_await m_client->destroyMailbox(m_accountId, std::move(id), removeEmails, std::move(token)),
        QStringLiteral("delete that mailbox"));
}

QCoro::Task<MailBackend::QueryPage> JMAPBackend::query(
    std::optional<MailFilter> filter, qint64 position, qint64 limit, bool collapseThreads, std::stop_token token)
{
    // Messages of one second come in the server's own order: mail has no standard comparator that would
    // break the tie. Cyrus gives the greatest id first, the order the message list keeps for them.
    QList<MailSort> sort { MailSort::newestFirst() };
    JMAPClient::EmailQuery result = co_await m_client->queryEmails(
        m_accountId, std::move(filter), std::move(sort), position, limit, collapseThreads, std::move(token));
    // The total comes from the query part of the result and the messages from its fetched part;
    // the last field of the page stays empty.
    co_return QueryPage { result.query.total, std::move(result.emails), {} };
}

QCoro::Task<QStringList> JMAPBackend::allIds(QString inMailbox, qint64 cap, std::stop_token token)
{
    co_return co_await m_client->allEmailIds(m_accountId, std::move(inMailbox), cap, std::move(token));
}

QCoro::Task<QList<Email>> JMAPBackend::envelopes(QStringList ids, std::stop_token token)
{
    co_return co_await m_client->fetchEmails(m_accountId, std::move(ids), std::move(token));
}

QCoro::Task<QList<Email>> JMAPBackend::bodies(QStringList ids, qint64 maxBytes, std::stop_token token)
{
    co_return co_await m_client->fetchEmailBodies(m_accountId, std::move(ids), maxBytes, std::move(token));
}

QCoro::Task<> JMAPBackend::setKeywords(QStringList ids, Patch patch, std::stop_token token)
{
    // Each patch key sets or clears one keyword or mailbox membership and leaves the others alone.
    QList<JSONObject::Member> updates;
    updates.reserve(ids.size());
    // Every message gets the same patch: ids a and b with patch p become { a: p, b: p } in one
    // request.
    for (const QString &id : std::as_const(ids))
        updates.append({ id, patch });
    // One refused message fails the whole operation, though the others may have been changed by
    // then.
    throwFirstRefusal(
        co_await m_client->updateEmails(m_accountId, JSONObject::fromMembers(std::move(updates)), std::move(token)),
        QStringLiteral("change those messages"));
}

QCoro::Task<> JMAPBackend::move(QStringList ids, QString to, std::stop_token token)
{
    // Replaces each message's whole mailbox membership with the target.
    QList<JSONObject::Member> updates;
    // For message m and target t the entry is { m: { mailboxIds: { t: true } } }.
    for (const QString &id : std::as_const(ids))
        updates.append({ id, JSONObject { { QStringLiteral("mailboxIds"), JSONObject { { to, true } } } } });
    co_await m_client->updateEmails(m_accountId, JSONObject::fromMembers(std::move(updates)), std::move(token));
}

QCoro::Task<> JMAPBackend::destroy(QStringList ids, std::stop_token token)
{
    throwFirstRefusal(co_await m_client->destroyEmails(m_accountId, std::move(ids), std::move(token)),
        QStringLiteral("delete those messages"));
}

namespace {

// The name in a download address only names the file the server hands back; a name with path
// separators ("../x") would put an encoded "/" in the path, which servers refuse (Cyrus: 400).
QString downloadName(const std::optional<QString> &name)
{
    // lastIndexOf() gives -1 when a separator is absent, so a plain name is cut at -1 + 1 = 0 and
    // stays whole. In "a/b\c.pdf" the later separator is at 3, which leaves "c.pdf". A missing
    // name, or one that ends in a separator, comes out empty and becomes "Attachment".
    QString plain = name.value_or(QString());
    plain = plain.mid(std::max(plain.lastIndexOf(QLatin1Char('/')), plain.lastIndexOf(QLatin1Char('\\'))) + 1);
    return plain.isEmpty() ? QStringLiteral("Attachment") : plain;
}

} // namespace

QCoro::Task<QByteArray> JMAPBackend::download(EmailBodyPart part, std::stop_token token)
{
    // Without a blob id there is nothing to ask the server for, so this fails before any request.
    if (!part.blobId)
        throw JMAPError::notConnected();
    co_return co_await m_client->download(m_accountId, *part.blobId, downloadName(part.name),
        part.type.value_or(QStringLiteral("application/octet-stream")), std::move(token));
}

QCoro::Task<QByteArray> JMAPBackend::rawMessage(QString id, std::stop_token token)
{
    // Two requests are needed: the message is looked up for its blob id, then that blob is
    // downloaded. The check between them guards the second use of m_client and m_accountId.
    const std::weak_ptr<int> alive = m_alive;
    QStringList ids { id };
    // The token is copied here because the download below still needs it.
    const QList<Email> found = co_await m_client->fetchEmails(m_accountId, std::move(ids), token);
    checkAlive(alive);
    // An unknown id and a message without a blob id end the same way.
    if (found.isEmpty() || !found.first().blobId)
        throw JMAPError::notConnected();
    co_return co_await m_client->download(m_accountId, *found.first().blobId, QStringLiteral("message.eml"),
        QStringLiteral("message/rfc822"), std::move(token));
}

QCoro::Task<QList<Identity>> JMAPBackend::identities(std::stop_token token)
{
    co_return co_await m_client->identities(m_accountId, std::move(token));
}

QCoro::Task<> JMAPBackend::send(OutgoingMessage message, std::stop_token token)
{
    // JMAP accounts send through Email/set and EmailSubmission/set; this road is never taken.
    co_await m_client->upload(m_accountId, std::move(message.raw), QStringLiteral("message/rfc822"), std::move(token));
    throw JMAPError::malformedResponse(
        QStringLiteral("Sending raw messages over JMAP is not wired up; the compose flow posts an Email."));
}

QCoro::Task<std::optional<QString>> JMAPBackend::rulesScript(std::stop_token token)
{
    const std::weak_ptr<int> alive = m_alive;
    const QList<SieveScript> scripts = co_await m_client->sieveScripts(m_accountId, token);
    checkAlive(alive);
    const std::optional<SieveScript> script = chosenScript(scripts);
    // No script, or one without a blob id, gives none and leaves m_activeScriptId as it was.
    if (!script || !script->blobId)
        co_return std::nullopt;
    // Set before the text is fetched, so it is kept even if that download fails. When no script is
    // active this is the id of the first one.
    m_activeScriptId = script->id;
    co_return co_await m_client->sieveText(m_accountId, *script->blobId, std::move(token));
}

QCoro::Task<> JMAPBackend::saveRulesScript(QString script, std::stop_token token)
{
    const std::weak_ptr<int> alive = m_alive;
    // The scripts are listed anew instead of relying on m_activeScriptId, so saving does not
    // depend on an earlier rulesScript() and follows changes made on the server.
    const QList<SieveScript> scripts = co_await m_client->sieveScripts(m_accountId, token);
    checkAlive(alive);
    // With no script on the server chosenScript() gives none, and rulesScriptName is the name for
    // the one to be created.
    co_await m_client->saveSieve(
        m_accountId, std::move(script), chosenScript(scripts), rulesScriptName, std::move(token));
}

QCoro::Task<bool> JMAPBackend::supportsRules()
{
    // Every failure counts as "no", including a server that cannot be reached, so a false answer
    // does not prove that the server lacks Sieve.
    try {
        // Uses the kept session when there is one and connects otherwise, so this also works
        // before openSession().
        const JMAPSession session = co_await m_client->requireSession();
        co_return session.capabilities.contains(JMAPCapability::sieve);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> JMAPBackend::close()
{
    // Sends nothing and drops nothing: the client and its session last until the back end is
    // destroyed.
    co_return;
}

} // namespace ostrel
