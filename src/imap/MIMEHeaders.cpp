/*
 * Turns raw header bytes into name and value pairs, then reads encoded words and parameter lists
 * out of those values. bodyOffset() finds the cut between header and body, parse() unfolds the
 * lines before it, and rawValue(), value() and values() look fields up in the resulting list.
 * Decoding comes late: parse() keeps values as written, value() and values() pass them through
 * decodeWords(), and parameters() works on text the caller supplies. The functions share no state
 * beyond their arguments.
 */
#include "MIMEHeaders.h"

#include "core/HexDigit.h"

#include "MIMEBody.h"
#include "MIMECharset.h"

#include <QtCore/QSet>

#include <cstring>

namespace ostrel::MIMEHeaders {

namespace {

// The result is a view into the caller's bytes, not a copy. Input that is all blanks gives an
// empty view, because the second loop stops at from.
QByteArrayView trimmedBytes(QByteArrayView bytes)
{
    qsizetype from = 0;
    qsizetype to = bytes.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (from < to && blank(bytes[from]))
        ++from;
    while (to > from && blank(bytes[to - 1]))
        --to;
    return bytes.sliced(from, to - from);
}

// Takes a QChar because encoded words are cut from already converted text; anything outside the
// alphabet, "=" and non-ASCII characters included, gives -1.
int base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return -1;
}

// Encoded-word base64 is strict: one character outside the alphabet (a space included) or more pads
// than the text needs means the word was not meant to be decoded.
std::optional<QByteArray> strictBase64(QStringView text)
{
    qsizetype data = text.size();
    while (data > 0 && text[data - 1] == u'=')
        --data;
    const qsizetype pads = text.size() - data;
    // A remainder of one character carries only 6 bits, too few for a byte. Pads may be missing
    // but not in excess: "TWE" and "TWE=" pass, "TWE==" has two pads where one fits and fails.
    if (data % 4 == 1 || pads > (4 - data % 4) % 4)
        return std::nullopt;
    QByteArray out;
    out.reserve(data / 4 * 3 + 2);
    quint32 accumulator = 0;
    int count = 0;
    for (qsizetype i = 0; i < data; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0)
            return std::nullopt;
        accumulator = (accumulator << 6) | quint32(value);
        if (++count == 4) {
            out.append(char(accumulator >> 16));
            out.append(char(accumulator >> 8));
            out.append(char(accumulator));
            accumulator = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits, of which the top 8 are the byte: "TQ" is 19 and 16, so
    // 19 * 64 + 16 = 1232, and 1232 >> 4 = 77, "M". Three hold 18 bits, giving two bytes and 2
    // spare bits.
    if (count == 2) {
        out.append(char(accumulator >> 4));
    } else if (count == 3) {
        out.append(char(accumulator >> 10));
        out.append(char(accumulator >> 2));
    }
    return out;
}

// True for empty text as well, so decodeWords() treats two words with nothing between them as
// adjacent.
bool isAllSpace(QStringView text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Encoded text may decode to line breaks and other control characters, which a header value cannot
// hold: a later writer (a reply's subject, a forwarded header block) would emit them as they stand
// and so start a header of the sender's choosing. Each becomes a space.
void replaceControls(QString &text, qsizetype from = 0)
{
    char16_t *p = reinterpret_cast<char16_t *>(text.data()) + from;
    char16_t *const end = reinterpret_cast<char16_t *>(text.data()) + text.size();
    for (; p < end; ++p) {
        // Covers the C0 controls, DEL and the C1 range. One unit replaces one unit, so the length
        // stays the same, and surrogates lie far above these ranges.
        if (*p < 0x20 || (*p >= 0x7F && *p <= 0x9F))
            *p = u' ';
    }
}

// Decoded words waiting to become text: consecutive words of one charset are read together.
struct PendingWords {
    QString charset;
    QList<QByteArray> chunks;

    void flush(QString &out)
    {
        if (chunks.isEmpty())
            return;
        // Remembers where the new text begins, so that replaceControls() leaves alone what was
        // already in out, such as undecoded text copied from the header.
        const qsizetype from = out.size();
        append(out);
        replaceControls(out, from);
        chunks.clear();
    }

private:
    void append(QString &out) const
    {
        if (chunks.size() == 1) {
            out += MIMEBody::string(chunks.first(), charset);
        } else {
            // A character may be cut between words: "é" in UTF-8 is C3 A9, and with C3 ending one
            // word and A9 starting the next, only the joined bytes can be read.
            const QByteArray joined = chunks.join();
            std::optional<QString> text = MIMECharset::decode(joined, charset);
            // The strict UTF-8 attempt is for unknown labels only; a known charset that rejects
            // the joined bytes goes on to the chunk by chunk reading below.
            if (!text && !MIMECharset::isKnown(charset))
                text = MIMECharset::decodeUtf8(joined);
            if (text) {
                out += *text;
            } else {
                for (const QByteArray &chunk : chunks)
                    out += MIMEBody::string(chunk, charset);
            }
        }
    }
};

// The decimal section number after a parameter name's last "*", or -1.
int sectionNumber(QStringView digits)
{
    // At most six digits keeps n at 999999 or less, so the multiplication below cannot overflow an
    // int.
    if (digits.isEmpty() || digits.size() > 6)
        return -1;
    int n = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

} // namespace

qsizetype bodyOffset(QByteArrayView message, qsizetype *headerEnd)
{
    const char *data = message.data();
    const qsizetype size = message.size();
    auto found = [&](qsizetype end, qsizetype body) {
        if (headerEnd)
            *headerEnd = end;
        return body;
    };
    // The loop below finds an empty line by the line break before it, so a message that opens with
    // an empty line needs these two cases. Its header block has length 0.
    if (size >= 2 && data[0] == '\r' && data[1] == '\n')
        return found(0, 2);
    if (size >= 1 && data[0] == '\n')
        return found(0, 1);
    qsizetype pos = 0;
    while (pos < size) {
        const char *hit = static_cast<const char *>(std::memchr(data + pos, '\n', size_t(size - pos)));
        if (!hit)
            return -1;
        const qsizetype i = hit - data;
        // The header length leaves out the last field's own line break. For "A: b\r\n\r\nHi" the
        // first "\n" is at 5, so the header ends at 4 and the body starts at 8.
        const qsizetype end = (i > 0 && data[i - 1] == '\r') ? i - 1 : i;
        if (i + 1 < size && data[i + 1] == '\n')
            return found(end, i + 2);
        if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n')
            return found(end, i + 3);
        pos = i + 1;
    }
    return -1;
}

Split split(QByteArrayView message)
{
    qsizetype headerEnd = 0;
    const qsizetype offset = bodyOffset(message, &headerEnd);
    if (offset < 0)
        return { parse(message), {} };
    // The body is copied and the fields own their text, so the result does not depend on the
    // message bytes staying alive.
    return { parse(message.first(headerEnd)), message.sliced(offset).toByteArray() };
}

QList<Field> parse(QByteArrayView headerBlock)
{
    QList<Field> fields;
    bool open = false;
    QByteArrayView name;
    QByteArray value;
    // Converts a field only once all its lines are gathered, so the choice between UTF-8 and ISO
    // 8859-1 is made for the whole value. Clearing open makes a second call harmless.
    auto close = [&] {
        if (!open)
            return;
        fields.append(Field { MIMECharset::headerText(name).trimmed(), MIMECharset::headerText(value).trimmed() });
        open = false;
    };
    const char *p = headerBlock.data();
    const char *end = p + headerBlock.size();
    while (p < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *next = lineEnd ? lineEnd + 1 : end;
        if (!lineEnd)
            lineEnd = end;
        else if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        const QByteArrayView line(p, lineEnd - p);
        p = next;
        // A fold becomes a single space whatever its indentation: "b" followed by "   c" gives "b
        // c". When no field is open, as after a line without a colon, the continuation is dropped.
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            if (open) {
                value.append(' ');
                value.append(trimmedBytes(line));
            }
            continue;
        }
        // Must run before name and value are overwritten, since it reads both. It also comes
        // before the colon test, so a line without a colon still ends the field above it.
        close();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        name = trimmedBytes(line.first(colon));
        value = trimmedBytes(line.sliced(colon + 1)).toByteArray();
        open = true;
    }
    close();
    return fields;
}

std::optional<QString> rawValue(QStringView name, const QList<Field> &fields)
{
    for (const Field &field : fields) {
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            return field.value;
    }
    return std::nullopt;
}

std::optional<QString> value(QStringView name, const QList<Field> &fields)
{
    // A field that is present but empty gives an empty string; only a missing field gives an
    // absent value.
    if (auto raw = rawValue(name, fields))
        return decodeWords(*raw);
    return std::nullopt;
}

QStringList values(QStringView name, const QList<Field> &fields)
{
    QStringList result;
    for (const Field &field : fields) {
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            result.append(decodeWords(field.value));
    }
    return result;
}

QString decodeWords(const QString &text)
{
    if (!text.contains(u"=?"))
        return text;
    QString out;
    out.reserve(text.size());
    PendingWords pending;
    bool afterWord = false;
    qsizetype pos = 0;
    // Each round handles the text before one "=?" and then the word itself. Both exits flush the
    // pending words first, so nothing decoded is left behind.
    while (true) {
        const qsizetype start = text.indexOf(u"=?", pos);
        if (start < 0) {
            pending.flush(out);
            out += QStringView(text).sliced(pos);
            break;
        }
        const QStringView gap = QStringView(text).sliced(pos, start - pos);
        // White space goes only when the word before it was decoded, and it comes back out if the
        // word after it turns out undecodable only as part of what is written here, so the
        // decision rests on the left side alone.
        const bool dropGap = afterWord && isAllSpace(gap);
        if (!dropGap) {
            pending.flush(out);
            out += gap;
        }
        const qsizetype charsetEnd = text.indexOf(u'?', start + 2);
        const qsizetype encodingEnd = charsetEnd < 0 ? -1 : text.indexOf(u'?', charsetEnd + 1);
        // The search starts after the "?" that ends the encoding, so in "=?utf-8?Q?=41?=" the "?="
        // formed by that mark and "=41" is not taken for the end of the word.
        const qsizetype textEnd = encodingEnd < 0 ? -1 : text.indexOf(u"?=", encodingEnd + 1);
        if (textEnd < 0) {
            pending.flush(out);
            out += QStringView(text).sliced(start);
            break;
        }
        const QStringView rawCharset = QStringView(text).sliced(start + 2, charsetEnd - start - 2);
        const QStringView encoding = QStringView(text).sliced(charsetEnd + 1, encodingEnd - charsetEnd - 1);
        const QStringView encoded = QStringView(text).sliced(encodingEnd + 1, textEnd - encodingEnd - 1);
        // An RFC 2231 language tag rides on the charset after an asterisk.
        QString charset = rawCharset.toString();
        // Takes the first non-empty piece, so "utf-8*en" gives "utf-8". If there is none, the
        // label stays as written.
        for (QStringView piece : rawCharset.split(u'*')) {
            if (!piece.isEmpty()) {
                charset = piece.toString();
                break;
            }
        }
        std::optional<QByteArray> bytes;
        if (encoding.compare(u"B", Qt::CaseInsensitive) == 0) {
            bytes = strictBase64(encoded);
        } else if (encoding.compare(u"Q", Qt::CaseInsensitive) == 0) {
            QString q = encoded.toString();
            // Underscores must become spaces before the decoding: a real underscore arrives as
            // "=5F" and would otherwise be turned into a space too.
            q.replace(u'_', u' ');
            bytes = MIMEBody::decodeQuotedPrintable(q.toUtf8());
        }
        if (bytes) {
            // The normalized label lets "UTF-8" and "utf-8" count as one charset, so their words
            // are joined.
            const QString key = MIMECharset::normalized(charset);
            if (!pending.chunks.isEmpty() && (!dropGap || pending.charset != key))
                pending.flush(out);
            pending.charset = key;
            pending.chunks.append(*bytes);
            afterWord = true;
        } else {
            pending.flush(out);
            out += QStringView(text).sliced(start, textEnd + 2 - start);
            // White space after a word left as written is part of the text, so the next gap must
            // be kept.
            afterWord = false;
        }
        pos = textEnd + 2;
    }
    return out;
}

QStringList splitOutsideQuotes(QStringView text, QChar separator)
{
    QStringList pieces;
    qsizetype pieceStart = 0;
    bool quoted = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (escaped) {
            escaped = false;
        } else if (c == u'\\' && quoted) {
            escaped = true;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            pieces.append(text.sliced(pieceStart, i - pieceStart).toString());
            pieceStart = i + 1;
        }
    }
    // The last piece is added even when empty, so empty text gives one empty piece. An unclosed
    // quote hides later separators, leaving the rest in this piece.
    pieces.append(text.sliced(pieceStart).toString());
    return pieces;
}

Parameters parameters(QStringView text)
{
    Parameters result;
    const QStringList pieces = splitOutsideQuotes(text, u';');
    if (pieces.isEmpty())
        return result;
    result.value = pieces.first().trimmed();
    QMap<QString, QMap<int, QString>> sections;
    QSet<QString> extended;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0)
            continue;
        QString name = piece.first(equals).trimmed().toLower();
        QString value = piece.sliced(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.sliced(1, value.size() - 2);
        // A trailing "*" marks a percent-encoded value. It is removed first so that the section
        // number comes last: "filename*0*" becomes "filename*0", then base "filename" and section
        // 0.
        const bool isExtended = name.endsWith(u'*');
        if (isExtended)
            name.chop(1);
        const qsizetype star = name.lastIndexOf(u'*');
        if (star >= 0) {
            const int section = sectionNumber(QStringView(name).sliced(star + 1));
            if (section >= 0) {
                const QString base = name.first(star);
                // The inner map is ordered by number, so sections join correctly even when they
                // arrive out of order; a repeated number keeps the later value.
                sections[base][section] = value;
                if (isExtended)
                    extended.insert(base);
                continue;
            }
        }
        if (isExtended)
            extended.insert(name);
        result.parameters[name] = value;
    }
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        QString joined;
        for (const QString &part : it.value())
            joined += part;
        // Joined sections replace a plain parameter of the same name.
        result.parameters[it.key()] = joined;
    }
    // Decoding waits until the sections are joined, because the charset stands only at the start
    // of the whole value.
    for (const QString &name : std::as_const(extended)) {
        auto it = result.parameters.find(name);
        if (it == result.parameters.end())
            continue;
        const QStringList fields = it.value().split(u'\'');
        if (fields.size() < 3)
            *it = percentDecoded(*it, QStringLiteral("utf-8"));
        else
            *it = percentDecoded(fields.mid(2).join(u'\''), fields.first());
        replaceControls(*it);
    }
    return result;
}

QString percentDecoded(QStringView text, const std::optional<QString> &charset)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the "%"; a cut-off or non-hex one stays in the
        // current run and is copied literally.
        if (text[i] != u'%' || i + 2 >= text.size())
            continue;
        const int high = hexDigitValue(text[i + 1].unicode());
        const int low = hexDigitValue(text[i + 2].unicode());
        if (high < 0 || low < 0)
            continue;
        bytes += text.sliced(runStart, i - runStart).toUtf8();
        bytes.append(char(high * 16 + low));
        // With the loop's own increment this passes the whole escape. In "a%20b" the "%" is at 1,
        // i becomes 3, and the next run starts at 4 with "b".
        i += 2;
        runStart = i + 1;
    }
    bytes += text.sliced(runStart).toUtf8();
    return MIMEBody::string(bytes, charset);
}

} // namespace ostrel::MIMEHeaders
