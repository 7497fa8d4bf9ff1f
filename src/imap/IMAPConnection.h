#pragma once
// One IMAP link to one server as a simple request engine: opens the link (TLS from the first byte,
// STARTTLS, or plain TCP to the local host only), reads the greeting and capabilities, signs in with
// LOGIN, runs tagged commands one at a time and hands back their untagged responses, sends commands
// with a literal, and runs the three steps of IDLE.
//
// Every wait has a time-out, which counts silence: bytes still arriving restart it. A command that
// times out takes the link down with it, so its late replies can never be read as replies to the next
// command; the next command fails with notConnected, which callers treat as passing trouble (close,
// connect, repeat). A broken link turns every pending and later read into the same error until the
// link is opened again. Capabilities are those of the current link, read afresh on every connect.
//
// Owned through std::shared_ptr (create()); each operation keeps the connection alive until it
// completes, while the receive loop and timers hold it only weakly. Lives on one thread with an event
// loop. The IDLE steps bypass the command lock and must not be mixed with commands.

#include "core/Connections.h"
#include "imap/AsyncCondition.h"
#include "imap/IMAPError.h"
#include "imap/IMAPResponse.h"
#include "imap/IMAPScanner.h"

#include <QCoroTask>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class TLSStream;

class IMAPConnection : public std::enable_shared_from_this<IMAPConnection> {
public:
    using Security = TLSSecurity;
    using Configuration = IMAPConfiguration;

    static std::shared_ptr<IMAPConnection> create(const Configuration &configuration);
    ~IMAPConnection();
    IMAPConnection(const IMAPConnection &) = delete;
    IMAPConnection &operator=(const IMAPConnection &) = delete;

    const Configuration &configuration() const { return m_configuration; }

    // Opens the link, reads the greeting (time-out in seconds) and the capabilities and, for STARTTLS,
    // upgrades the link (refusing to go on when the server does not offer it). Does nothing while a
    // link exists. A failed attempt leaves no link behind.
    QCoro::Task<> connect(double timeout);
    // LOGIN (the password as a literal when it needs one), then CAPABILITY. Refuses to send the
    // credentials over an unencrypted link to any host but the local one.
    QCoro::Task<> login(QString username, QString password);
    // One tagged command (text without tag and line end); the untagged responses it collected.
    QCoro::Task<QList<IMAPResponse>> send(QString command, double timeout);
    // The same, each untagged response handed to `each` as soon as it has arrived, in order: a long
    // answer is worked on while the rest of it is still on its way.
    QCoro::Task<> send(QString command, double timeout, std::function<void(IMAPResponse)> each);
    // One command carrying a synchronising literal between `command` and `suffix`; every response
    // collected before the tagged OK.
    QCoro::Task<QList<IMAPResponse>> sendWithLiteral(
        QString command, QByteArray literal, QString suffix, double timeout);
    // One command carrying several synchronising literals: pieces[0] {n} literals[0] pieces[1] ...
    // (one piece more than literals), each literal written after the server's go-ahead.
    QCoro::Task<QList<IMAPResponse>> sendWithLiterals(
        QList<QByteArray> pieces, QList<QByteArray> literals, double timeout);
    QCoro::Task<> noop();
    // LOGOUT with 5 seconds, any error ignored, then close(). Never fails.
    QCoro::Task<> logout();
    // Ends the link and wakes every waiting reader and queued command (they fail with notConnected
    // or the failure already stored). Never fails.
    void close();

    // Capability names in upper case.
    const QSet<QString> &capabilities() const { return m_capabilities; }
    bool has(const QString &capability) const { return m_capabilities.contains(capability.toUpper()); }
    bool isConnected() const { return m_stream != nullptr; }
    bool isEncrypted() const;

    QCoro::Task<> beginIdle(double timeout);
    // The next response while idling, or none when `timeout` passed without one.
    QCoro::Task<std::optional<IMAPResponse>> nextIdleUpdate(double timeout);
    QCoro::Task<> endIdle(double timeout);
    bool isIdling() const { return m_idleTag.has_value(); }

    // The trace form of a command: "LOGIN ****" or "AUTHENTICATE ****" for those, else its first
    // 120 characters. Passwords never reach the log.
    static QString redacted(const QString &command);
    // Links made ready and links closed since the program started, over all connections.
    static int openedCount();
    static int closedCount();

    // Limits on what the server may send; tests lower them.
    void setScannerLimits(IMAPScanner::Limits limits) { m_limits = limits; }

private:
    explicit IMAPConnection(Configuration configuration);

    QCoro::Task<quint64> acquire();
    void release(quint64 ticket);
    QString nextTag();
    QCoro::Task<> write(QByteArray bytes);
    QCoro::Task<IMAPResponse> nextResponse(double timeout, QString what);
    // A read inside a command: a time-out also takes the link down.
    QCoro::Task<IMAPResponse> readReply(double timeout, QString what);
    // Reads up to the server's go-ahead ("+"); the untagged news before it, in order. A tagged reply
    // or BYE instead is a refusal.
    QCoro::Task<QList<IMAPResponse>> readUntilContinuation(double timeout, QString what);
    QCoro::Task<> startTLS(double timeout);
    void deliver(IMAPResponse response);
    void fail(const IMAPError &error, quint64 generation);
    void absorbCapabilities(const IMAPResponse &response);
    void dropLink(const IMAPError &error);
    static QCoro::Task<> receiveLoop(
        std::weak_ptr<IMAPConnection> weak, std::shared_ptr<TLSStream> stream, quint64 generation);

    Configuration m_configuration;
    std::shared_ptr<TLSStream> m_stream;
    IMAPScanner::Limits m_limits;
    IMAPScanner m_scanner;
    std::deque<IMAPResponse> m_inbox;
    AsyncCondition m_arrived;
    qint64 m_lastReceivedMs = 0; // steady clock, when the link last brought bytes
    std::optional<IMAPError> m_failure;
    int m_tagCounter = 0;
    std::optional<QString> m_idleTag;
    quint64 m_epoch = 0;
    bool m_commandInFlight = false;
    int m_commandsWaiting = 0;
    quint64 m_lockTicket = 0; // the holder's ticket; 0 when free
    quint64 m_ticketCounter = 0;
    AsyncCondition m_lockFreed;
    QSet<QString> m_capabilities;
};

} // namespace ostrel
