/*
 * Plays the server side of HTTP/1.1 on the loopback address so that tests can script what a client
 * meets. Bytes from a connection gather in a buffer kept on its socket until a whole request is
 * there; the request is then recorded, answered and signalled, in that order. A matching route
 * decides the answer first, then the handler, then a plain 404. Streamed replies leave their
 * socket in a shared list, which later calls from the test write to, finish or drop.
 */
#include "ScriptedHTTPServer.h"

#include <QtCore/QHash>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace ostrel::test {

namespace {

// An unlisted code still gets a well-formed status line: 418 gives "418 Status".
QByteArray reasonPhrase(int status)
{
    static const QHash<int, QByteArray> phrases { { 200, "OK" }, { 201, "Created" }, { 204, "No Content" },
        { 301, "Moved Permanently" }, { 302, "Found" }, { 303, "See Other" }, { 307, "Temporary Redirect" },
        { 308, "Permanent Redirect" }, { 400, "Bad Request" }, { 401, "Unauthorized" }, { 403, "Forbidden" },
        { 404, "Not Found" }, { 500, "Internal Server Error" }, { 502, "Bad Gateway" },
        { 503, "Service Unavailable" } };
    return phrases.value(status, "Status");
}

} // namespace

// Names match in any letter case, and the first of several equal headers wins.
std::optional<QByteArray> ScriptedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

ScriptedReply ScriptedReply::json(const QByteArray &body, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers = { { "Content-Type", "application/json" } };
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::redirect(int status, const QByteArray &location)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers = { { "Location", location } };
    return reply;
}

ScriptedHTTPServer::ScriptedHTTPServer(std::optional<QSslConfiguration> tls, QObject *parent)
    : QObject(parent)
{
    if (tls) {
        auto *server = new QSslServer(this);
        server->setSslConfiguration(*tls);
        m_server = server;
        m_tls = true;
    } else {
        m_server = new QTcpServer(this);
    }
    // A TLS connection joins the pending queue after its handshake, so both server kinds hand over
    // sockets ready for HTTP.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // As children of this object, the sockets can be found by dropConnections().
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The socket must leave the list before it is deleted, or pushChunk() would write
                // through a dangling pointer.
                m_streams.removeAll(socket);
                socket->deleteLater();
            });
            // Bytes that came before the connection to readyRead raise no further signal by
            // themselves, so they are read here.
            if (socket->bytesAvailable() > 0)
                onReadyRead(socket);
        }
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("scripted HTTP server cannot listen: %s", qPrintable(m_server->errorString()));
}

ScriptedHTTPServer::~ScriptedHTTPServer() = default;

quint16 ScriptedHTTPServer::port() const
{
    return m_server->serverPort();
}

QString ScriptedHTTPServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

QUrl ScriptedHTTPServer::url(const QString &path) const
{
    // The path needs its leading slash, or it would run into the port number.
    return QUrl(origin() + path);
}

void ScriptedHTTPServer::onReadyRead(QTcpSocket *socket)
{
    // Requests may arrive in pieces or several at once on one kept-alive connection.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        ScriptedRequest request;
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line without a colon, or with nothing before it, is skipped.
            if (colon <= 0)
                continue;
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
            if (line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 50 and a length of 5, 59
        // bytes are needed; with fewer, everything stays buffered and the head is parsed again
        // when more arrives.
        if (buffer.size() < end + 4 + length)
            break;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        // Recorded before the answer, so a handler already finds the request in requests(), and
        // silent ones are kept too.
        m_requests.append(request);
        answer(socket, request);
        emit requestReceived();
    }
    socket->setProperty("buffer", buffer);
}

void ScriptedHTTPServer::answer(QTcpSocket *socket, const ScriptedRequest &request)
{
    ScriptedReply reply;
    reply.status = 404;
    bool routed = false;
    // The query counts in the comparison: a route for "/a" does not answer "/a?x=1".
    for (const auto &[target, scripted] : m_routes) {
        if (target == request.target) {
            reply = scripted;
            routed = true;
            break;
        }
    }
    if (!routed && m_handler)
        reply = m_handler(request);
    if (reply.silent)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (reply.stream) {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(out);
        m_streams.append(socket);
        if (!reply.body.isEmpty())
            pushChunk(reply.body);
        return;
    }
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    // With a body of 10 bytes and a cut after 4, the client is promised 10, gets 4 and sees the
    // connection close. A cut after 0 sends the headers alone.
    if (reply.cutAfter) {
        socket->write(out + reply.body.left(*reply.cutAfter));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(out + reply.body);
}

// The chunk size is written in hexadecimal, so 26 bytes go out as "1a". Data must not be empty: a
// chunk of size 0 ends the body.
void ScriptedHTTPServer::pushChunk(const QByteArray &data)
{
    for (QTcpSocket *socket : std::as_const(m_streams))
        socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
}

void ScriptedHTTPServer::endStreams()
{
    for (QTcpSocket *socket : std::as_const(m_streams))
        socket->write("0\r\n\r\n");
    // The connections stay open for further requests, but later chunks must not reach them.
    m_streams.clear();
}

void ScriptedHTTPServer::dropConnections()
{
    m_streams.clear();
    // The abort runs the disconnected handler at once; its deleteLater() keeps the pointers in
    // this list valid during the loop.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

} // namespace ostrel::test
