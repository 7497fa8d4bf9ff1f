#include "platform/HTTPSession.h"

#include "platform/CertificateTrust.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>
#include <atomic>
#include <coroutine>
#include <limits>
#include <vector>

namespace ostrel {

std::optional<QByteArray> headerValue(const HTTPHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

void HTTPRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    removeHeader(name);
    headers.append({ name, value });
}

void HTTPRequest::removeHeader(const QByteArray &name)
{
    headers.removeIf([&](const auto &pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
}

HTTPError::HTTPError(Kind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}

namespace detail {

struct HTTPTransfer {
    QPointer<QNetworkReply> reply;
    // Set from any thread by a stop token; read on the session's thread.
    std::atomic_bool cancelled = false;
};

class HTTPCore : public QObject {
public:
    explicit HTTPCore(HTTPSession::Configuration configuration)
        : configuration(std::move(configuration))
    {
        // Redirects come back to us as responses, so that the owner's rule sees every one of them.
        manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager.setAutoDeleteReplies(false);
    }

    QNetworkReply *start(const HTTPRequest &request)
    {
        QNetworkRequest out(request.url);
        for (const auto &[name, value] : configuration.additionalHeaders)
            if (!request.hasHeader(name))
                out.setRawHeader(name, value);
        for (const auto &[name, value] : request.headers)
            out.setRawHeader(name, value);
        out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        const auto timeout = request.timeout.count() > 0 ? request.timeout : configuration.requestTimeout;
        out.setTransferTimeout(int(std::min<qint64>(timeout.count(), std::numeric_limits<int>::max())));
        if (!configuration.additionalCertificates.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(configuration.additionalCertificates);
            out.setSslConfiguration(tls);
        }
        QNetworkReply *reply = request.method == "GET" && request.body.isEmpty()
            ? manager.get(out)
            : manager.sendCustomRequest(out, request.method, request.body);
        // Nothing ignores these errors, so the reply fails; the log says which certificate it was.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
            CertificateTrust::reportRefusal(
                reply->url().host(), errors, reply->sslConfiguration().peerCertificateChain());
        });
        return reply;
    }

    std::shared_ptr<HTTPTransfer> track()
    {
        std::erase_if(transfers, [](const auto &weak) { return weak.expired(); });
        auto transfer = std::make_shared<HTTPTransfer>();
        transfers.push_back(transfer);
        return transfer;
    }

    // Aborts on the session's thread, whichever thread asks; the abort resumes the awaiting
    // transfer from the event loop, never from inside the caller.
    void cancel(const std::shared_ptr<HTTPTransfer> &transfer)
    {
        transfer->cancelled = true;
        QMetaObject::invokeMethod(
            this,
            [transfer] {
                if (transfer->reply)
                    transfer->reply->abort();
            },
            Qt::QueuedConnection);
    }

    HTTPSession::Configuration configuration;
    QNetworkAccessManager manager;
    bool valid = true;
    std::vector<std::weak_ptr<HTTPTransfer>> transfers;
};

} // namespace detail

namespace {

using detail::HTTPCore;
using detail::HTTPTransfer;

// Resumes the awaiting coroutine once the reply has reached the wanted stage.
class ReplyStage {
public:
    enum class Stage { headers, data, finished };
    ReplyStage(QNetworkReply *reply, Stage stage)
        : m_reply(reply)
        , m_stage(stage)
    {
    }

    bool await_ready() const { return reached(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        const auto check = [this] {
            if (reached())
                resume();
        };
        m_connections = { QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, check),
            QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, check),
            QObject::connect(m_reply, &QNetworkReply::finished, m_reply, check) };
    }
    void await_resume() const { }

private:
    bool reached() const
    {
        if (m_reply->isFinished())
            return true;
        switch (m_stage) {
        case Stage::headers:
            return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        case Stage::data:
            return m_reply->bytesAvailable() > 0;
        case Stage::finished:
            return false;
        }
        return false;
    }
    void resume()
    {
        // Disconnect first: the coroutine may end, and this awaiter with it, once resumed.
        for (const auto &connection : m_connections)
            QObject::disconnect(connection);
        m_connections.clear();
        m_handle.resume();
    }

