#pragma once
// A TCP relay on loopback in front of one of the real servers, so that a test can take the server
// away as the program sees it: close() drops every link and stops listening (new connections are
// refused), open() listens again on the same port. Bytes pass through unchanged both ways. Main thread.

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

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
        if (!m_server.listen(QHostAddress::LocalHost, m_port))
            return false;
        m_port = m_server.serverPort();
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
            const auto drop = [near, far] {
                for (const QPointer<QTcpSocket> &socket : { near, far })
                    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
                        socket->disconnectFromHost();
            };
            // Writes made while the far side still connects are buffered and sent once it is up.
            QObject::connect(
                client, &QTcpSocket::readyRead, upstream, [=, this] { m_clientBytes[connection] += pass(near, far); });
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [=] { pass(far, near); });
            QObject::connect(client, &QTcpSocket::disconnected, upstream, drop);
            QObject::connect(upstream, &QTcpSocket::disconnected, client, drop);
            QObject::connect(upstream, &QTcpSocket::errorOccurred, client, drop);
            upstream->connectToHost(m_targetHost, m_targetPort);
            m_clientBytes[connection] += pass(near, far);
        }
    }

    QString m_targetHost;
    quint16 m_targetPort;
    quint16 m_port = 0;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_accepted = 0;
    QList<QByteArray> m_clientBytes;
};

} // namespace ostrel::testing
