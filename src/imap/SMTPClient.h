#pragma once
// Submits finished messages to an account's SMTP submission server over one TLSStream: greeting,
// EHLO (HELO when refused), STARTTLS when the settings ask for it, AUTH PLAIN or LOGIN, then MAIL FROM,
// RCPT TO and DATA for each message. Every failure is an IMAPError whose sentence quotes the server's
// own reply; the client writes nothing to the log (its caller does).
//
// Owned through std::shared_ptr (create()): each operation keeps the client alive until it ends, so
// a caller may start disconnect() in the background and drop its reference. Operations run one at a
// time in the order they were called; each command is sent and its reply read before the next one.
// Lives on one thread with an event loop.

#include "core/Connections.h"
#include "imap/AsyncLock.h"
#include "imap/IMAPError.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

namespace ostrel {

class TLSStream;

class SMTPClient : public std::enable_shared_from_this<SMTPClient> {
public:
    using Security = TLSSecurity;
    using Configuration = ServerConfiguration;

    // One reply: the code of its last numbered line and the text of every line, without code and
    // separator.
    struct Reply {
        int code = 0;
        QStringList lines;
        // The lines joined with one space, as refusal sentences quote them.
        QString texts() const { return lines.join(QLatin1Char(' ')); }
    };

    // What the client accepts from a server before it gives up on it; tests lower them.
    struct Limits {
        double timeout = 30; // seconds of silence in a connect, handshake, read or write
        qint64 lineLength = 64 * 1024; // bytes in one reply line
        qint64 replySize = 1024 * 1024; // bytes in one reply, all lines together
    };

    static std::shared_ptr<SMTPClient> create(const Configuration &configuration);
    ~SMTPClient();
    SMTPClient(const SMTPClient &) = delete;
    SMTPClient &operator=(const SMTPClient &) = delete;

    const Configuration &configuration() const { return m_configuration; }
    // `tls` for port 465, `startTLS` for any other port.
    static Security security(quint16 forPort);

    // Connects, reads the greeting, says hello, upgrades with STARTTLS when configured (never falling
    // back to plain text) and authenticates unless the user name is empty. Credentials go only over
    // an encrypted link or in plain text to the local host. A failed connect leaves the client to be
    // dropped.
    QCoro::Task<> connect();
    // Submits one message: MAIL FROM, one RCPT TO per recipient in order (the first refusal ends the
    // send), DATA and the dot-stuffed bytes. Addresses that could break a command line (CR, LF, NUL,
    // angle brackets) are refused before anything is sent. May be called again on the same link.
    QCoro::Task<> send(QByteArray message, QString from, QStringList to);
    // QUIT, any failure ignored, then closes the stream. Never fails, also when never connected.
    QCoro::Task<> disconnect();

    // The bytes sent after DATA: every line ended by CR LF (bare CR and LF included, so no line end
    // can pass for the end of the data on a lenient server), a dot doubled at the start of a line,
    // and the final line of a single dot. All other bytes are kept as they are.
    static QByteArray dotStuffed(const QByteArray &message);

    // The service extensions of the last EHLO reply in upper case, plus "AUTH=" and each mechanism.
    const QSet<QString> &extensions() const { return m_extensions; }
    bool isConnected() const { return m_stream != nullptr; }
    bool isEncrypted() const;

    void setLimits(const Limits &limits) { m_limits = limits; }

    // The name the client greets with: the machine's host name.
    static QString localHostName();

private:
    explicit SMTPClient(Configuration configuration);

    QCoro::Task<> hello();
    QCoro::Task<> authenticate();
    // Writes one command line (CR LF added) and reads its reply; `what` names it in time-out sentences.
    QCoro::Task<Reply> command(const QByteArray &line, const QString &what);
    QCoro::Task<Reply> readReply(const QString &what);
    void absorbExtensions(const Reply &reply);

    Configuration m_configuration;
    Limits m_limits;
    std::shared_ptr<TLSStream> m_stream;
    QSet<QString> m_extensions;
    AsyncLock m_turn;
};

} // namespace ostrel
