#pragma once
// The program's HTTP client. Each user of HTTP (a JMAP account, a push stream, logo downloads) makes
// one session over a QNetworkAccessManager of its own. A session adds its own headers and time-out to
// every request, never answers from a cache, sends every redirect through its owner's redirect rule,
// verifies TLS certificates, and ends a cancelled transfer as cancellation, never as a link failure.
//
// Contract of the transfers: they run on the thread that made the session (the main thread), are
// awaited there, and own everything they read. A transfer that fails before an HTTP status arrives,
// or whose body breaks off, throws HTTPError(transport) with Qt's own description; a transfer whose
// stop token fires, or whose session is invalidated, throws HTTPError(cancelled). Any status, 4xx and
// 5xx included, is a response, not an error: judging it is the caller's business.

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

class QNetworkReply;

namespace ostrel {

using HTTPHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Header names compare ignoring case.
std::optional<QByteArray> headerValue(const HTTPHeaders &headers, const QByteArray &name);

struct HTTPRequest {
    QByteArray method = "GET";
    QUrl url;
    HTTPHeaders headers;
    QByteArray body;
    // Longest silence on the link before the transfer fails; zero takes the session's.
    std::chrono::milliseconds timeout { 0 };

    // Replaces every earlier value of the header.
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);
    std::optional<QByteArray> header(const QByteArray &name) const { return headerValue(headers, name); }
    bool hasHeader(const QByteArray &name) const { return header(name).has_value(); }
};

struct HTTPResponse {
    int status = 0;
    // The address that answered, after any redirects.
    QUrl url;
    HTTPHeaders headers;
    // The whole body from HTTPSession::send; empty for a stream, whose body is read piece by piece.
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const { return headerValue(headers, name); }
};

// How a transfer failed. Callers translate it into their own error type at one place.
class HTTPError : public std::exception {
public:
    enum class Kind {
        cancelled, // the result is no longer wanted (stop token or invalidated session)
        transport // no usable answer: name lookup, refused connection, TLS, time-out, broken body
    };
    HTTPError(Kind kind, QString description);
    Kind kind() const noexcept { return m_kind; }
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    QString m_description;
    QByteArray m_utf8;
};

class HTTPStream;

namespace detail {
class HTTPCore;
struct HTTPTransfer;
} // namespace detail

class HTTPSession {
public:
    // Decides what a redirect sends. Called with the request the transfer started with and the one
    // proposed for the new location, which never carries an Authorization header (the rule adds it
    // back where it belongs); answers the request to send. Runs on the session's thread.
    using RedirectHandler = std::function<HTTPRequest(const HTTPRequest &first, HTTPRequest proposed)>;

    struct Configuration {
        // Sent with every request; a request's own header of the same name wins.
        HTTPHeaders additionalHeaders;
        // Longest silence on the link for requests that name no time-out of their own.
        std::chrono::milliseconds requestTimeout { std::chrono::seconds(60) };
        // Without one, redirects are followed with the proposed request.
        RedirectHandler redirectHandler;
        int maximumRedirects = 16;
        // Certificate authorities trusted besides the system's (the tests' own CA).
        QList<QSslCertificate> additionalCertificates;
    };

    HTTPSession();
    explicit HTTPSession(Configuration configuration);
    // Running transfers finish undisturbed; the session takes no new ones.
    ~HTTPSession();
    HTTPSession(const HTTPSession &) = delete;
    HTTPSession &operator=(const HTTPSession &) = delete;

    const Configuration &configuration() const;

    // Performs one request, following redirects, and reads its whole body.
    QCoro::Task<HTTPResponse> send(HTTPRequest request, std::stop_token token = {});
    // Performs one request up to its status and headers; the body is then read from the stream.
    QCoro::Task<std::unique_ptr<HTTPStream>> open(HTTPRequest request, std::stop_token token = {});

    // Cancels every running transfer and refuses new ones (both end as HTTPError(cancelled)).
    void invalidate();
    bool isValid() const;

private:
    std::shared_ptr<detail::HTTPCore> m_core;
};

// The body of an opened response, read as it arrives. Destroying the stream ends the transfer; do
// not destroy it while a read is awaited.
class HTTPStream {
public:
    HTTPStream(
        std::shared_ptr<detail::HTTPCore> core, std::shared_ptr<detail::HTTPTransfer> transfer, HTTPResponse response);
    ~HTTPStream();
    HTTPStream(const HTTPStream &) = delete;
    HTTPStream &operator=(const HTTPStream &) = delete;

    // Status, headers and final address; its body is empty.
    const HTTPResponse &response() const { return m_response; }
    // The bytes that arrived since the last read, waiting for some when none are there; none once
    // the body is complete. A stop ends the whole transfer.
    QCoro::Task<std::optional<QByteArray>> read(std::stop_token token = {});

private:
    std::shared_ptr<detail::HTTPCore> m_core;
    std::shared_ptr<detail::HTTPTransfer> m_transfer;
    HTTPResponse m_response;
};

} // namespace ostrel
