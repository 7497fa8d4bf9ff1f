#include "imap/SMTPClient.h"

#include "imap/TLSStream.h"

#include <QtCore/QSysInfo>

namespace ostrel {

namespace {

const QString mailServerClosed = QStringLiteral("The mail server closed the connection.");

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An address goes between angle brackets on a command line of its own: a line break, NUL or
// bracket in it could end that line early or smuggle a second command in.
bool isSafeAddress(const QString &address)
{
    for (const QChar c : address)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0) || c == QLatin1Char('<')
            || c == QLatin1Char('>'))
            return false;
    return true;
}

// The address as a sentence may show it: control characters become spaces.
QString shown(const QString &address)
{
    QString text = address;
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

} // namespace

std::shared_ptr<SMTPClient> SMTPClient::create(const Configuration &configuration)
{
    return std::shared_ptr<SMTPClient>(new SMTPClient(configuration));
}

SMTPClient::SMTPClient(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

SMTPClient::~SMTPClient() = default;

SMTPClient::Security SMTPClient::security(quint16 forPort)
{
    return forPort == 465 ? Security::tls : Security::startTLS;
}

bool SMTPClient::isEncrypted() const
{
    return m_stream && m_stream->isEncrypted();
}

QString SMTPClient::localHostName()
{
    // The name goes unchanged into EHLO; one that would break the command line (or none at all) is
    // replaced by the one every server accepts.
    const QString name = QSysInfo::machineHostName();
    for (const QChar c : name)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return QStringLiteral("localhost");
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QCoro::Task<> SMTPClient::connect()
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    const Configuration &c = m_configuration;
    // Steps in order: transport (TLS from the first byte included), greeting, hello, the STARTTLS
    // upgrade and a second hello over the encrypted link, then the credentials.
    m_extensions.clear();
    m_stream = TLSStream::create(c.host);
    co_await m_stream->connect(c.port, c.security, m_limits.timeout);

    const Reply greeting = co_await readReply(QStringLiteral("greeting"));
    if (greeting.code != 220)
        throw IMAPError::refused(QStringLiteral("The mail server refused the connection: ") + greeting.texts());
    co_await hello();

    if (c.security == Security::startTLS) {
        if (!m_extensions.contains(QStringLiteral("STARTTLS")))
            throw IMAPError::unsupported(c.host + QStringLiteral(" does not offer STARTTLS on port ")
                + QString::number(c.port) + QStringLiteral(". Try SSL/TLS on port 465."));
        const Reply reply = co_await command("STARTTLS", QStringLiteral("STARTTLS command"));
        if (reply.code != 220)
            throw IMAPError::refused(QStringLiteral("STARTTLS was refused: ") + reply.texts());
        // RFC 3207 §4.2: nothing learnt before the upgrade counts. The stream refuses to upgrade
        // while plain bytes sent after the go-ahead are unread, so none can pass for an encrypted
        // reply; the extensions are asked again over the encrypted link.
        co_await m_stream->startTLS();
        m_extensions.clear();
        co_await hello();
    }

    if (!c.username.isEmpty())
        co_await authenticate();
}

QCoro::Task<> SMTPClient::hello()
{
    const QByteArray name = localHostName().toUtf8();
    const Reply ehlo = co_await command("EHLO " + name, QStringLiteral("EHLO command"));
    if (ehlo.code == 250) {
        absorbExtensions(ehlo);
        co_return;
    }
    const Reply helo = co_await command("HELO " + name, QStringLiteral("HELO command"));
    if (helo.code != 250)
        throw IMAPError::refused(QStringLiteral("The server would not accept a greeting: ") + helo.texts());
}

void SMTPClient::absorbExtensions(const Reply &reply)
{
    // The first line is the server's own greeting text, not an extension.
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        const QString word = reply.lines[i].section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (!word.isEmpty())
            m_extensions.insert(word.toUpper());
    }
    // Mechanisms from the first AUTH line only, in both the standard "AUTH PLAIN LOGIN" form and the
    // older "AUTH=LOGIN PLAIN" form.
    for (const QString &line : reply.lines) {
        if (!line.toUpper().startsWith(QLatin1String("AUTH")))
            continue;
        const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < pieces.size(); ++i)
            m_extensions.insert(QStringLiteral("AUTH=") + pieces[i].toUpper());
        break;
    }
}

