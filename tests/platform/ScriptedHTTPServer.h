#pragma once
// An HTTP/1.1 peer on 127.0.0.1 (port chosen by the system) that answers from a script: for the
// behaviours real servers cannot be made to show on demand (error statuses, redirects across
// origins, silence, streamed bodies). It records every request it reads.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace ostrel::test {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct ScriptedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    Headers headers;
    QByteArray body;
    std::optional<QByteArray> header(const QByteArray &name) const;
};

struct ScriptedReply {
    int status = 200;
    Headers headers;
    QByteArray body;
    // Never answer: the request stays open until the client gives up.
    bool silent = false;
    // Send the status and headers, then keep the body open for pushChunk()/endStreams().
    bool stream = false;
    // Announce the whole body but send only this many bytes of it, then drop the connection.
    std::optional<qsizetype> cutAfter;

    static ScriptedReply json(const QByteArray &body, int status = 200);
    static ScriptedReply redirect(int status, const QByteArray &location);
};

class ScriptedHTTPServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const ScriptedRequest &)>;

    // With a TLS configuration the server speaks HTTPS.
    explicit ScriptedHTTPServer(std::optional<QSslConfiguration> tls = std::nullopt, QObject *parent = nullptr);
    ~ScriptedHTTPServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path` (https for a TLS server).
    QUrl url(const QString &path = QStringLiteral("/")) const;
    QString origin() const;

    // Answers every request; without one, every request gets 404.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers requests whose target equals `target` (before the handler is asked).
    // An earlier route of the same target is replaced.
    void route(const QByteArray &target, ScriptedReply reply)
    {
        m_routes.removeIf([&](const auto &route) { return route.first == target; });
        m_routes.append({ target, std::move(reply) });
    }

    const QList<ScriptedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // Sends a piece of body to every open stream, or ends them.
    void pushChunk(const QByteArray &data);
    void endStreams();
    // Drops every connection at once (a broken link).
    void dropConnections();

signals:
    void requestReceived();

private:
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const ScriptedRequest &request);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    Handler m_handler;
    QList<std::pair<QByteArray, ScriptedReply>> m_routes;
    QList<ScriptedRequest> m_requests;
    QList<QTcpSocket *> m_streams;
};

} // namespace ostrel::test
