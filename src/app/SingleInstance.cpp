/*
 * Passes a later launch's arguments to the running program over a local socket and waits for its
 * answer. The sender blocks, while the receiver works from socket signals in the event loop; both
 * derive the same path and use the same framing, a length and then a serialised string list,
 * answered by one byte. The hand-over has to be tried before listening, because listening removes
 * a socket file that is in its way.
 */
#include "app/SingleInstance.h"

#include "platform/Folders.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace ostrel {

namespace {

constexpr char acknowledgement = '1';
// More than any command line; a peer that sends more is not one of ours.
constexpr qint64 maximumMessage = 1 << 20;

} // namespace

QString SingleInstance::socketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/ostrel.instance");
    const QString folder = Folders::privateTemporary();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/ostrel.instance");
}

// The timeout applies to each wait by itself, so connecting, writing and reading together can take
// longer than the value given.
bool SingleInstance::handOver(const QStringList &arguments, int timeoutMilliseconds)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    QByteArray message;
    {
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << arguments;
    }
    // The length goes first because a local socket is a byte stream without message boundaries. It
    // takes eight bytes, so a list of 40 bytes travels as 48.
    QByteArray framed;
    {
        QDataStream stream(&framed, QIODevice::WriteOnly);
        stream << qint64(message.size());
    }
    socket.write(framed + message);
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    // Taken only when the running program says so: a dying one must not swallow the link.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMilliseconds))
            return false;
    }
    return socket.read(1) == QByteArray(1, acknowledgement);
}

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen()
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // A socket left by a program that ended without removing it: nobody answered handOver().
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // This can run several times for one message. Until all of it has arrived nothing is
            // consumed: the length is only peeked at, so the next call reads it again from the
            // start.
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() < qint64(sizeof(qint64)))
                    return;
                qint64 size = 0;
                {
                    QDataStream stream(socket->peek(sizeof(qint64)));
                    stream >> size;
                }
                // Checked before waiting for the rest, so that a bad length neither makes the
                // buffer grow without limit nor overflows the sum below.
                if (size < 0 || size > maximumMessage) {
                    socket->abort();
                    return;
                }
                if (socket->bytesAvailable() < qint64(sizeof(qint64)) + size)
                    return;
                socket->read(sizeof(qint64));
                QStringList arguments;
                QDataStream stream(socket->read(size));
                stream >> arguments;
                if (stream.status() != QDataStream::Ok) {
                    socket->abort();
                    return;
                }
                socket->write(QByteArray(1, acknowledgement));
                socket->flush();
                emit argumentsReceived(arguments);
            });
        }
    });
    return true;
}

} // namespace ostrel
