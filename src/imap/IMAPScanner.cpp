#include "imap/IMAPScanner.h"

#include "imap/IMAPError.h"

#include <QtCore/QStringDecoder>
#include <cstring>

namespace ostrel {

namespace {

bool isAscii(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        if (uchar(data[i]) >= 0x80)
            return false;
    return true;
}

// A line that is not ASCII is UTF-8 when it is valid UTF-8, else ISO Latin-1 (one character per byte).
QString decodeLine(const char *data, qsizetype size)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(data, size));
    if (utf8.hasError())
        return QString::fromLatin1(data, size);
    return text;
}

// The digits of the "{n}" or "{n+}" a line ends in, or none when the line announces no literal.
std::optional<QByteArrayView> announcedLiteral(const char *line, qsizetype size)
{
    if (size < 3 || line[size - 1] != '}')
        return std::nullopt;
    qsizetype open = size - 2;
    while (open >= 0 && line[open] != '{')
        --open;
    if (open < 0)
        return std::nullopt;
    qsizetype end = size - 1;
    if (end - 1 > open && line[end - 1] == '+')
        --end;
    if (end == open + 1)
        return std::nullopt;
    for (qsizetype i = open + 1; i < end; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return std::nullopt;
    }
    return QByteArrayView(line + open + 1, end - open - 1);
}

} // namespace

void IMAPScanner::feed(QByteArrayView bytes)
{
    // Handed-out bytes go before new ones come in, so the buffer keeps its size and is reused rather
    // than growing and being reallocated; what moves is at most the one response still incomplete.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_position -= m_start;
        m_searchFrom -= m_start;
        if (m_literalEnd >= 0)
            m_literalEnd -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

std::optional<IMAPResponse> IMAPScanner::next()
{
    while (true) {
        if (m_literalEnd >= 0) {
            if (m_buffer.size() < m_literalEnd)
                return std::nullopt;
            m_literals.append(m_buffer.mid(m_position, m_literalEnd - m_position));
            m_position = m_searchFrom = m_literalEnd;
            m_literalEnd = -1;
            continue;
        }
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        qsizetype lf = -1;
        for (qsizetype from = std::max(m_searchFrom, m_position); from < size;) {
            const void *hit = std::memchr(data + from, '\n', size_t(size - from));
            if (!hit)
                break;
            const qsizetype at = static_cast<const char *>(hit) - data;
            if (at > m_position && data[at - 1] == '\r') {
                lf = at;
                break;
            }
            from = at + 1; // a bare LF belongs to the line
        }
        if (lf < 0) {
            m_searchFrom = size;
            if (m_textBytes + (size - m_position) > m_limits.maxTextBytes)
                throw IMAPError::transport(
                    QStringLiteral("The server sent a response longer than %1 bytes.").arg(m_limits.maxTextBytes));
            return std::nullopt;
        }
        const qsizetype lineSize = lf - 1 - m_position;
        m_textBytes += lineSize;
        if (m_textBytes > m_limits.maxTextBytes)
            throw IMAPError::transport(
                QStringLiteral("The server sent a response longer than %1 bytes.").arg(m_limits.maxTextBytes));
        const char *line = data + m_position;
        // ASCII lines (nearly all) are gathered as bytes and become text once, when the response is
        // complete; only a line with other bytes is decoded on its own.
        if (isAscii(line, lineSize)) {
            m_ascii.append(line, lineSize);
        } else {
            m_text += QString::fromLatin1(m_ascii);
            m_ascii.resize(0);
            m_text += decodeLine(line, lineSize);
        }
        const std::optional<QByteArrayView> digits = announcedLiteral(line, lineSize);
        m_position = m_searchFrom = lf + 1;
        if (digits) {
            // A count too long to read is a literal all the same: taking it as text would read its
            // payload as the next lines.
            const std::optional<qint64> literal = literalByteCount(*digits);
            if (!literal || *literal > m_limits.maxLiteralBytes)
                throw literalTooLarge(QLatin1StringView(*digits), m_limits.maxLiteralBytes);
            m_literalEnd = m_position + qsizetype(*literal);
            continue;
        }
        if (m_text.isEmpty())
            m_text = QString::fromLatin1(m_ascii);
        else
            m_text += QString::fromLatin1(m_ascii);
        m_ascii.resize(0);
        IMAPResponse response(std::move(m_text), std::move(m_literals));
        m_text = QString();
        m_literals = QList<QByteArray>();
        m_textBytes = 0;
        m_start = m_position;
        compact();
        return response;
    }
}

void IMAPScanner::compact()
{
    if (m_start == m_buffer.size()) {
        m_buffer.resize(0); // keeps the allocation for the next bytes
        m_start = m_position = m_searchFrom = 0;
    }
}

} // namespace ostrel