    QNetworkReply *m_reply;
    Stage m_stage;
    std::coroutine_handle<> m_handle;
    std::vector<QMetaObject::Connection> m_connections;
};

// Replies are never deleted at once: the awaiting coroutine may be running inside one of their signals.
void discard(QNetworkReply *reply)
{
    if (!reply)
        return;
    reply->disconnect();
    reply->deleteLater();
}

HTTPError cancelledError()
{
    return HTTPError(HTTPError::Kind::cancelled, QStringLiteral("The request was cancelled."));
}

void throwIfCancelled(const HTTPTransfer &transfer)
{
    if (transfer.cancelled)
        throw cancelledError();
}

// Network, proxy and protocol failures break the link; content and server errors (Qt's names for
// 4xx and 5xx statuses) still come with a response.
bool isLinkFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return error != QNetworkReply::NoError && !(code >= 201 && code <= 299) && !(code >= 401 && code <= 499);
}

HTTPError linkFailure(QNetworkReply *reply, const HTTPTransfer &transfer)
{
    if (transfer.cancelled)
        return cancelledError();
    // Qt ends a transfer that stays silent past its time-out by aborting it.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return HTTPError(HTTPError::Kind::transport, QStringLiteral("The request timed out."));
    return HTTPError(HTTPError::Kind::transport, reply->errorString());
}

HTTPResponse responseHead(QNetworkReply *reply)
{
    HTTPResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.url = reply->url();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    return response;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request for a redirect's new location, as browsers make it (RFC 9110, section 15.4): 303, and
// 301/302 after a POST, turn into a body-less GET; 307 and 308 repeat the request. Credentials are
// never carried over here; the owner's redirect rule decides whether they go along.
HTTPRequest proposedRedirect(const HTTPRequest &current, const QUrl &target, int status)
{
    HTTPRequest next = current;
    next.url = target;
    next.removeHeader("Authorization");
    const bool toGet
        = (status == 303 && current.method != "HEAD") || ((status == 301 || status == 302) && current.method == "POST");
    if (toGet) {
        next.method = "GET";
        next.body.clear();
        next.removeHeader("Content-Type");
        next.removeHeader("Content-Length");
    }
    return next;
}

// Sends `request`, following redirects, until a response that is not a redirect has its status and
// headers. The transfer then holds that reply.
QCoro::Task<HTTPResponse> openReply(
    std::shared_ptr<HTTPCore> core, std::shared_ptr<HTTPTransfer> transfer, HTTPRequest request)
{
    const HTTPRequest first = request;
    HTTPRequest current = std::move(request);
    for (int redirects = 0;; ++redirects) {
        throwIfCancelled(*transfer);
        if (!core->valid)
            throw cancelledError();
        if (!current.url.isValid()
            || (current.url.scheme() != QLatin1String("http") && current.url.scheme() != QLatin1String("https")))
            throw HTTPError(HTTPError::Kind::transport,
                QStringLiteral("“%1” is not an address this program can request.").arg(current.url.toDisplayString()));
        QNetworkReply *reply = core->start(current);
        transfer->reply = reply;
        co_await ReplyStage(reply, ReplyStage::Stage::headers);
        throwIfCancelled(*transfer);
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            throw linkFailure(reply, *transfer);
        }
        HTTPResponse head = responseHead(reply);
        const auto location = head.header("Location");
        if (!isRedirect(head.status) || !location) {
            co_return head;
        }
        // Drain the redirect's short body so the connection stays usable.
        co_await ReplyStage(reply, ReplyStage::Stage::finished);
        throwIfCancelled(*transfer);
        discard(reply);
        transfer->reply = nullptr;
        if (redirects >= core->configuration.maximumRedirects)
            throw HTTPError(HTTPError::Kind::transport, QStringLiteral("The server redirected too many times."));
        const QUrl target = head.url.resolved(QUrl::fromEncoded(location->trimmed(), QUrl::TolerantMode));
        HTTPRequest proposed = proposedRedirect(current, target, head.status);
        current = core->configuration.redirectHandler ? core->configuration.redirectHandler(first, std::move(proposed))
                                                      : std::move(proposed);
    }
}

// Qt does not always report a connection that closes in the middle of a body; the announced length
// tells (unless the body was compressed, where the length counts the compressed bytes).
bool isCutShort(const HTTPResponse &response, const QByteArray &method)
{
    if (method == "HEAD" || response.status == 204 || response.status == 304 || response.header("Content-Encoding"))
        return false;
    const auto length = response.header("Content-Length");
    bool ok = false;
    const qint64 announced = length ? length->trimmed().toLongLong(&ok) : -1;
    return ok && announced != response.body.size();
}