QCoro::Task<> SMTPClient::authenticate()
{
    const Configuration &c = m_configuration;
    if (!m_stream || (!m_stream->isEncrypted() && !TLSStream::isLocalHost(c.host)))
        throw IMAPError::unsupported(QStringLiteral("Refusing to send credentials over an unencrypted link."));
    const QString rejected = QStringLiteral("The mail server rejected your username or password: ");
    const QString what = QStringLiteral("AUTH command");
    if (m_extensions.contains(QStringLiteral("AUTH=PLAIN"))) {
        // RFC 4616 with an empty authorisation identity.
        QByteArray plain(1, '\0');
        plain += c.username.toUtf8();
        plain += '\0';
        plain += c.password.toUtf8();
        const Reply reply = co_await command("AUTH PLAIN " + plain.toBase64(), what);
        if (reply.code != 235)
            throw IMAPError::refused(rejected + reply.texts());
        co_return;
    }
    // LOGIN whatever the server announced: the challenges' texts are not looked at.
    Reply reply = co_await command("AUTH LOGIN", what);
    if (reply.code != 334)
        throw IMAPError::refused(rejected + reply.texts());
    reply = co_await command(c.username.toUtf8().toBase64(), what);
    if (reply.code != 334)
        throw IMAPError::refused(rejected + reply.texts());
    reply = co_await command(c.password.toUtf8().toBase64(), what);
    if (reply.code != 235)
        throw IMAPError::refused(rejected + reply.texts());
}

QCoro::Task<> SMTPClient::send(QByteArray message, QString from, QStringList to)
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    if (to.isEmpty())
        throw IMAPError::refused(QStringLiteral("There is nobody to send this message to."));
    for (const QString &address : QStringList(from) + to)
        if (!isSafeAddress(address))
            throw IMAPError::refused(QStringLiteral("The address ") + shown(address)
                + QStringLiteral(" contains a line break or an angle bracket and cannot be used."));

    const Reply sender = co_await command("MAIL FROM:<" + from.toUtf8() + '>', QStringLiteral("MAIL FROM command"));
    if (sender.code != 250)
        throw IMAPError::refused(QStringLiteral("The server would not accept the sender: ") + sender.texts());
    // The first refused recipient ends the send; nothing is reset on the server (the caller quits).
    for (const QString &recipient : to) {
        const Reply reply = co_await command("RCPT TO:<" + recipient.toUtf8() + '>', QStringLiteral("RCPT TO command"));
        if (reply.code != 250 && reply.code != 251)
            throw IMAPError::refused(recipient + QStringLiteral(" was refused: ") + reply.texts());
    }
    const Reply data = co_await command("DATA", QStringLiteral("DATA command"));
    if (data.code != 354)
        throw IMAPError::refused(QStringLiteral("The server would not take the message: ") + data.texts());
    co_await m_stream->write(dotStuffed(message));
    const Reply accepted = co_await readReply(QStringLiteral("end of the message"));
    if (accepted.code != 250)
        throw IMAPError::refused(QStringLiteral("The message was not accepted: ") + accepted.texts());
}

QCoro::Task<> SMTPClient::disconnect()
{
    auto self = shared_from_this();
    auto turn = co_await m_turn.lock();
    if (!m_stream)
        co_return;
    try {
        co_await command("QUIT", QStringLiteral("QUIT command"));
    } catch (const IMAPError &) {
        // The link may already be gone; the goodbye is a courtesy.
    }
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
}

QCoro::Task<SMTPClient::Reply> SMTPClient::command(const QByteArray &line, const QString &what)
{
    if (!m_stream)
        throw IMAPError::notConnected();
    co_await m_stream->write(line + "\r\n");
    co_return co_await readReply(what);
}

QCoro::Task<SMTPClient::Reply> SMTPClient::readReply(const QString &what)
{
    if (!m_stream)
        throw IMAPError::notConnected();
    const std::shared_ptr<TLSStream> stream = m_stream;
    Reply reply;
    qint64 size = 0;
    while (true) {
        const std::optional<QByteArray> line = co_await stream->readLine(what, m_limits.lineLength);
        if (!line)
            throw IMAPError::transport(mailServerClosed);
        size += line->size();
        if (size > m_limits.replySize) {
            stream->close();
            throw IMAPError::transport(m_configuration.host + QStringLiteral(" sent a reply longer than ")
                + QString::number(m_limits.replySize) + QStringLiteral(" bytes."));
        }
        const bool numbered = line->size() >= 3 && isDigit(line->at(0)) && isDigit(line->at(1)) && isDigit(line->at(2));
        // A bare code ("250") is a last line without text (RFC 5321 §4.2 makes the text optional).
        if (line->size() == 3 && numbered) {
            reply.code = line->left(3).toInt();
            reply.lines.append(QString());
            co_return reply;
        }
        if (line->size() < 4) {
            reply.lines.append(QString::fromUtf8(*line));
            continue;
        }
        if (numbered)
            reply.code = line->left(3).toInt();
        reply.lines.append(QString::fromUtf8(line->mid(4)));
        if (line->at(3) == ' ')
            co_return reply;
    }
}

QByteArray SMTPClient::dotStuffed(const QByteArray &message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 32 + 8);
    bool lineStart = true;
    const qsizetype n = message.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            // CR LF, a bare CR and a bare LF each end one line.
            if (c == '\r' && i + 1 < n && message[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    if (!lineStart || out.isEmpty())
        out += "\r\n";
    out += ".\r\n";
    return out;
}

} // namespace ostrel
