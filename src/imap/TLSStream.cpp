/*
 * Turns the signal-driven QSslSocket into coroutine calls that connect, upgrade to TLS, read and
 * write. Socket signals move arrived bytes into m_buffer and wake m_changed; a suspended operation
 * then tests again for what it waits for. connect() comes first, startTLS() may follow on a plain
 * link whose buffer is empty, and the reading methods all take from that one buffer, starting at
 * m_begin. close() raises m_generation, so an operation suspended across it ends as not connected
 * instead of touching a socket that is gone or replaced.
 */
#include "imap/TLSStream.h"

#include "platform/CertificateTrust.h"

#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>
#include <chrono>

namespace ostrel {

namespace {

// Uses the steady clock, so a change of the system time neither shortens nor stretches a deadline.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An absolute time on the nowMs() scale: 0.5 seconds gives now + 500. Waiting again after an
// unrelated wake-up therefore does not restart the time-out.
qint64 deadlineAfter(double seconds)
{
    return nowMs() + qint64(seconds * 1000.0);
}

const QString lostWhileReading = QStringLiteral("The connection was lost while reading.");
const QString lostWhileSending = QStringLiteral("The connection was lost while sending.");

} // namespace

// Shared ownership is required: the operations call shared_from_this() to stay alive while
// suspended.
std::shared_ptr<TLSStream> TLSStream::create(const QString &host)
{
    return std::shared_ptr<TLSStream>(new TLSStream(host));
}

TLSStream::TLSStream(QString host)
    : m_host(std::move(host))
{
}

TLSStream::~TLSStream()
{
    close();
}

bool TLSStream::isLocalHost(const QString &host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1") || lower == QLatin1String("::1");
}

bool TLSStream::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

bool TLSStream::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// One handler serves every signal because a wake-up only means that something changed; the waiting
// loops find out what. The connections hang on m_context so that close() can cut them all at once.
void TLSStream::attachSignals()
{
    QSslSocket *s = m_socket.get();
    auto changed = [this] {
        // Pull before waking, so that a resumed reader already finds the new bytes in m_buffer.
        pull();
        m_changed.notifyAll();
    };
    QObject::connect(s, &QIODevice::readyRead, &m_context, changed);
    QObject::connect(s, &QAbstractSocket::stateChanged, &m_context, changed);
    QObject::connect(s, &QAbstractSocket::errorOccurred, &m_context, changed);
    QObject::connect(s, &QIODevice::bytesWritten, &m_context, changed);
    QObject::connect(s, &QSslSocket::encryptedBytesWritten, &m_context, changed);
    QObject::connect(s, &QSslSocket::encrypted, &m_context, changed);
    QObject::connect(s, &QSslSocket::sslErrors, &m_context, changed);
}

void TLSStream::pull()
{
    // Taken at once so that nothing is lost when the peer closes right after its last bytes.
    if (m_socket && m_socket->bytesAvailable() > 0)
        m_buffer.append(m_socket->readAll());
}

// A close by the peer is also a socket error, so the readers ask this before they test error();
// otherwise an ordinary end would be thrown as a failure.
bool TLSStream::atEnd() const
{
    return !m_socket || m_socket->state() == QAbstractSocket::UnconnectedState
        || m_socket->error() == QAbstractSocket::RemoteHostClosedError;
}

// Hands out at most max unread bytes by moving m_begin forward. m_lineScan is pulled along because
// it must not lie before m_begin.
QByteArray TLSStream::take(qint64 max)
{
    const qsizetype n = qsizetype(std::min<qint64>(max, bufferedBytes()));
    QByteArray out = m_buffer.mid(m_begin, n);
    m_begin += n;
    m_lineScan = std::max(m_lineScan, m_begin);
    compact();
    return out;
}

// Dropping consumed bytes after each read would move the remainder every time, so it waits until
// they exceed 64 KiB and half the buffer. With m_begin at 70000 of 100000 bytes, 30000 move to the
// front and both offsets drop by 70000.
void TLSStream::compact()
{
    if (m_begin == m_buffer.size()) {
        m_buffer.clear();
        m_begin = m_lineScan = 0;
    } else if (m_begin > 64 * 1024 && m_begin > m_buffer.size() / 2) {
        m_buffer.remove(0, m_begin);
        m_lineScan -= m_begin;
        m_begin = 0;
    }
}

// False means the deadline has passed; true only means that the caller should test its condition
// again. Without a deadline it waits until something changes.
QCoro::Task<bool> TLSStream::waitFor(std::optional<qint64> deadlineMs)
{
    if (!deadlineMs)
        co_return co_await m_changed.wait();
    const qint64 left = *deadlineMs - nowMs();
    if (left <= 0)
        co_return false;
    const bool woken = co_await m_changed.wait(std::chrono::milliseconds(left));
    // A timer may fire a moment early; only a passed deadline counts as a time-out.
    co_return woken || nowMs() < *deadlineMs;
}

QCoro::Task<> TLSStream::connect(quint16 port, Security security, double timeout)
{
    auto self = shared_from_this();
    m_timeout = timeout;
    if (security == Security::plaintext && !isLocalHost(m_host))
        throw IMAPError::unsupported(QStringLiteral("Refusing to send your password unencrypted to ") + m_host
            + QStringLiteral(". Use SSL/TLS or STARTTLS."));
    // Drops any earlier socket and its unread bytes. The generation is read after this, since
    // close() may raise it.
    close();
    m_socket = std::make_unique<QSslSocket>();
    attachSignals();
    const quint64 generation = m_generation;
    const qint64 deadline = deadlineAfter(timeout);
    m_socket->connectToHost(m_host, port);
    while (m_socket->state() != QAbstractSocket::ConnectedState) {
        const auto error = m_socket->error();
        // UnknownSocketError is the value of a socket that has had no error yet, so an unconnected
        // socket alone is not a failure here.
        if (m_socket->state() == QAbstractSocket::UnconnectedState && error != QAbstractSocket::UnknownSocketError) {
            // The text is copied before close(), which gives the socket away.
            const QString text = error == QAbstractSocket::HostNotFoundError
                ? QStringLiteral("Could not find ") + m_host + QStringLiteral(".")
                : m_socket->errorString();
            close();
            throw IMAPError::transport(text);
        }
        const bool woken = co_await waitFor(deadline);
        // This test must precede any use of m_socket, which is null if close() ran during the
        // wait.
        if (generation != m_generation)
            throw IMAPError::notConnected();
        if (!woken && m_socket->state() != QAbstractSocket::ConnectedState) {
            close();
            throw IMAPError::transport(QStringLiteral("Could not reach ") + m_host + QStringLiteral(" on port ")
                + QString::number(port) + QStringLiteral("."));
        }
    }
    // The handshake gets a time-out of its own: with 30 seconds, connecting and securing the link
    // may take up to 60 together.
    if (security == Security::tls)
        co_await handshake(deadlineAfter(timeout));
}

QCoro::Task<> TLSStream::startTLS()
{
    auto self = shared_from_this();
    if (!isConnected())
        throw IMAPError::notConnected();
    if (isEncrypted())
        co_return;
    // Bytes already pulled into m_buffer arrived in plain text, and later reads could not tell
    // them from decrypted ones.
    if (bufferedBytes() > 0) {
        close();
        throw IMAPError::transport(m_host + QStringLiteral(" sent unencrypted data while starting TLS."));
    }
    co_await handshake(deadlineAfter(m_timeout));
}

// Runs inside connect() or startTLS(), whose own reference keeps the stream alive.
QCoro::Task<> TLSStream::handshake(qint64 deadlineMs)
{
    const quint64 generation = m_generation;
    // Sets the name that the server's certificate has to match.
    m_socket->setPeerVerifyName(m_host);
    m_socket->startClientEncryption();
    while (!m_socket->isEncrypted()) {
        // Certificate errors are not ignored anywhere in this loop, so QSslSocket drops the link
        // on them and the failure shows up here.
        if (m_socket->error() != QAbstractSocket::UnknownSocketError
            || m_socket->state() == QAbstractSocket::UnconnectedState) {
            if (!m_socket->sslHandshakeErrors().isEmpty())
                CertificateTrust::reportRefusal(
                    m_host, m_socket->sslHandshakeErrors(), m_socket->peerCertificateChain());
            // Built before close() because it reads the errors from m_socket.
            IMAPError error = handshakeError();
            close();
            throw error;
        }
        const bool woken = co_await waitFor(deadlineMs);
        if (generation != m_generation)
            throw IMAPError::notConnected();
        if (!woken && !m_socket->isEncrypted()) {
            close();
            throw IMAPError::timedOut(QStringLiteral("TLS handshake with ") + m_host);
        }
    }
}

// Sorts the certificate errors into three flags, then picks one sentence. A self-signed
// certificate that has also expired sets two flags and is reported as unverifiable. Errors outside
// the list set none and end in the numeric socket error.
IMAPError TLSStream::handshakeError() const
{
    bool unverified = false, expired = false, otherHost = false;
    for (const QSslError &e : m_socket->sslHandshakeErrors()) {
        switch (e.error()) {
        case QSslError::HostNameMismatch:
            otherHost = true;
            break;
        case QSslError::CertificateExpired:
            expired = true;
            break;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::UnableToDecryptCertificateSignature:
        case QSslError::UnableToDecodeIssuerPublicKey:
        case QSslError::CertificateSignatureFailed:
        case QSslError::CertificateNotYetValid:
        case QSslError::InvalidNotBeforeField:
        case QSslError::InvalidNotAfterField:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateRevoked:
        case QSslError::InvalidCaCertificate:
        case QSslError::PathLengthExceeded:
        case QSslError::InvalidPurpose:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
        case QSslError::AuthorityIssuerSerialNumberMismatch:
        case QSslError::NoPeerCertificate:
            unverified = true;
            break;
        default:
            break;
        }
    }
    // An untrusted chain makes its dates and names meaningless, so it is named first.
    const QString prefix = QStringLiteral("The certificate for ") + m_host;
    if (unverified)
        return IMAPError::transport(prefix + QStringLiteral(" could not be verified."));
    if (expired)
        return IMAPError::transport(prefix + QStringLiteral(" has expired."));
    if (otherHost)
        return IMAPError::transport(prefix + QStringLiteral(" is for a different host."));
    return IMAPError::transport(QStringLiteral("TLS to ") + m_host + QStringLiteral(" failed (")
        + QString::number(int(m_socket->error())) + QStringLiteral(")."));
}

// Returns once the socket has passed all bytes to the system, which does not mean that the server
// has received them. A failure thrown here leaves the stream open; closing it is up to the caller.
QCoro::Task<> TLSStream::write(QByteArray bytes)
{
    auto self = shared_from_this();
    if (!isConnected())
        throw IMAPError::notConnected();
    const quint64 generation = m_generation;
    // Under TLS, bytes move from the plain queue to the encrypted one, so both have to be empty.
    auto pending = [this] { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); };
    if (m_socket->write(bytes) != bytes.size())
        throw IMAPError::transport(lostWhileSending);
    qint64 deadline = deadlineAfter(m_timeout);
    qint64 left = pending();
    while (left > 0) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throw IMAPError::transport(lostWhileSending);
        const bool woken = co_await waitFor(deadline);
        if (generation != m_generation)
            throw IMAPError::notConnected();
        const qint64 now = pending();
        // Only a new low counts as progress and renews the deadline. If 1000 plain bytes become
        // 1022 encrypted ones, left stays 1000 until the sum falls below that.
        if (now < left) {
            left = now;
            deadline = deadlineAfter(m_timeout);
        } else if (!woken) {
            throw IMAPError::transport(lostWhileSending);
        }
    }
}