QCoro::Task<HTTPResponse> sendWhole(std::shared_ptr<HTTPCore> core, HTTPRequest request, std::stop_token token)
{
    const QByteArray method = request.method;
    auto transfer = core->track();
    std::stop_callback onStop(token, [core, transfer] { core->cancel(transfer); });
    try {
        HTTPResponse response = co_await openReply(core, transfer, std::move(request));
        QNetworkReply *reply = transfer->reply;
        co_await ReplyStage(reply, ReplyStage::Stage::finished);
        if (transfer->cancelled || isLinkFailure(reply->error()))
            throw linkFailure(reply, *transfer);
        response.body = reply->readAll();
        if (isCutShort(response, method))
            throw HTTPError(
                HTTPError::Kind::transport, QStringLiteral("The connection closed before the whole answer arrived."));
        discard(reply);
        transfer->reply = nullptr;
        co_return response;
    } catch (...) {
        discard(transfer->reply);
        transfer->reply = nullptr;
        throw;
    }
}

QCoro::Task<std::unique_ptr<HTTPStream>> openStream(
    std::shared_ptr<HTTPCore> core, HTTPRequest request, std::stop_token token)
{
    auto transfer = core->track();
    std::stop_callback onStop(token, [core, transfer] { core->cancel(transfer); });
    try {
        HTTPResponse head = co_await openReply(core, transfer, std::move(request));
        co_return std::make_unique<HTTPStream>(core, transfer, std::move(head));
    } catch (...) {
        discard(transfer->reply);
        transfer->reply = nullptr;
        throw;
    }
}

} // namespace

HTTPSession::HTTPSession()
    : HTTPSession(Configuration {})
{
}

HTTPSession::HTTPSession(Configuration configuration)
    // The last reference to the core often goes inside a signal of one of its replies (a coroutine
    // awaiting the reply ends there and takes the session with it); deleting the core, and with its
    // network manager every reply, in there would pull the reply out from under Qt's own code.
    : m_core(new HTTPCore(std::move(configuration)), [](HTTPCore *core) { core->deleteLater(); })
{
}

HTTPSession::~HTTPSession()
{
    // Transfers keep the core alive through their own references until they finish.
    m_core->valid = false;
}

const HTTPSession::Configuration &HTTPSession::configuration() const
{
    return m_core->configuration;
}

QCoro::Task<HTTPResponse> HTTPSession::send(HTTPRequest request, std::stop_token token)
{
    return sendWhole(m_core, std::move(request), std::move(token));
}

QCoro::Task<std::unique_ptr<HTTPStream>> HTTPSession::open(HTTPRequest request, std::stop_token token)
{
    return openStream(m_core, std::move(request), std::move(token));
}

void HTTPSession::invalidate()
{
    m_core->valid = false;
    for (const auto &weak : m_core->transfers)
        if (auto transfer = weak.lock())
            m_core->cancel(transfer);
    m_core->transfers.clear();
}

bool HTTPSession::isValid() const
{
    return m_core->valid;
}

HTTPStream::HTTPStream(
    std::shared_ptr<detail::HTTPCore> core, std::shared_ptr<detail::HTTPTransfer> transfer, HTTPResponse response)
    : m_core(std::move(core))
    , m_transfer(std::move(transfer))
    , m_response(std::move(response))
{
}

HTTPStream::~HTTPStream()
{
    if (QNetworkReply *reply = m_transfer->reply) {
        m_transfer->cancelled = true;
        reply->disconnect();
        reply->abort();
        discard(reply);
        m_transfer->reply = nullptr;
    }
}

QCoro::Task<std::optional<QByteArray>> HTTPStream::read(std::stop_token token)
{
    // Keep the transfer and core alive for the whole read, whatever happens to the stream.
    auto core = m_core;
    auto transfer = m_transfer;
    std::stop_callback onStop(token, [core, transfer] { core->cancel(transfer); });
    QNetworkReply *reply = transfer->reply;
    if (!reply)
        co_return std::nullopt;
    co_await ReplyStage(reply, ReplyStage::Stage::data);
    if (transfer->cancelled)
        throw cancelledError();
    if (reply->bytesAvailable() > 0)
        co_return reply->readAll();
    if (isLinkFailure(reply->error()))
        throw linkFailure(reply, *transfer);
    co_return std::nullopt;
}

} // namespace ostrel
