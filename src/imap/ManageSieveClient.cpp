#include "imap/ManageSieveClient.h"

#include "imap/TLSStream.h"

namespace ostrel {

namespace {

const QString rulesServerClosed = QStringLiteral("The rules server closed the connection.");

struct QuotedString {
    QString value;
    qsizetype end; // index just past the closing quote
};

QList<QuotedString> scanQuoted(const QString &line)
{
    QList<QuotedString> found;
    bool inside = false;
    QString current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!inside) {
            if (c == QLatin1Char('"')) {
                inside = true;
                current.clear();
            }
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            current += line[++i];
        } else if (c == QLatin1Char('\\')) {
            break; // an escape cut off by the end of the line: the string is still open
        } else if (c == QLatin1Char('"')) {
            found.append({ current, i + 1 });
            inside = false;
        } else {
            current += c;
        }
    }
    return found;
}

QString firstWord(const QString &line)
{
    return line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

// A name goes into a quoted string on a command line of its own (RFC 5804 §4: quoted strings carry
// no CR, LF or NUL); such a character could end that line early and start another command.
void checkName(const QString &name)
{
    for (const QChar c : name)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            throw IMAPError::refused(QStringLiteral("A rules script name cannot contain a line break."));
}

} // namespace

std::shared_ptr<ManageSieveClient> ManageSieveClient::create(const Configuration &configuration)
{
    return std::shared_ptr<ManageSieveClient>(new ManageSieveClient(configuration));
}

ManageSieveClient::ManageSieveClient(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

ManageSieveClient::~ManageSieveClient() = default;

bool ManageSieveClient::isEncrypted() const
{
    return m_stream && m_stream->isEncrypted();
}

QStringList ManageSieveClient::quotedValues(const QString &line)
{
    QStringList values;
    for (const QuotedString &q : scanQuoted(line))
        values.append(q.value);
    return values;
}

std::optional<qint64> ManageSieveClient::literalSize(const QString &line)
{
    if (!line.endsWith(QLatin1Char('}')))
        return std::nullopt;
    const qsizetype open = line.lastIndexOf(QLatin1Char('{'));
    if (open < 0)
        return std::nullopt;
    QString digits = line.mid(open + 1, line.size() - open - 2);
    if (digits.endsWith(QLatin1Char('+')))
        digits.chop(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return size;
}

QString ManageSieveClient::quoted(const QString &name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QCoro::Task<> ManageSieveClient::connect()
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    const Configuration &c = m_configuration;
    // Steps in order: transport (TLS from the first byte included), greeting with capabilities, the
    // STARTTLS upgrade with the capabilities sent again, then authentication.
    m_capabilities.clear();
    m_stream = TLSStream::create(c.host);
    co_await m_stream->connect(c.port, c.security, m_limits.timeout);

    const Reply greeting = co_await readReply(QStringLiteral("greeting"));
    absorb(greeting);
    if (greeting.status != QLatin1String("OK"))
        throw IMAPError::refused(QStringLiteral("The rules server refused the connection: ") + greeting.text);

    if (c.security == Security::startTLS) {
        if (!m_capabilities.contains(QStringLiteral("STARTTLS")))
            throw IMAPError::unsupported(c.host + QStringLiteral(" will not encrypt its rules connection. ")
                + QStringLiteral("Refusing to send your password in the clear."));
        const Reply reply = co_await send(QStringLiteral("STARTTLS"));
        if (reply.status != QLatin1String("OK"))
            throw IMAPError::refused(QStringLiteral("STARTTLS was refused: ") + reply.text);
        // RFC 5804 §2.2: capabilities from before the upgrade are forgotten and sent again. The stream
        // refuses to upgrade while plain bytes after the go-ahead are unread, so none can pass for
        // an encrypted reply.
        co_await m_stream->startTLS();
        m_capabilities.clear();
        absorb(co_await readReply(QStringLiteral("capabilities")));
    }

    co_await authenticate();
}

void ManageSieveClient::absorb(const Reply &reply)
{
    for (const QString &line : reply.lines) {
        const QStringList values = quotedValues(line);
        if (!values.isEmpty())
            m_capabilities.insert(values[0].toUpper(), values.size() > 1 ? values[1] : QString());
    }
}

QCoro::Task<> ManageSieveClient::authenticate()
{
    const Configuration &c = m_configuration;
    if (!m_stream || (!m_stream->isEncrypted() && !TLSStream::isLocalHost(c.host)))
        throw IMAPError::unsupported(QStringLiteral("Refusing to send credentials over an unencrypted link."));
    // SASL PLAIN (RFC 4616, empty authorisation identity) with the initial response in the command.
    QByteArray plain(1, '\0');
    plain += c.username.toUtf8();
    plain += '\0';
    plain += c.password.toUtf8();
    const Reply reply = co_await send(
        QStringLiteral("AUTHENTICATE \"PLAIN\" \"") + QString::fromLatin1(plain.toBase64()) + QLatin1Char('"'));
    if (reply.status != QLatin1String("OK"))
        throw IMAPError::refused(QStringLiteral("The rules server rejected your username or password: ") + reply.text);
}

QCoro::Task<QList<ManageSieveClient::Script>> ManageSieveClient::listScripts()
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    const Reply reply = co_await send(QStringLiteral("LISTSCRIPTS"));
    if (reply.status != QLatin1String("OK"))
        throw IMAPError::refused(reply.text);
    QList<Script> scripts;
    for (const QString &line : reply.lines) {
        const QList<QuotedString> found = scanQuoted(line);
        if (found.isEmpty())
            continue;
        const bool active = line.mid(found[0].end).toUpper().contains(QLatin1String("ACTIVE"));
        scripts.append({ found[0].value, active });
    }
    co_return scripts;
}

QCoro::Task<QString> ManageSieveClient::getScript(QString name)
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    checkName(name);
    const Reply reply = co_await send(QStringLiteral("GETSCRIPT ") + quoted(name));
    if (reply.status != QLatin1String("OK"))
        throw IMAPError::refused(reply.text);
    co_return reply.literals.isEmpty() ? QString() : reply.literals.first();
}