QCoro::Task<QByteArray> TLSStream::read(qint64 max)
{
    auto self = shared_from_this();
    if (!m_socket)
        throw IMAPError::notConnected();
    const quint64 generation = m_generation;
    const qint64 deadline = deadlineAfter(m_timeout);
    while (true) {
        // Buffered bytes go out before the end is considered, so the last data of a closed link is
        // still delivered.
        if (bufferedBytes() > 0 || max <= 0)
            co_return take(max);
        if (atEnd())
            co_return QByteArray();
        if (m_socket->error() != QAbstractSocket::UnknownSocketError)
            throw IMAPError::transport(lostWhileReading);
        const bool woken = co_await waitFor(deadline);
        if (generation != m_generation)
            throw IMAPError::notConnected();
        if (!woken && bufferedBytes() == 0) {
            if (isEncrypted())
                co_return QByteArray();
            throw IMAPError::transport(lostWhileReading);
        }
    }
}

// Like read() but without a time-out, for waits of unknown length. Calling close() ends the wait
// with a not-connected error.
QCoro::Task<QByteArray> TLSStream::receive(qint64 max)
{
    auto self = shared_from_this();
    if (!m_socket)
        throw IMAPError::notConnected();
    const quint64 generation = m_generation;
    while (true) {
        if (bufferedBytes() > 0 || max <= 0)
            co_return take(max);
        if (atEnd())
            co_return QByteArray();
        if (m_socket->error() != QAbstractSocket::UnknownSocketError)
            throw IMAPError::transport(m_socket->errorString());
        co_await waitFor(std::nullopt);
        if (generation != m_generation)
            throw IMAPError::notConnected();
    }
}

