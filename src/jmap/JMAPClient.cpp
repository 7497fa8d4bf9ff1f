/*
 * Talks to a JMAP server over HTTP: it discovers the session, posts method calls, moves blobs and
 * works out the push address. A method call gets the session from requireSession(), which connects
 * if none is kept, resolves the address found there, builds a request with authorized() and passes
 * it to send(), the last check on credentials. The status is tested before the body is decoded.
 * Operations that use members after a wait hold a Lifetime and check it first. update() drops the
 * session, so the next operation that requires one discovers it again.
 */
#include "jmap/JMAPClient.h"

#include "core/Cancellation.h"
#include "core/DecodingError.h"
#include "core/StrictUtf8.h"
#include "jmap/JMAPEnvelope.h"
#include "jmap/JMAPError.h"
#include "platform/HTTPSession.h"

#include <QtCore/QMutexLocker>
#include <limits>

namespace ostrel {

namespace {

using namespace std::chrono_literals;

// Each request's own time-out, and the session's for requests that name none.
constexpr auto requestTimeout = 60s;
constexpr auto sessionTimeout = 45s;

QString authorizationValue(const JMAPConfiguration &configuration)
{
    // HTTP Basic authentication: the UTF-8 bytes of "name:password" in Base64. Name "u" and
    // password "p" give "Basic dTpw".
    return QStringLiteral("Basic ")
        + QString::fromLatin1((configuration.username + QLatin1Char(':') + configuration.password).toUtf8().toBase64());
}

// A value for a URL template: everything but the unreserved characters is percent-encoded, so that no
// value can add a path segment or a query parameter (a "/" in a name becomes %2F).
QString templateValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

void throwMissingResponse(const QString &method)
{
    throw JMAPError::malformedResponse(QStringLiteral("no response to ") + method);
}

std::optional<QString> AuthorizationBox::value() const
{
    // The copy is made under the lock, so the caller holds nothing that a later setValue() could
    // change.
    QMutexLocker locker(&m_lock);
    return m_value;
}

void AuthorizationBox::setValue(std::optional<QString> value)
{
    QMutexLocker locker(&m_lock);
    m_value = std::move(value);
}

// Decides whether a redirected request carries the credentials again. They are added only for the
// origin of the first request and only where mayCarryCredentials() allows it; otherwise the
// proposal goes on unchanged.
HTTPRequest RedirectAuthenticator::operator()(const HTTPRequest &first, HTTPRequest proposed) const
{
    if (proposed.hasHeader("Authorization"))
        return proposed;
    // Read at the time of the redirect, so a request already under way uses credentials that
    // update() has set since.
    const std::optional<QString> value = m_authorization->value();
    if (!value || first.url.isEmpty() || proposed.url.isEmpty())
        return proposed;
    if (sameOrigin(first.url, proposed.url) && JMAPClient::mayCarryCredentials(proposed.url))
        proposed.setHeader("Authorization", value->toUtf8());
    return proposed;
}

bool RedirectAuthenticator::sameOrigin(const QUrl &a, const QUrl &b)
{
    // Empty hosts or schemes never match, so two incomplete URLs do not count as one origin. The
    // path plays no part.
    return !a.host().isEmpty() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && !a.scheme().isEmpty()
        && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

int RedirectAuthenticator::effectivePort(const QUrl &url)
{
    // QUrl gives -1 when no port is written. The scheme's default then stands in, so https without
    // a port equals https with port 443, while http without one gives 80.
    if (url.port() != -1)
        return url.port();
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return 443;
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        return 80;
    return -1;
}

// To be called after a wait and before any member is used. The operation of a client that is gone
// ends as cancelled.
void JMAPClient::Lifetime::check() const
{
    if (m_alive.expired())
        throw CancellationError();
}

JMAPClient::JMAPClient(Configuration configuration, QList<QSslCertificate> additionalCertificates)
    : m_configuration(std::move(configuration))
    , m_authorization(std::make_shared<AuthorizationBox>())
{
    // The box is filled before the handler below gets its share of it. Both sides use the same
    // box, so later changes reach the handler without a new HTTP session.
    m_authorization->setValue(authorizationValue(m_configuration));
    HTTPSession::Configuration http;
    http.additionalHeaders = { { "User-Agent", userAgent.toUtf8() } };
    http.requestTimeout = sessionTimeout;
    http.redirectHandler = RedirectAuthenticator(m_authorization);
    http.additionalCertificates = std::move(additionalCertificates);
    m_http = std::make_unique<HTTPSession>(std::move(http));
}

// Requests still in flight finish on their own; their operations then end as cancelled.
JMAPClient::~JMAPClient() = default;

void JMAPClient::update(Configuration configuration)
{
    m_configuration = std::move(configuration);
    // Replaces the value inside the shared box, not the box, because the redirect handler keeps
    // pointing to it.
    m_authorization->setValue(authorizationValue(m_configuration));
    // The kept session belongs to the old server or user, and its addresses and account ids must
    // not be used with the new configuration.
    m_session.reset();
    m_rawSession.reset();
}

QString JMAPClient::currentAuthorizationHeader() const
{
    return authorizationValue(m_configuration);
}

QUrl JMAPClient::sessionURL(const QString &serverText)
{
    const QString trimmed = serverText.trimmed();
    if (trimmed.isEmpty())
        throw JMAPError::badURL(serverText);
    // Text without a scheme gets https. "host" ends up as https on that host with the path
    // /.well-known/jmap, while "host/jmap" keeps its own path. Strict parsing makes malformed
    // input fail here instead of being repaired.
    QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw JMAPError::badURL(serverText);
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/.well-known/jmap"));
    if (!url.isValid())
        throw JMAPError::badURL(serverText);
    return url;
}

// https may carry the password to any host, http only to this machine, and other schemes not at
// all.
bool JMAPClient::mayCarryCredentials(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    // Compares the written name and resolves nothing. QUrl gives an IPv6 host without its
    // brackets, hence the bare "::1".
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

HTTPRequest JMAPClient::authorized(const QUrl &url, const QByteArray &method) const
{
    HTTPRequest request;
    request.method = method;
    request.url = url;
    // Takes the place of the session-wide time-out for requests built here.
    request.timeout = requestTimeout;
    request.setHeader("Authorization", currentAuthorizationHeader().toUtf8());
    return request;
}

QUrl JMAPClient::resolved(const JMAPSession &, const QString &reference) const
{
    const QUrl relative(reference, QUrl::StrictMode);
    if (!relative.isValid())
        throw JMAPError::badURL(reference);
    // The base is the configured server's session URL, so "/api" stays on that host. An absolute
    // reference replaces the base completely and can lead to another host or scheme, which is why
    // send() tests the final URL.
    return sessionURL(m_configuration.serverURL).resolved(relative);
}

QCoro::Task<HTTPResponse> JMAPClient::send(HTTPRequest request, std::stop_token token)
{
    // The last guard before the wire, whatever URL the session or a caller produced.
    if (request.hasHeader("Authorization") && !mayCarryCredentials(request.url))
        throw JMAPError::insecureConnection(request.url.toDisplayString());
    // Only the session is touched, before the wait: the client may be gone when the answer comes.
    auto transfer = m_http->send(std::move(request), std::move(token));
    // Only transfer failures are translated here. A response with an error status is returned like
    // any other, so callers have to run checkStatus() on it.
    try {
        co_return co_await std::move(transfer);
    } catch (const HTTPError &error) {
        JMAPError::throwTransfer(error);
    }
}

QCoro::Task<JMAPSession> JMAPClient::connect(std::stop_token token)
{
    throwIfCancelled(token);
    const Lifetime alive = lifetime();
    const QUrl url = sessionURL(m_configuration.serverURL);
    // send() would refuse as well, but here it happens before the password is put into a request,
    // and the message shows the address as the user entered it.
    if (!mayCarryCredentials(url))
        throw JMAPError::insecureConnection(m_configuration.serverURL.trimmed());
    HTTPRequest request = authorized(url, "GET");
    request.setHeader("Accept", "application/json");
    const HTTPResponse response = co_await send(std::move(request), token);
    // Has to precede the writes to m_rawSession and m_session.
    alive.check();
    JMAPError::checkStatus(response);
    // Stored before decoding, so after a failed parse this is the new text while m_session is
    // still the earlier session.
    m_rawSession = strictUtf8(response.body);
    JMAPSession session;
    try {
        session = decodeJSONText<JMAPSession>(response.body);
    } catch (const DecodingError &error) {
        throw JMAPError::malformedResponse(
            QStringLiteral("session object could not be parsed (") + error.message() + QLatin1Char(')'));
    }
    // A proxy that drops the Authorization header gets an anonymous session.
    if (session.username.isEmpty() && session.accounts.isEmpty())
        throw JMAPError::unauthenticatedSession();
    // Reached only when the session was parsed and is not anonymous; a failed discovery leaves the
    // kept session alone.
    m_session = session;
    co_return session;
}

QCoro::Task<JMAPSession> JMAPClient::requireSession(std::stop_token token)
{
    // A copy on purpose: QCoro 0.8 moves from any lvalue handed to co_return, which would empty the kept
    // session.
    if (m_session)
        co_return JMAPSession(*m_session);
    // connect() keeps what it finds, so later callers return above without a request.
    co_return co_await connect(std::move(token));
}

QCoro::Task<QStringList> JMAPClient::pimUsing(QString standard, QString accountId, std::stop_token token)
{
    const Lifetime alive = lifetime();
    const JMAPSession session = co_await requireSession(std::move(token));
    alive.check();
    // offered() picks the capability name for this account. When it finds none the standard name
    // is sent anyway, which leaves the refusal to the server.
    co_return QStringList { JMAPCapability::core, session.offered(standard, accountId).value_or(standard) };
}

std::optional<QString> JMAPClient::accountId() const
{
    return m_session ? m_session->primaryMailAccountId() : std::nullopt;
}

QCoro::Task<QList<Invocation>> JMAPClient::call(QStringList using_, QList<MethodCall> calls, std::stop_token token)
{
    throwIfCancelled(token);
    const Lifetime alive = lifetime();
    const JMAPSession session = co_await requireSession(token);
    // resolved() and authorized() read the configuration, so the client must still exist here.
    alive.check();
    const QUrl api = resolved(session, session.apiUrl);
    HTTPRequest request = authorized(api, "POST");
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json");
    request.body = JMAPEnvelope::request(using_, calls);
    const HTTPResponse response = co_await send(std::move(request), token);
    // Nothing after the second wait touches a member, so no further lifetime check is needed.
    // Adding a member access below would require one.
    JMAPError::checkStatus(response);
    co_return JMAPEnvelope::responses(response.body);
}

QCoro::Task<QList<Invocation>> JMAPClient::callChecked(
    QStringList using_, QList<MethodCall> calls, std::stop_token token)
{
    // `calls` is copied, not moved, because the error message below needs the method names.
    const QList<Invocation> responses = co_await call(std::move(using_), calls, std::move(token));
    for (qsizetype i = 0; i < responses.size(); ++i) {
        // Responses are matched to calls by position. A server may send more responses than there
        // were calls: with two calls, an error at index 2 has no method name and is reported by
        // its call id.
        if (responses.at(i).isError())
            throw JMAPError::methodError(i < calls.size() ? calls.at(i).name : responses.at(i).callId, responses.at(i));
    }
    co_return responses;
}

QUrl JMAPClient::downloadURL(
    const QString &accountId, const QString &blobId, const QString &name, const QString &type) const
{
    // This function cannot wait for a discovery, so a session must already be kept. download()
    // relies on it and does not connect by itself either.
    if (!m_session)
        throw JMAPError::notConnected();
    QString text = m_session->downloadUrl;
    // Percent-encoding also covers braces, so an inserted value is never mistaken for a later
    // placeholder: a file named "{type}" goes in as "%7Btype%7D" and the last replacement passes
    // it over.
    text.replace(QLatin1String("{accountId}"), templateValue(accountId));
    text.replace(QLatin1String("{blobId}"), templateValue(blobId));
    text.replace(QLatin1String("{name}"), templateValue(name));
    text.replace(QLatin1String("{type}"), templateValue(type));
    return resolved(*m_session, text);
}

QCoro::Task<QByteArray> JMAPClient::download(
    QString accountId, QString blobId, QString name, QString type, std::stop_token token)
{
    throwIfCancelled(token);
    // The URL and the request are complete before the wait, and no member is used after it, so
    // this needs no Lifetime.
    const HTTPResponse response
        = co_await send(authorized(downloadURL(accountId, blobId, name, type), "GET"), std::move(token));
    JMAPError::checkStatus(response);
    co_return response.body;
}

QCoro::Task<JMAPClient::UploadResult> JMAPClient::upload(
    QString accountId, QByteArray data, QString type, std::stop_token token)
{
    throwIfCancelled(token);
    const Lifetime alive = lifetime();
    const JMAPSession session = co_await requireSession(token);
    // Checked before the configuration is read for the address and the credentials.
    alive.check();
    QString text = session.uploadUrl;
    text.replace(QLatin1String("{accountId}"), templateValue(accountId));
    HTTPRequest request = authorized(resolved(session, text), "POST");
    request.setHeader("Content-Type", type.toUtf8());
    request.body = std::move(data);
    const HTTPResponse response = co_await send(std::move(request), token);
    JMAPError::checkStatus(response);
    co_return decodeJSONText<UploadResult>(response.body);
}

QCoro::Task<std::optional<QUrl>> JMAPClient::eventSourceURL(std::stop_token token)
{
    throwIfCancelled(token);
    const Lifetime alive = lifetime();
    const JMAPSession session = co_await requireSession(token);
    alive.check();
    // A server without an event source has no push; that is an ordinary answer, not an error.
    if (!session.eventSourceUrl)
        co_return std::nullopt;
    QString text = *session.eventSourceUrl;
    // Asks for changes of all types, a connection that stays open after an event, and a ping every
    // 10 seconds.
    text.replace(QLatin1String("{types}"), QLatin1String("*"));
    text.replace(QLatin1String("{closeafter}"), QLatin1String("no"));
    text.replace(QLatin1String("{ping}"), QLatin1String("10"));
    const QUrl relative(text, QUrl::StrictMode);
    // Unlike resolved(), a malformed address gives none here, so the account goes without push
    // instead of failing.
    if (!relative.isValid())
        co_return std::nullopt;
    const QUrl url = sessionURL(m_configuration.serverURL).resolved(relative);
    // The push connection sends the same credentials there.
    if (!mayCarryCredentials(url))
        throw JMAPError::insecureConnection(url.toDisplayString());
    co_return url;
}

qint64 JMAPClient::maxObjectsInGet() const
{
    // Without a session, or when the server names no limit or one that is not positive, the result
    // is the largest qint64. Callers should compare with it or take a minimum, since adding to it
    // would overflow.
    const auto core = m_session ? m_session->core() : std::nullopt;
    return core && core->maxObjectsInGet && *core->maxObjectsInGet > 0 ? *core->maxObjectsInGet
                                                                       : std::numeric_limits<qint64>::max();
}

qint64 JMAPClient::maxObjectsInSet() const
{
    // The same rule for changes: a limit of 500 gives 500, while 0 or a missing limit counts as
    // unlimited.
    const auto core = m_session ? m_session->core() : std::nullopt;
    return core && core->maxObjectsInSet && *core->maxObjectsInSet > 0 ? *core->maxObjectsInSet
                                                                       : std::numeric_limits<qint64>::max();
}

} // namespace ostrel