QCoro::Task<> ManageSieveClient::putScript(QString name, QString script)
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    checkName(name);
    const QByteArray bytes = script.toUtf8();
    // A non-synchronising literal ("+"): the script follows its command line in the same write.
    const Reply reply = co_await send(
        QStringLiteral("PUTSCRIPT ") + quoted(name) + QStringLiteral(" {%1+}").arg(bytes.size()), bytes);
    if (reply.status != QLatin1String("OK"))
        throw IMAPError::refused(QStringLiteral("The server would not accept the rules: ") + reply.text);
}

QCoro::Task<> ManageSieveClient::setActive(QString name)
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    checkName(name);
    const Reply reply = co_await send(QStringLiteral("SETACTIVE ") + quoted(name));
    if (reply.status != QLatin1String("OK"))
        throw IMAPError::refused(reply.text);
}

QCoro::Task<> ManageSieveClient::deleteScript(QString name)
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    checkName(name);
    const Reply reply = co_await send(QStringLiteral("DELETESCRIPT ") + quoted(name));
    // A refusal (for example of the active script, RFC 5804 §2.10) is no success.
    if (reply.status != QLatin1String("OK"))
        throw IMAPError::refused(reply.text);
}

QCoro::Task<> ManageSieveClient::disconnect()
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    if (!m_stream)
        co_return;
    try {
        co_await send(QStringLiteral("LOGOUT"));
    } catch (const IMAPError &) {
        // The link may already be gone; the goodbye is a courtesy.
    }
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
}

QCoro::Task<ManageSieveClient::Reply> ManageSieveClient::send(
    const QString &command, const std::optional<QByteArray> &literal)
{
    if (!m_stream)
        throw IMAPError::notConnected();
    QByteArray bytes = command.toUtf8() + "\r\n";
    if (literal) {
        bytes += *literal;
        bytes += "\r\n";
    }
    co_await m_stream->write(bytes);
    co_return co_await readReply(firstWord(command) + QStringLiteral(" command"));
}

void ManageSieveClient::giveUp(const QString &sentence)
{
    // What is left of a reply the client will not read must never be taken for the next one.
    if (m_stream)
        m_stream->close();
    throw IMAPError::transport(sentence);
}

QCoro::Task<ManageSieveClient::Reply> ManageSieveClient::readReply(const QString &what)
{
    if (!m_stream)
        throw IMAPError::notConnected();
    const std::shared_ptr<TLSStream> stream = m_stream;
    const QString &host = m_configuration.host;
    Reply reply;
    qint64 size = 0;
    bool afterLiteral = false;
    while (true) {
        const std::optional<QByteArray> bytes = co_await stream->readLine(what, m_limits.lineLength);
        if (!bytes)
            throw IMAPError::transport(rulesServerClosed);
        // The line end that follows a literal belongs to it; anything else there continues the line.
        if (std::exchange(afterLiteral, false) && bytes->isEmpty())
            continue;
        size += bytes->size();
        if (size > m_limits.replySize)
            giveUp(host + QStringLiteral(" sent a reply longer than ") + QString::number(m_limits.replySize)
                + QStringLiteral(" bytes."));
        const QString line = QString::fromUtf8(*bytes);
        const QString word = firstWord(line).toUpper();
        const std::optional<qint64> literal = literalSize(line);
        if (word == QLatin1String("OK") || word == QLatin1String("NO") || word == QLatin1String("BYE")) {
            reply.status = word;
            if (literal) {
                // The text itself may come as a literal (Dovecot sends a script's errors as "NO {n}").
                reply.text = (co_await readLiteral(*literal, what, size)).trimmed();
                // The status line's own end follows; a link that ends or stalls there still gave its
                // answer, and the next read fails on its own if the link is broken.
                try {
                    co_await stream->readLine(what, m_limits.lineLength);
                } catch (const IMAPError &) {
                }
            } else {
                const QStringList values = quotedValues(line);
                reply.text = values.isEmpty() ? line.trimmed().mid(firstWord(line).size()).trimmed() : values.first();
            }
            co_return reply;
        }
        if (literal) {
            reply.literals.append(co_await readLiteral(*literal, what, size));
            afterLiteral = true;
            continue;
        }
        reply.lines.append(line);
    }
}

QCoro::Task<QString> ManageSieveClient::readLiteral(qint64 count, const QString &what, qint64 &replySize)
{
    const QString &host = m_configuration.host;
    if (count > m_limits.literalSize)
        giveUp(host + QStringLiteral(" announced ") + QString::number(count)
            + QStringLiteral(" bytes of data, more than the rules client takes (")
            + QString::number(m_limits.literalSize) + QStringLiteral(")."));
    replySize += count;
    if (replySize > m_limits.replySize)
        giveUp(host + QStringLiteral(" sent a reply longer than ") + QString::number(m_limits.replySize)
            + QStringLiteral(" bytes."));
    const std::shared_ptr<TLSStream> stream = m_stream;
    const std::optional<QByteArray> bytes = co_await stream->readExactly(count, what);
    if (!bytes)
        throw IMAPError::transport(rulesServerClosed);
    co_return QString::fromUtf8(*bytes);
}

} // namespace ostrel