// Returns the line without its LF or CR LF, or nothing when the link ends before a line end. The
// deadline is set once for the whole line, so bytes without a line end do not extend it.
QCoro::Task<std::optional<QByteArray>> TLSStream::readLine(QString what, qint64 maxLength)
{
    auto self = shared_from_this();
    if (!m_socket)
        throw IMAPError::notConnected();
    const quint64 generation = m_generation;
    const qint64 deadline = deadlineAfter(m_timeout);
    while (true) {
        const qsizetype lf = m_buffer.indexOf('\n', std::max(m_lineScan, m_begin));
        // The limit counts a CR but not the LF: with maxLength 5, "abcd" and CR LF pass, while
        // "abcde" and CR LF do not.
        if (lf >= 0 && lf - m_begin <= maxLength) {
            QByteArray line = m_buffer.mid(m_begin, lf - m_begin);
            if (line.endsWith('\r'))
                line.chop(1);
            m_begin = lf + 1;
            m_lineScan = m_begin;
            compact();
            co_return line;
        }
        // Everything up to here has been searched, so a long line arriving in pieces is not
        // scanned again from its start.
        m_lineScan = m_buffer.size();
        if (lf >= 0 || bufferedBytes() > maxLength) {
            close();
            throw IMAPError::transport(m_host + QStringLiteral(" sent a line longer than ") + QString::number(maxLength)
                + QStringLiteral(" bytes."));
        }
        if (atEnd())
            co_return std::nullopt;
        if (m_socket->error() != QAbstractSocket::UnknownSocketError)
            throw IMAPError::transport(lostWhileReading);
        const bool woken = co_await waitFor(deadline);
        if (generation != m_generation)
            throw IMAPError::notConnected();
        // A line end that arrived just as the time ran out is still accepted; only bytes added
        // since the last search are looked at.
        if (!woken && m_buffer.indexOf('\n', m_lineScan) < 0)
            throw IMAPError::timedOut(what);
    }
}

