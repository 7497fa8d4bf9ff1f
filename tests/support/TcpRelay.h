#pragma once
// A TCP relay on loopback in front of one of the real servers, so that a test can take the server
// away as the program sees it: close() drops every link and stops listening (new connections are
// refused), open() listens again on the same port. Bytes pass through unchanged both ways, unless the
// relay is told to let only some HTTP requests through. Main thread.

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel::testing {

class TcpRelay {
public:
    TcpRelay(QString targetHost, quint16 targetPort)
        : m_targetHost(std::move(targetHost))
        , m_targetPort(targetPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    ~TcpRelay() { close(); }
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // Listens on the port of the first open() (any free port the first time); false when it cannot.
    bool open()
    {
        m_admitting.reset();
        if (!m_server.listen(QHostAddress::LocalHost, m_port))
            return false;
        m_port = m_server.serverPort();
        return true;
    }
    // As open(), but stops listening once it has accepted `count` connections: those it keeps relaying,
    // later ones are refused (a server that takes no more links from this client).
    bool openFor(int count)
    {
        if (!open())
            return false;
        m_admitting = count;
        return true;
    }
    void close()
    {
        m_server.close();
        const QList<QPointer<QTcpSocket>> sockets = std::exchange(m_sockets, {});
        for (const QPointer<QTcpSocket> &socket : sockets)
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
    }
    // From now on the clients' bytes are read as HTTP/1.1 requests (a head, then a body of its
    // Content-Length): one whose target `admits` refuses ends its connection then and there, unanswered
    // and unrelayed, as a firewall in front of that part of the server would. Without it, bytes pass
    // as they come.
    void admitRequests(std::function<bool(const QByteArray &target)> admits) { m_admits = std::move(admits); }
    // The requests ended so, since the relay was made.
    int refusedRequests() const { return m_refusedRequests; }
    quint16 port() const { return m_port; }
    // Connections accepted since the relay was made.
    int accepted() const { return m_accepted; }
    // The lines the clients sent since the relay was made, connection by connection, each in its
    // order (what a server-side log of the commands would hold).
    QList<QByteArray> clientLines() const
    {
        QList<QByteArray> lines;
        for (const QByteArray &sent : m_clientBytes)
            for (const QByteArray &line : sent.split('\n'))
                if (!line.isEmpty())
                    lines << (line.endsWith('\r') ? line.chopped(1) : line);
        return lines;
    }

private:
    // A connection's bytes read as HTTP requests: those not yet relayed, and what is left of the body
    // being relayed.
    struct HttpRequests {
        QByteArray pending;
        qint64 bodyLeft = 0;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            ++m_accepted;
            auto *upstream = new QTcpSocket(&m_server);
            client->setParent(&m_server);
            m_sockets << client << upstream;
            const QPointer<QTcpSocket> near(client);
            const QPointer<QTcpSocket> far(upstream);
            const qsizetype connection = m_clientBytes.size();
            m_clientBytes.append(QByteArray());
            const auto pass = [](const QPointer<QTcpSocket> &from, const QPointer<QTcpSocket> &to) {
                if (!from || !to)
                    return QByteArray();
                const QByteArray bytes = from->readAll();
                to->write(bytes);
                return bytes;
            };
            const auto requests = std::make_shared<HttpRequests>();
            const auto forward = [=, this] {
                if (!m_admits) {
                    m_clientBytes[connection] += pass(near, far);
                    return;
                }
                if (!near || !far)
                    return;
                requests->pending += near->readAll();
                while (!requests->pending.isEmpty()) {
                    qsizetype size = std::min<qsizetype>(requests->bodyLeft, requests->pending.size());
                    if (size == 0) {
                        const qsizetype end = requests->pending.indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        size = end + 4;
                        const QByteArray head = requests->pending.left(size);
                        const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
                        if (request.size() < 2 || !m_admits(request[1])) {
                            ++m_refusedRequests;
                            near->abort();
                            far->abort();
                            return;
                        }
                        for (const QByteArray &line : head.split('\n'))
                            if (line.toLower().startsWith("content-length:"))
                                requests->bodyLeft = line.mid(15).trimmed().toLongLong();
                    } else {
                        requests->bodyLeft -= size;
                    }
                    const QByteArray part = requests->pending.left(size);
                    requests->pending.remove(0, size);
                    far->write(part);
                    m_clientBytes[connection] += part;
                }
            };
            const auto drop = [near, far] {
                for (const QPointer<QTcpSocket> &socket : { near, far })
                    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
                        socket->disconnectFromHost();
            };
            // Writes made while the far side still connects are buffered and sent once it is up.
            QObject::connect(client, &QTcpSocket::readyRead, upstream, forward);
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [=] { pass(far, near); });
            QObject::connect(client, &QTcpSocket::disconnected, upstream, drop);
            QObject::connect(upstream, &QTcpSocket::disconnected, client, drop);
            QObject::connect(upstream, &QTcpSocket::errorOccurred, client, drop);
            upstream->connectToHost(m_targetHost, m_targetPort);
            forward();
            if (m_admitting && --*m_admitting == 0) {
                m_server.close();
                return;
            }
        }
    }

    QString m_targetHost;
    quint16 m_targetPort;
    quint16 m_port = 0;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_accepted = 0;
    std::optional<int> m_admitting; // connections still taken before it stops listening
    std::function<bool(const QByteArray &)> m_admits;
    int m_refusedRequests = 0;
    QList<QByteArray> m_clientBytes;
};

} // namespace ostrel::testing
