#pragma once
// Reads and writes an account's server-side rules scripts over ManageSieve (RFC 5804) on one
// TLSStream: capabilities, STARTTLS when the settings ask for it, AUTHENTICATE with SASL PLAIN, then
// LISTSCRIPTS, GETSCRIPT, PUTSCRIPT, SETACTIVE and DELETESCRIPT. Every failure is an IMAPError whose
// sentence begins "The rules server" or quotes the server; the client writes nothing to the log.
//
// Owned through std::shared_ptr (create()): each operation keeps the client alive until it ends, so
// a caller may start disconnect() in the background and drop its reference. Operations run one at a
// time in the order they were called. Lives on one thread with an event loop.

#include "core/Connections.h"
#include "imap/AsyncLock.h"
#include "imap/IMAPError.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

namespace ostrel {

class TLSStream;

class ManageSieveClient : public std::enable_shared_from_this<ManageSieveClient> {
public:
    using Security = TLSSecurity;
    using Configuration = ServerConfiguration;

    // The answer to one command.
    struct Reply {
        QStringList lines; // lines before the status line, literal announcements left out
        QStringList literals; // every literal of the reply, UTF-8 decoded, in order
        QString status; // "OK", "NO" or "BYE"
        QString text; // the status line's human-readable text (a literal's when it came as one)
    };

    // One entry of the script list.
    struct Script {
        QString name;
        bool isActive = false;
        friend bool operator==(const Script &, const Script &) = default;
    };

    // What the client accepts from a server before it gives up on it; tests lower them.
    struct Limits {
        double timeout = 30; // seconds of silence in a connect, handshake, read or write
        qint64 lineLength = 64 * 1024; // bytes in one line
        qint64 literalSize = 8 * 1024 * 1024; // bytes in one literal
        qint64 replySize = 16 * 1024 * 1024; // bytes in one reply, lines and literals together
    };

    static std::shared_ptr<ManageSieveClient> create(const Configuration &configuration);
    ~ManageSieveClient();
    ManageSieveClient(const ManageSieveClient &) = delete;
    ManageSieveClient &operator=(const ManageSieveClient &) = delete;

    const Configuration &configuration() const { return m_configuration; }

    // Connects, reads the capabilities, upgrades with STARTTLS when configured (never falling back to
    // plain text) and authenticates, also with an empty user name. Credentials go only over an
    // encrypted link or in plain text to the local host. A failed connect leaves the client to be
    // dropped.
    QCoro::Task<> connect();
    // The scripts in the server's order. A name the server sends as a literal is not listed.
    QCoro::Task<QList<Script>> listScripts();
    // The script's text; empty when the server answers without a literal.
    QCoro::Task<QString> getScript(QString name);
    // Stores the script (UTF-8) under the name.
    QCoro::Task<> putScript(QString name, QString script);
    QCoro::Task<> setActive(QString name);
    QCoro::Task<> deleteScript(QString name);
    // LOGOUT, any failure ignored, then closes the stream. Never fails, also when never connected.
    QCoro::Task<> disconnect();

    // Whether the server announced the capability (any letter case).
    bool has(const QString &capability) const { return m_capabilities.contains(capability.toUpper()); }
    // The server's Sieve extensions as one text (the SIEVE capability); empty when not announced.
    QString sieveExtensions() const { return m_capabilities.value(QStringLiteral("SIEVE")); }
    // Upper-cased capability name to its value (empty when it has none).
    const QHash<QString, QString> &capabilities() const { return m_capabilities; }
    bool isConnected() const { return m_stream != nullptr; }
    bool isEncrypted() const;

    void setLimits(const Limits &limits) { m_limits = limits; }

    // The quoted strings of a line, in order, unescaped; one still open at the end is dropped.
    static QStringList quotedValues(const QString &line);
    // The size of the literal a line announces with a final "{n}" or "{n+}"; none otherwise.
    static std::optional<qint64> literalSize(const QString &line);
    // A name as a quoted string: backslashes doubled, then double quotes escaped.
    static QString quoted(const QString &name);

private:
    explicit ManageSieveClient(Configuration configuration);

    QCoro::Task<> authenticate();
    // One command line with an optional literal, written at once, and its reply.
    QCoro::Task<Reply> send(const QString &command, const std::optional<QByteArray> &literal = std::nullopt);
    QCoro::Task<Reply> readReply(const QString &what);
    QCoro::Task<QString> readLiteral(qint64 count, const QString &what, qint64 &replySize);
    void absorb(const Reply &reply);
    [[noreturn]] void giveUp(const QString &sentence);

    Configuration m_configuration;
    Limits m_limits;
    std::shared_ptr<TLSStream> m_stream;
    QHash<QString, QString> m_capabilities;
    AsyncLock m_turn;
};

} // namespace ostrel
