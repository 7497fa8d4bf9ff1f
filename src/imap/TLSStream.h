#pragma once
// The byte transport under the line-protocol clients: one TCP connection to one host, plain, TLS from
// the first byte, or upgraded to TLS when the protocol above negotiates STARTTLS. Certificates and
// host names are always verified. Every failure is an IMAPError whose sentence a user can read; the
// stream writes nothing to the log.
//
// Streams live on one thread with an event loop and are owned through std::shared_ptr (create()):
// each operation keeps the stream alive until it completes, so a client may drop its stream while an
// operation is suspended. Operations do not overlap except receive()/readLine()/readExactly() with a
// concurrent write() or startTLS().

#include "core/Connections.h"
#include "imap/AsyncCondition.h"
#include "imap/IMAPError.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <memory>
#include <optional>

class QSslSocket;
class QDeadlineTimer;

namespace ostrel {

class TLSStream : public std::enable_shared_from_this<TLSStream> {
public:
    using Security = TLSSecurity;

    // The longest line readLine() accepts unless told otherwise; a server that sends more ends the link.
    static constexpr qint64 defaultMaxLineLength = 64 * 1024;

    // A new stream (not connected) to `host`, the name used for resolution, the certificate check
    // and every message.
    static std::shared_ptr<TLSStream> create(const QString &host);
    ~TLSStream();
    TLSStream(const TLSStream &) = delete;
    TLSStream &operator=(const TLSStream &) = delete;

    const QString &host() const { return m_host; }
    // "localhost", "127.0.0.1" or "::1" after lower-casing; nothing is trimmed or resolved.
    static bool isLocalHost(const QString &host);

    // Resolves, connects and, for `tls`, runs the handshake. `timeout` (seconds) bounds the TCP
    // connect, the handshake and every later read and write. Plain text is refused to any host but
    // the local one before anything is resolved.
    QCoro::Task<> connect(quint16 port, Security security, double timeout = 30);
    // Upgrades a plain connection after the protocol's own STARTTLS exchange; nothing when already
    // encrypted. Refuses when the server sent bytes after its go-ahead that are still unread: they
    // would otherwise pass for data from inside the encrypted session.
    QCoro::Task<> startTLS();
    bool isEncrypted() const;
    bool isConnected() const;

    // Returns once every byte has left for the network; fails when nothing moves for the time-out.
    QCoro::Task<> write(QByteArray bytes);
    // One read of at most `max` bytes; empty means the end of the stream. When the time-out passes
    // with no data, an encrypted stream gives empty bytes and a plain one fails ("lost while reading").
    QCoro::Task<QByteArray> read(qint64 max);
    // Like read(), without a time limit: for readers that wait for news as long as the link lasts.
    // Empty means the end of the stream; a link error fails with the platform's description.
    QCoro::Task<QByteArray> receive(qint64 max);

    // Line-protocol reading. A line ends at LF; the LF and a CR before it are removed. None at the
    // end of the stream. Nothing within the time-out fails with timedOut(what). A line longer than
    // `maxLength` bytes ends the link with a transport error.
    QCoro::Task<std::optional<QByteArray>> readLine(QString what, qint64 maxLength = defaultMaxLineLength);
    // Exactly `count` bytes (a literal announced by the server), none when the stream ends first.
    // The caller checks `count` against its own limit before asking.
    QCoro::Task<std::optional<QByteArray>> readExactly(qint64 count, QString what);
    // Received bytes not yet handed out.
    qint64 bufferedBytes() const { return m_buffer.size() - m_begin; }

    // Ends the TLS exchange and closes the socket; may be called at any time and more than once.
    // Suspended operations wake up and fail with notConnected.
    void close();

private:
    explicit TLSStream(QString host);
    void attachSignals();
    void pull();
    QByteArray take(qint64 max);
    bool atEnd() const;
    QCoro::Task<bool> waitFor(std::optional<qint64> deadlineMs);
    QCoro::Task<> handshake(qint64 deadlineMs);
    IMAPError handshakeError() const;
    void compact();

    QString m_host;
    double m_timeout = 30;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer;
    qsizetype m_begin = 0; // bytes before this were handed out
    qsizetype m_lineScan = 0; // no LF before this offset (from m_begin on)
    quint64 m_generation = 0; // raised by close(), so waiters notice their socket went away
    AsyncCondition m_changed;
    QObject m_context; // receiver of the socket's signals
};

} // namespace ostrel
