#include "imap/IMAPConnection.h"

#include "core/MailLog.h"
#include "imap/IMAPQuote.h"
#include "imap/TLSStream.h"

#include <QCoroTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringMatcher>
#include <atomic>
#include <chrono>

namespace ostrel {

namespace {

std::atomic<int> openedLinks { 0 };
std::atomic<int> closedLinks { 0 };

// The wire trace is switched on by the presence of the variable, read once per process.
bool tracing()
{
    static const bool on = qEnvironmentVariableIsSet("OSTREL_IMAP_TRACE");
    return on;
}

void log(const QString &area, const QString &message)
{
    MailLog::shared().write(area, message);
}

const QString localClose = QStringLiteral("* BYE ostrel-local-close");

bool isSecret(const QString &command)
{
    const QString first = command.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toUpper();
    return first == QLatin1String("LOGIN") || first == QLatin1String("AUTHENTICATE");
}

// What a command is called in a time-out sentence: never with credentials.
QString awaitedName(const QString &command)
{
    return isSecret(command) ? IMAPConnection::redacted(command) : command;
}

// The sentence of a NO or BAD: the text after the status word, or the whole reply when that is empty.
QString refusalText(const IMAPResponse &response)
{
    const QString message = response.message().value_or(QString());
    return message.isEmpty() ? response.text : message;
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::shared_ptr<IMAPConnection> IMAPConnection::create(const Configuration &configuration)
{
    return std::shared_ptr<IMAPConnection>(new IMAPConnection(configuration));
}

IMAPConnection::IMAPConnection(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

IMAPConnection::~IMAPConnection()
{
    close();
}

int IMAPConnection::openedCount()
{
    return openedLinks.load();
}

int IMAPConnection::closedCount()
{
    return closedLinks.load();
}

bool IMAPConnection::isEncrypted() const
{
    return m_stream && m_stream->isEncrypted();
}

QString IMAPConnection::redacted(const QString &command)
{
    if (isSecret(command))
        return command.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toUpper() + QStringLiteral(" ****");
    return command.left(120);
}

QString IMAPConnection::nextTag()
{
    return QStringLiteral("m%1").arg(++m_tagCounter, 4, 10, QLatin1Char('0'));
}

QCoro::Task<quint64> IMAPConnection::acquire()
{
    // Waiters go first: a caller sending one command after another (a STATUS for each mailbox) would
    // otherwise take the lock again before any waiter woke, and hold back a command the user waits on.
    if (m_commandInFlight || m_commandsWaiting > 0) {
        const CountedWaiter waiting(m_commandsWaiting, m_commandInFlight, m_lockFreed);
        do
            co_await m_lockFreed.wait();
        while (m_commandInFlight);
    }
    m_commandInFlight = true;
    m_lockTicket = ++m_ticketCounter;
    co_return m_lockTicket;
}

void IMAPConnection::release(quint64 ticket)
{
    // close() may have freed the lock and handed it on already; only its holder releases it.
    if (ticket != m_lockTicket)
        return;
    m_commandInFlight = false;
    m_lockTicket = 0;
    m_lockFreed.notifyAll();
}

namespace {
struct CommandLock {
    IMAPConnection *connection;
    quint64 ticket;
    void (IMAPConnection::*release)(quint64);
    ~CommandLock() { (connection->*release)(ticket); }
};
} // namespace

QCoro::Task<> IMAPConnection::write(QByteArray bytes)
{
    if (!m_stream)
        throw IMAPError::notConnected();
    auto stream = m_stream;
    co_await stream->write(bytes);
}

QCoro::Task<> IMAPConnection::connect(double timeout)
{
    auto self = shared_from_this();
    if (m_stream)
        co_return;
    m_failure.reset();
    m_scanner = IMAPScanner(m_limits);
    m_inbox.clear();
    m_idleTag.reset();
    // The names belong to the link that announced them: another server behind the same address, or
    // the same one after an upgrade, may offer something else (STARTTLS above all), so every link
    // starts from its own greeting.
    m_capabilities.clear();
    const QString &host = m_configuration.host;
    if (m_configuration.security == Security::plaintext && !TLSStream::isLocalHost(host))
        throw IMAPError::unsupported(
            QStringLiteral("Refusing to send your password unencrypted to ") + host + QStringLiteral(". Use TLS."));
    if (m_configuration.port == 0)
        throw IMAPError::transport(QStringLiteral("0 is not a usable port number."));

    auto stream = TLSStream::create(host);
    m_stream = stream;
    try {
        co_await stream->connect(m_configuration.port, m_configuration.security, timeout);
    } catch (const IMAPError &e) {
        if (m_stream == stream)
            dropLink(e);
        throw;
    }
    if (m_stream != stream) // closed while the link was being made
        throw m_failure.value_or(IMAPError::notConnected());
    ++m_epoch;
    ++openedLinks;
    log(QStringLiteral("imap-conn"),
        QStringLiteral("opened %1 (%2 opened, %3 closed)").arg(host).arg(openedLinks.load()).arg(closedLinks.load()));
    receiveLoop(weak_from_this(), stream, m_epoch);

    const IMAPResponse greeting = co_await readReply(timeout, QStringLiteral("greeting"));
    if (greeting.status() == IMAPResponse::Status::bye) {
        const IMAPError error = IMAPError::refused(greeting.message().value_or(QString()));
        dropLink(error);
        throw error;
    }
    absorbCapabilities(greeting);
    if (m_capabilities.isEmpty()) {
        try {
            co_await send(QStringLiteral("CAPABILITY"), timeout);
        } catch (const IMAPError &e) {
            if (e.errorCase() != IMAPError::Case::refused) // the link is gone: nothing to go on with
                throw;
        }
    }
    if (m_configuration.security == Security::startTLS)
        co_await startTLS(timeout);
}

QCoro::Task<> IMAPConnection::startTLS(double timeout)
{
    const QString &host = m_configuration.host;
    if (!has(QStringLiteral("STARTTLS"))) {
        const IMAPError error = IMAPError::unsupported(host + QStringLiteral(" will not encrypt its mail connection. ")
            + QStringLiteral("Refusing to send your password in the clear."));
        dropLink(error);
        throw error;
    }
    try {
        co_await send(QStringLiteral("STARTTLS"), timeout);
    } catch (const IMAPError &e) {
        if (e.errorCase() != IMAPError::Case::refused)
            throw;
        const IMAPError error = IMAPError::refused(QStringLiteral("STARTTLS was refused: ") + e.payload());
        dropLink(error);
        throw error;
    }
    // Anything the server sent after its go-ahead would pass for data from inside the encrypted
    // session (a known STARTTLS injection): refuse rather than read it.
    if (!m_inbox.empty() || m_scanner.pendingBytes() > 0) {
        const IMAPError error
            = IMAPError::transport(host + QStringLiteral(" sent unencrypted data while starting TLS."));
        dropLink(error);
        throw error;
    }
    auto stream = m_stream;
    try {
        co_await stream->startTLS();
    } catch (const IMAPError &e) {
        if (m_stream == stream)
            dropLink(e);
        throw;
    }
    // Capabilities learnt before encryption may have been forged (RFC 3501, section 6.2.1).
    m_capabilities.clear();
    try {
        co_await send(QStringLiteral("CAPABILITY"), timeout);
    } catch (const IMAPError &e) {
        if (e.errorCase() != IMAPError::Case::refused)
            throw;
    }
}

QCoro::Task<> IMAPConnection::login(QString username, QString password)
{
    auto self = shared_from_this();
    if (!m_stream)
        throw IMAPError::notConnected();
    const QString &host = m_configuration.host;
    if (!m_stream->isEncrypted() && !TLSStream::isLocalHost(host))
        throw IMAPError::unsupported(
            QStringLiteral("Refusing to send your password unencrypted to ") + host + QStringLiteral(". Use TLS."));
    if (!IMAPQuote::needsLiteral(username) && !IMAPQuote::needsLiteral(password))
        co_await send(
            QStringLiteral("LOGIN ") + IMAPQuote::quoted(username) + QLatin1Char(' ') + IMAPQuote::quoted(password),
            60);
    else
        co_await sendWithLiteral(QStringLiteral("LOGIN ") + IMAPQuote::quoted(username) + QLatin1Char(' '),
            password.toUtf8(), QString(), 60);
    m_capabilities.clear();
    try {
        co_await send(QStringLiteral("CAPABILITY"), 60);
    } catch (const IMAPError &e) {
        if (e.errorCase() != IMAPError::Case::refused)
            throw;
    }
}

QCoro::Task<QList<IMAPResponse>> IMAPConnection::send(QString command, double timeout)
{
    QList<IMAPResponse> collected;
    co_await send(std::move(command), timeout, [&](IMAPResponse response) { collected.append(std::move(response)); });
    co_return collected;
}

QCoro::Task<> IMAPConnection::send(QString command, double timeout, std::function<void(IMAPResponse)> each)
{
    auto self = shared_from_this();
    CommandLock lock { this, co_await acquire(), &IMAPConnection::release };
    if (!m_stream)
        throw IMAPError::notConnected();
    if (m_failure)
        throw *m_failure;
    const QString tag = nextTag();
    co_await write((tag + QLatin1Char(' ') + command + QStringLiteral("\r\n")).toUtf8());
    if (tracing())
        log(QStringLiteral("imap-wire"), QStringLiteral("> ") + tag + QLatin1Char(' ') + redacted(command));
    const QString what = awaitedName(command);
    while (true) {
        IMAPResponse response = co_await readReply(timeout, what);
        if (tracing()) {
            QString line = QStringLiteral("< ") + response.text.left(140);
            if (!response.literals.isEmpty())
                line += QStringLiteral(" [+%1 literal]").arg(response.literals.size());
            log(QStringLiteral("imap-wire"), line);
        }
        absorbCapabilities(response);
        const auto responseTag = response.tag();
        if (responseTag == tag) {
            const auto status = response.status();
            if (status == IMAPResponse::Status::ok)
                co_return;
            if (status == IMAPResponse::Status::no || status == IMAPResponse::Status::bad)
                throw IMAPError::refused(refusalText(response));
            const IMAPError error = IMAPError::transport(QStringLiteral("Unexpected reply: ") + response.text);
            dropLink(error);
            throw error;
        }
        if (response.text == localClose)
            throw IMAPError::notConnected();
        if (response.isUntagged() && response.status() == IMAPResponse::Status::bye) {
            // The server closes the link after BYE (RFC 3501, section 7.1.5): mark it gone now, so
            // callers know to open a new one.
            const IMAPError error = IMAPError::refused(response.message().value_or(QString()));
            dropLink(error);
            throw error;
        }
        if (responseTag && !response.isContinuation()) {
            log(QStringLiteral("imap"), QStringLiteral("discarding a late reply to ") + *responseTag);
            continue;
        }
        each(std::move(response));
    }
}

QCoro::Task<QList<IMAPResponse>> IMAPConnection::sendWithLiteral(
    QString command, QByteArray literal, QString suffix, double timeout)
{
    auto self = shared_from_this();
    CommandLock lock { this, co_await acquire(), &IMAPConnection::release };
    if (!m_stream)
        throw IMAPError::notConnected();
    if (m_failure)
        throw *m_failure;
    const QString tag = nextTag();
    co_await write((tag + QLatin1Char(' ') + command + QStringLiteral("{%1}\r\n").arg(literal.size())).toUtf8());
    // News about the mailbox may come before the go-ahead; it belongs to the command's responses.
    QList<IMAPResponse> collected = co_await readUntilContinuation(timeout, QStringLiteral("literal"));
    QByteArray rest = literal;
    rest += suffix.toUtf8();
    rest += "\r\n";
    co_await write(rest);
    const QString what = awaitedName(command.trimmed());
    while (true) {
        IMAPResponse response = co_await readReply(timeout, what);
        if (response.tag() == tag) {
            if (response.status() == IMAPResponse::Status::ok)
                co_return collected;
            throw IMAPError::refused(refusalText(response));
        }
        collected.append(std::move(response));
    }
}

QCoro::Task<QList<IMAPResponse>> IMAPConnection::sendWithLiterals(
    QList<QByteArray> pieces, QList<QByteArray> literals, double timeout)
{
    auto self = shared_from_this();
    if (pieces.size() != literals.size() + 1)
        throw IMAPError::transport(QStringLiteral("A command was put together wrongly."));
    CommandLock lock { this, co_await acquire(), &IMAPConnection::release };
    if (!m_stream)
        throw IMAPError::notConnected();
    if (m_failure)
        throw *m_failure;
    const QString tag = nextTag();
    const QString what = QString::fromUtf8(pieces.first()).trimmed();
    QList<IMAPResponse> collected;
    QByteArray next = tag.toUtf8() + ' ';
    for (qsizetype i = 0; i < literals.size(); ++i) {
        next += pieces[i] + '{' + QByteArray::number(literals[i].size()) + "}\r\n";
        co_await write(next);
        if (tracing())
            log(QStringLiteral("imap-wire"), QStringLiteral("> ") + QString::fromUtf8(next.left(120)).trimmed());
        collected += co_await readUntilContinuation(timeout, what);
        next = literals[i];
    }
    co_await write(next + pieces.last() + "\r\n");
    while (true) {
        IMAPResponse response = co_await readReply(timeout, what);
        if (response.tag() == tag) {
            if (response.status() == IMAPResponse::Status::ok)
                co_return collected;
            throw IMAPError::refused(refusalText(response));
        }
        collected.append(std::move(response));
    }
}

QCoro::Task<> IMAPConnection::noop()
{
    co_await send(QStringLiteral("NOOP"), 20);
}

QCoro::Task<> IMAPConnection::logout()
{
    auto self = shared_from_this();
    try {
        co_await send(QStringLiteral("LOGOUT"), 5);
    } catch (const IMAPError &) {
    }
    close();
}

void IMAPConnection::close()
{
    if (m_stream) {
        ++closedLinks;
        log(QStringLiteral("imap-conn"),
            QStringLiteral("closed (%1 opened, %2 closed)").arg(openedLinks.load()).arg(closedLinks.load()));
        auto stream = std::move(m_stream);
        stream->close();
    }
    m_idleTag.reset();
    ++m_epoch;
    if (!m_failure)
        m_failure = IMAPError::notConnected();
    // Responses of the old link must never reach a reader of the next one.
    m_inbox.clear();
    m_arrived.notifyAll();
    m_commandInFlight = false;
    m_lockTicket = 0;
    m_lockFreed.notifyAll();
}

void IMAPConnection::dropLink(const IMAPError &error)
{
    m_failure = error;
    close();
}

QCoro::Task<IMAPResponse> IMAPConnection::nextResponse(double timeout, QString what)
{
    const quint64 generation = m_epoch;
    const qint64 timeoutMs = qint64(timeout * 1000.0);
    qint64 deadline = nowMs() + timeoutMs;
    while (true) {
        if (generation != m_epoch)
            throw m_failure.value_or(IMAPError::notConnected());
        if (!m_inbox.empty()) {
            IMAPResponse response = std::move(m_inbox.front());
            m_inbox.pop_front();
            co_return response;
        }
        if (m_failure)
            throw *m_failure;
        const qint64 left = deadline - nowMs();
        const bool woken = left > 0 && co_await m_arrived.wait(std::chrono::milliseconds(left));
        if (woken || generation != m_epoch || !m_inbox.empty() || m_failure)
            continue;
        // A response still arriving (a long literal on a slow link) is not silence: only a whole
        // time-out without a byte ends the wait. Checked at the deadline rather than on every piece,
        // so a fast link pays nothing for it.
        // (A timer may also fire a moment early: only a passed deadline counts.)
        deadline = std::max(deadline, m_lastReceivedMs + timeoutMs);
        if (nowMs() < deadline)
            continue;
        throw IMAPError::timedOut(what);
    }
}

QCoro::Task<QList<IMAPResponse>> IMAPConnection::readUntilContinuation(double timeout, QString what)
{
    QList<IMAPResponse> untagged;
    while (true) {
        IMAPResponse response = co_await readReply(timeout, what);
        if (response.isContinuation())
            co_return untagged;
        if (response.isUntagged() && response.status() != IMAPResponse::Status::bye) {
            untagged.append(std::move(response));
            continue;
        }
        throw IMAPError::refused(refusalText(response));
    }
}

QCoro::Task<IMAPResponse> IMAPConnection::readReply(double timeout, QString what)
{
    try {
        co_return co_await nextResponse(timeout, what);
    } catch (const IMAPError &e) {
        // A reply that comes after its reader gave up must never be taken for the next command's:
        // the link goes, and the caller opens a new one.
        if (e.errorCase() == IMAPError::Case::timedOut && m_stream) {
            log(QStringLiteral("imap-conn"), QStringLiteral("dropping the link: ") + e.message());
            dropLink(e);
        }
        throw;
    }
}

QCoro::Task<> IMAPConnection::receiveLoop(
    std::weak_ptr<IMAPConnection> weak, std::shared_ptr<TLSStream> stream, quint64 generation)
{
    // A long answer the socket has already buffered (a page of whole messages) would be read to its
    // end without the event loop turning: the window would freeze meanwhile. The loop lets it turn
    // once it has worked for a while.
    constexpr qint64 turnEveryMs = 8;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    while (true) {
        if (sinceTurn.elapsed() >= turnEveryMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            sinceTurn.restart();
            const auto self = weak.lock();
            if (!self || self->m_epoch != generation)
                co_return;
        }
        QByteArray bytes;
        std::optional<IMAPError> error;
        try {
            bytes = co_await stream->receive(65536);
        } catch (const IMAPError &e) {
            error = e;
        }
        auto self = weak.lock();
        if (!self || self->m_epoch != generation)
            co_return;
        if (error) {
            self->fail(*error, generation);
            co_return;
        }
        if (bytes.isEmpty()) {
            self->fail(IMAPError::transport(QStringLiteral("The server closed the connection.")), generation);
            co_return;
        }
        self->m_lastReceivedMs = nowMs();
        self->m_scanner.feed(bytes);
        try {
            while (auto response = self->m_scanner.next())
                self->deliver(std::move(*response));
        } catch (const IMAPError &e) {
            // Hostile or broken input: the link ends here with the scanner's sentence.
            self->fail(e, generation);
            stream->close();
            co_return;
        }
    }
}

void IMAPConnection::deliver(IMAPResponse response)
{
    m_inbox.push_back(std::move(response));
    m_arrived.notifyAll();
}

void IMAPConnection::fail(const IMAPError &error, quint64 generation)
{
    if (generation != m_epoch)
        return;
    m_failure = error;
    m_arrived.notifyAll();
}

void IMAPConnection::absorbCapabilities(const IMAPResponse &response)
{
    // Every response of a command is searched, a long FETCH reply included: a matcher skips ahead.
    static const QStringMatcher capability(u"CAPABILITY", Qt::CaseInsensitive);
    const qsizetype at = capability.indexIn(response.text);
    if (at < 0)
        return;
    QString piece = response.text.mid(at + 10);
    const qsizetype bracket = piece.indexOf(QLatin1Char(']'));
    if (bracket >= 0)
        piece.truncate(bracket);
    const qsizetype completed = piece.indexOf(QLatin1String(" Completed"), 0, Qt::CaseInsensitive);
    if (completed >= 0)
        piece.truncate(completed);
    for (QString word : piece.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        word.remove(QLatin1Char('['));
        word.remove(QLatin1Char(']'));
        if (!word.isEmpty())
            m_capabilities.insert(word.toUpper());
    }
}

QCoro::Task<> IMAPConnection::beginIdle(double timeout)
{
    auto self = shared_from_this();
    if (!m_stream)
        throw IMAPError::notConnected();
    if (m_idleTag)
        co_return;
    if (m_failure)
        throw *m_failure;
    const QString tag = nextTag();
    co_await write((tag + QStringLiteral(" IDLE\r\n")).toUtf8());
    // News that was already on its way is kept for the first wait for updates.
    QList<IMAPResponse> early = co_await readUntilContinuation(timeout, QStringLiteral("IDLE"));
    m_idleTag = tag;
    m_inbox.insert(m_inbox.begin(), std::make_move_iterator(early.begin()), std::make_move_iterator(early.end()));
}

QCoro::Task<std::optional<IMAPResponse>> IMAPConnection::nextIdleUpdate(double timeout)
{
    auto self = shared_from_this();
    if (!m_idleTag)
        throw IMAPError::notConnected();
    try {
        co_return co_await nextResponse(timeout, QStringLiteral("IDLE update"));
    } catch (const IMAPError &e) {
        if (e.errorCase() == IMAPError::Case::timedOut)
            co_return std::nullopt;
        throw;
    }
}

QCoro::Task<> IMAPConnection::endIdle(double timeout)
{
    auto self = shared_from_this();
    if (!m_stream || !m_idleTag)
        co_return;
    const QString tag = *m_idleTag;
    m_idleTag.reset();
    co_await write(QByteArrayLiteral("DONE\r\n"));
    std::deque<IMAPResponse> news;
    while (true) {
        IMAPResponse response = co_await readReply(timeout, QStringLiteral("DONE"));
        if (response.tag() == tag)
            break;
        if (response.text == localClose)
            throw IMAPError::notConnected();
        if (response.isUntagged() && response.status() == IMAPResponse::Status::bye)
            throw IMAPError::refused(response.message().value_or(QString()));
        // Changes announced while IDLE was ending stay for whoever reads next.
        news.push_back(std::move(response));
    }
    m_inbox.insert(m_inbox.begin(), std::make_move_iterator(news.begin()), std::make_move_iterator(news.end()));
}

} // namespace ostrel