// Returns all count bytes or nothing: if the link ends early, the bytes that did arrive stay in
// the buffer. A count of zero returns at once.
QCoro::Task<std::optional<QByteArray>> TLSStream::readExactly(qint64 count, QString what)
{
    auto self = shared_from_this();
    if (!m_socket)
        throw IMAPError::notConnected();
    const quint64 generation = m_generation;
    qint64 deadline = deadlineAfter(m_timeout);
    while (true) {
        if (bufferedBytes() >= count)
            co_return take(count);
        if (atEnd())
            co_return std::nullopt;
        if (m_socket->error() != QAbstractSocket::UnknownSocketError)
            throw IMAPError::transport(lostWhileReading);
        const qint64 before = bufferedBytes();
        const bool woken = co_await waitFor(deadline);
        if (generation != m_generation)
            throw IMAPError::notConnected();
        // A long literal may take longer than one time-out in all; only silence counts.
        if (bufferedBytes() > before)
            deadline = deadlineAfter(m_timeout);
        else if (!woken)
            throw IMAPError::timedOut(what);
    }
}

// Can be called at any time, also without a socket. The socket outlives the stream's hold on it,
// so that it can finish closing by itself.
void TLSStream::close()
{
    if (m_socket) {
        QSslSocket *socket = m_socket.release();
        // From here on, late signals of the old socket cannot reach the buffer or wake-ups of a
        // new connection.
        QObject::disconnect(socket, nullptr, &m_context, nullptr);
        // An orderly end sends the TLS close notification; the socket goes once it is down.
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        // A socket that is already down will not emit disconnected again, so its deletion is
        // requested here. Otherwise it has five seconds to close before it is aborted; the timer
        // belongs to the socket and goes with it.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        else
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        ++m_generation;
    }
    m_buffer.clear();
    m_begin = m_lineScan = 0;
    // Waking comes last, so that resumed operations find the new generation and an empty buffer.
    m_changed.notifyAll();
}

} // namespace ostrel
