#pragma once
// Cuts the bytes an IMAP server sends into complete responses: lines ending in CR LF with the literals
// a line announces as {n}. It works on bytes, keeps literals as bytes, and remembers how far it got,
// so a response that arrives in many pieces is never scanned twice. Everything the server sends is
// untrusted: a line or a literal beyond the limits ends the link with a clear error.

#include "imap/IMAPResponse.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <optional>

namespace ostrel {

class IMAPScanner {
public:
    struct Limits {
        // The text of one response (its lines without literals), and the longest literal.
        qint64 maxTextBytes = 16 * 1024 * 1024;
        qint64 maxLiteralBytes = defaultMaxLiteralBytes;
    };

    IMAPScanner() = default;
    explicit IMAPScanner(Limits limits)
        : m_limits(limits)
    {
    }

    void feed(QByteArrayView bytes);
    void feed(const QByteArray &bytes) { feed(QByteArrayView(bytes)); }
    void feed(const char *bytes) { feed(QByteArrayView(bytes)); }
    void feed(const QString &text) { feed(QByteArrayView(text.toUtf8())); }

    // The next complete response, or none while the buffered bytes do not complete one. Throws
    // IMAPError::transport when the server exceeds a limit; the link is then unusable.
    std::optional<IMAPResponse> next();
    // Received bytes not yet handed out as responses.
    qint64 pendingBytes() const { return m_buffer.size() - m_start; }
    // Forgets everything buffered.
    void clear() { *this = IMAPScanner(m_limits); }

private:
    void compact();

    Limits m_limits;
    QByteArray m_buffer;
    qsizetype m_start = 0; // first byte of the response being cut
    qsizetype m_position = 0; // start of the line or literal being read
    qsizetype m_searchFrom = 0; // no line ends before this offset
    qsizetype m_literalEnd = -1; // end of the literal being read, or -1
    qint64 m_textBytes = 0;
    QByteArray m_ascii; // ASCII lines of the response not yet turned into text
    QString m_text;
    QList<QByteArray> m_literals;
};

} // namespace ostrel
