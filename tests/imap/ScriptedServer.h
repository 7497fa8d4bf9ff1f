#pragma once
// An in-process line server on 127.0.0.1 (port chosen by the system) for what real servers will not
// do on demand: silence, late or broken replies, a link dropped in the middle of a literal, TLS with a
// chosen certificate, plain bytes injected around STARTTLS. Tests script it with two callbacks.

#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel::testing {

class ScriptedServer;

// One accepted client link.
class ScriptedPeer {
public:
    QSslSocket *socket = nullptr;
    // Every line received (without CR LF) and every literal accepted, in order.
    QList<QByteArray> received;

    void send(const QByteArray &bytes)
    {
        if (socket)
            socket->write(bytes);
    }
    void sendLine(const QByteArray &line) { send(line + "\r\n"); }
    // Drops the link at once.
    void close()
    {
        if (socket)
            socket->abort();
    }
    void startTLS(const QSslConfiguration &configuration)
    {
        socket->setSslConfiguration(configuration);
        socket->startServerEncryption();
    }
    // The next `count` bytes from the client are a literal, not a line.
    void expectLiteral(qint64 count) { m_literal = count; }

private:
    friend class ScriptedServer;
    void process(const std::function<void(ScriptedPeer &, const QByteArray &)> &onLine)
    {
        m_buffer += socket->readAll();
        while (true) {
            if (m_literal) {
                if (m_buffer.size() < *m_literal)
                    return;
                received.append(m_buffer.left(*m_literal));
                m_buffer.remove(0, *m_literal);
                m_literal.reset();
                continue;
            }
            const qsizetype lf = m_buffer.indexOf("\r\n");
            if (lf < 0)
                return;
            const QByteArray line = m_buffer.left(lf);
            m_buffer.remove(0, lf + 2);
            received.append(line);
            if (onLine)
                onLine(*this, line);
            if (!socket)
                return;
        }
    }
    QByteArray m_buffer;
    std::optional<qint64> m_literal;
};

class ScriptedServer : public QTcpServer {
public:
    // With `implicitTLS`, every link is encrypted from the first byte with that configuration.
    explicit ScriptedServer(std::optional<QSslConfiguration> implicitTLS = std::nullopt)
        : m_tls(std::move(implicitTLS))
    {
        listen(QHostAddress::LocalHost, 0);
    }
    ~ScriptedServer() override
    {
        for (auto &peer : m_peers)
            if (peer->socket) {
                QObject::disconnect(peer->socket, nullptr, nullptr, nullptr);
                peer->socket->abort();
                delete peer->socket;
                peer->socket = nullptr;
            }
    }

    quint16 port() const { return serverPort(); }
    // Called for each new link (after the handshake with implicit TLS); usually sends a greeting.
    std::function<void(ScriptedPeer &)> onConnect;
    // Called for each complete line a client sends.
    std::function<void(ScriptedPeer &, const QByteArray &)> onLine;

    int connections() const { return int(m_peers.size()); }
    ScriptedPeer &peer(int index = -1) { return *m_peers.at(index < 0 ? m_peers.size() - 1 : index); }
    // Every line and literal of every link, in order.
    QList<QByteArray> transcript() const
    {
        QList<QByteArray> all;
        for (const auto &peer : m_peers)
            all += peer->received;
        return all;
    }
    // How many of the links the client has closed.
    int closedByClient() const { return m_closed; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto peer = std::make_unique<ScriptedPeer>();
        ScriptedPeer *p = peer.get();
        p->socket = new QSslSocket;
        p->socket->setSocketDescriptor(descriptor);
        m_peers.push_back(std::move(peer));
        QObject::connect(p->socket, &QIODevice::readyRead, p->socket, [this, p] { p->process(onLine); });
        QObject::connect(p->socket, &QAbstractSocket::disconnected, p->socket, [this] { ++m_closed; });
        if (m_tls) {
            QObject::connect(p->socket, &QSslSocket::encrypted, p->socket, [this, p] {
                if (onConnect)
                    onConnect(*p);
            });
            // The client may reject our certificate: that is the point of some tests.
            QObject::connect(p->socket, &QSslSocket::sslErrors, p->socket, [] {});
            p->startTLS(*m_tls);
        } else if (onConnect) {
            onConnect(*p);
        }
    }

private:
    std::optional<QSslConfiguration> m_tls;
    std::vector<std::unique_ptr<ScriptedPeer>> m_peers;
    int m_closed = 0;
};

} // namespace ostrel::testing
