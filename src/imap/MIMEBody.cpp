#include "MIMEBody.h"

#include "core/HexDigit.h"

#include "MIMECharset.h"

#include <cstring>

namespace ostrel::MIMEBody {

namespace {

// Sextet of a base64 alphabet character; -1 for '=', -2 for everything else.
struct Base64Table {
    signed char values[256];
    constexpr Base64Table()
        : values()
    {
        for (int i = 0; i < 256; ++i)
            values[i] = -2;
        for (int i = 0; i < 26; ++i) {
            values['A' + i] = static_cast<signed char>(i);
            values['a' + i] = static_cast<signed char>(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            values['0' + i] = static_cast<signed char>(52 + i);
        values[int('+')] = 62;
        values[int('/')] = 63;
        values[int('=')] = -1;
    }
};
constexpr Base64Table base64Table;

} // namespace

QByteArray decode(QByteArrayView body, const std::optional<QString> &encoding)
{
    const QString name = encoding ? encoding->trimmed().toLower() : QString();
    if (name == u"base64") {
        if (auto bytes = decodeBase64(body))
            return *bytes;
        return body.toByteArray();
    }
    if (name == u"quoted-printable")
        return decodeQuotedPrintable(body);
    return body.toByteArray();
}

namespace {

// Reads base64 as decodeBase64 does: `quantum(accumulator, count)` for each group of 2 to 4 sextets
// that a pad or the end closes, `count - 1` bytes in the low bits of `accumulator`. Whether the text
// held any alphabet character and whether a lone leftover character was dropped come back.
struct Base64Reading {
    bool sawAlphabet = false;
    bool lostCharacter = false;
};

template <class Quantum> Base64Reading readBase64(QByteArrayView text, Quantum quantum)
{
    Base64Reading reading;
    quint32 accumulator = 0;
    int count = 0; // sextets in the current quantum
    const auto close = [&] {
        if (count == 1)
            reading.lostCharacter = true;
        else if (count > 1)
            quantum(accumulator << (6 * (4 - count)), count);
        accumulator = 0;
        count = 0;
    };
    for (char c : text) {
        const int value = base64Table.values[static_cast<unsigned char>(c)];
        if (value >= 0) {
            reading.sawAlphabet = true;
            accumulator = (accumulator << 6) | quint32(value);
            if (++count == 4)
                close();
        } else if (value == -1 && count > 0) {
            // A pad closes the quantum; bodies glued from separately encoded pieces carry pads
            // in the middle, and the next piece starts a fresh quantum.
            close();
        }
    }
    close();
    return reading;
}

} // namespace

qint64 decodedSize(QByteArrayView body, const std::optional<QString> &encoding)
{
    const QString name = encoding ? encoding->trimmed().toLower() : QString();
    if (name == u"quoted-printable")
        return decodeQuotedPrintable(body).size();
    if (name != u"base64")
        return body.size();
    qint64 size = 0;
    const Base64Reading reading = readBase64(body, [&](quint32, int count) { size += count - 1; });
    if (reading.sawAlphabet && reading.lostCharacter && size == 0)
        return body.size(); // nothing decodable: the body stands as it came
    return size;
}

std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    QByteArray out;
    out.resize(text.size() / 4 * 3 + 3);
    char *write = out.data();
    const Base64Reading reading = readBase64(text, [&](quint32 accumulator, int count) {
        *write++ = char(accumulator >> 16);
        if (count > 2)
            *write++ = char(accumulator >> 8);
        if (count > 3)
            *write++ = char(accumulator);
    });
    out.truncate(write - out.constData());
    if (reading.sawAlphabet && reading.lostCharacter && out.isEmpty())
        return std::nullopt;
    return out;
}

QByteArray decodeQuotedPrintable(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const bool lastLine = !lineEnd;
        if (!lineEnd)
            lineEnd = end;
        const char *contentEnd = lineEnd;
        if (!lastLine && contentEnd > p && contentEnd[-1] == '\r')
            --contentEnd;
        // RFC 2045 6.7 (3): transports may add white space after a soft break; it is not content.
        const char *probe = contentEnd;
        while (probe > p && (probe[-1] == ' ' || probe[-1] == '\t'))
            --probe;
        const bool softBreak = probe > p && probe[-1] == '=';
        if (softBreak)
            contentEnd = probe - 1;
        for (const char *c = p; c < contentEnd;) {
            if (*c == '=' && contentEnd - c >= 3) {
                const int high = hexDigitValue(uchar(c[1]));
                const int low = hexDigitValue(uchar(c[2]));
                if (high >= 0 && low >= 0) {
                    out.append(char(high * 16 + low));
                    c += 3;
                    continue;
                }
            }
            // Copy the run up to the next '=' in one go.
            const char *next = static_cast<const char *>(std::memchr(c + 1, '=', size_t(contentEnd - c - 1)));
            if (!next)
                next = contentEnd;
            out.append(c, next - c);
            c = next;
        }
        if (lastLine)
            break;
        p = lineEnd + 1;
        if (!softBreak)
            out.append("\r\n", 2);
    }
    return out;
}

QString string(QByteArrayView from, const std::optional<QString> &charset)
{
    if (auto text = MIMECharset::decode(from, charset ? QStringView(*charset) : QStringView(u"utf-8")))
        return *text;
    if (auto text = MIMECharset::decodeUtf8(from))
        return *text;
    return QString::fromLatin1(from);
}

} // namespace ostrel::MIMEBody
