/*
 * Prepares text for IMAP commands and converts mailbox names to and from modified UTF-7. Encoding
 * gathers characters outside printable ASCII into a run and writes each run as one base64 section
 * between "&" and "-"; decoding walks those sections and tolerates malformed ones instead of
 * failing.
 */
#include "imap/IMAPQuote.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace ostrel::IMAPQuote {

// Escapes only backslash and quote; line breaks and non-ASCII pass through unchanged, and
// needsLiteral() is the test for those.
QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

bool needsLiteral(const QString &text)
{
    for (const QChar c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() > 127)
            return true;
    return false;
}

namespace {

void flush(QList<char16_t> &run, QString &out)
{
    // An empty run writes nothing, so callers can flush before every plain character.
    if (run.isEmpty())
        return;
    QByteArray bytes;
    bytes.reserve(run.size() * 2);
    for (char16_t unit : run) {
        // High byte first, as the encoding requires: U+00FC becomes 00 FC, in base64 "APw" without
        // padding, and is written "&APw-".
        bytes.append(char(unit >> 8));
        bytes.append(char(unit & 0xFF));
    }
    QByteArray encoded = bytes.toBase64(QByteArray::OmitTrailingEquals);
    // Modified UTF-7 uses a comma here because a slash often separates mailbox levels.
    encoded.replace('/', ',');
    out += QLatin1Char('&') + QString::fromLatin1(encoded) + QLatin1Char('-');
    run.clear();
}

} // namespace

QString encodeMailbox(const QString &name)
{
    QString out;
    QList<char16_t> run;
    // Every scalar outside the printable range goes into the run as its UTF-16 units, so walking
    // the units one by one encodes surrogate pairs exactly as walking scalars would.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'&') {
            // The pending run must go out before the plain character, or the order of the name
            // would change.
            flush(run, out);
            out += QStringLiteral("&-");
        } else if (u >= 0x20 && u <= 0x7E) {
            flush(run, out);
            out += c;
        } else {
            run.append(u);
        }
    }
    // Writes a run that reaches the end of the name.
    flush(run, out);
    return out;
}

QString decodeMailbox(const QString &name)
{
    if (!name.contains(QLatin1Char('&')))
        return name;
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        const qsizetype amp = name.indexOf(QLatin1Char('&'), i);
        if (amp < 0) {
            out += QStringView(name).mid(i);
            break;
        }
        out += QStringView(name).mid(i, amp - i);
        const qsizetype dash = name.indexOf(QLatin1Char('-'), amp + 1);
        // Without a closing dash the rest, ampersand included, is kept as it stands.
        if (dash < 0) {
            out += QStringView(name).mid(amp);
            break;
        }
        QString run = name.mid(amp + 1, dash - amp - 1);
        i = dash + 1;
        if (run.isEmpty()) {
            out += QLatin1Char('&');
            continue;
        }
        run.replace(QLatin1Char(','), QLatin1Char('/'));
        // Restores the padding the encoded form omits: "APw" becomes "APw=".
        while (run.size() % 4 != 0)
            run += QLatin1Char('=');
        const auto decoded = QByteArray::fromBase64Encoding(run.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // A section that is not valid base64 is dropped, and decoding goes on after its dash.
        if (!decoded)
            continue;
        const QByteArray &bytes = *decoded;
        QList<char16_t> units;
        // An odd last byte is half a unit and is ignored.
        for (qsizetype b = 0; b + 1 < bytes.size(); b += 2)
            units.append(char16_t((uchar(bytes[b]) << 8) | uchar(bytes[b + 1])));
        for (qsizetype u = 0; u < units.size(); ++u) {
            const QChar c(units[u]);
            if (c.isHighSurrogate() && u + 1 < units.size() && QChar(units[u + 1]).isLowSurrogate()) {
                out += c;
                out += QChar(units[++u]);
            } else if (c.isSurrogate()) {
                // A surrogate without its partner becomes U+FFFD, which keeps the result valid
                // UTF-16.
                out += QChar(QChar::ReplacementCharacter);
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace ostrel::IMAPQuote
