/*
 * Turns the text of a mailto: link into address lists, a subject and a body. parse() first cuts
 * the text at "?", "&" and "=" and only then decodes the pieces, so an encoded "&" or "=" stays
 * inside its value. Decoded address text goes through split(), and the QUrl overload feeds its
 * encoded text to the same path.
 */
#include "core/MailtoLink.h"

#include "core/HexDigit.h"
#include "core/StrictUtf8.h"

namespace ostrel {

namespace {

// %XX decoding of UTF-8 bytes; text that is not validly encoded (a stray "%", bytes that are not
// UTF-8) is kept as written.
QString percentDecoded(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'%') {
            bytes += QString(c).toUtf8();
            continue;
        }
        // Two characters must follow the "%". In "a%4" i is 1 and the size is 3, so the whole text
        // comes back undecoded.
        if (i + 2 >= text.size())
            return text;
        const int high = hexDigitValue(text.at(i + 1).unicode());
        const int low = hexDigitValue(text.at(i + 2).unicode());
        if (high < 0 || low < 0)
            return text;
        // "%C3" gives 12 * 16 + 3 = 195, which is half of a two-byte character. The bytes are
        // therefore collected first and decoded together at the end.
        bytes += char(high * 16 + low);
        i += 2;
    }
    return strictUtf8(bytes).value_or(text);
}

bool isSpaceNotNewline(QChar c)
{
    // QChar::isSpace() accepts line breaks too, so they are excluded here and trimming stops at
    // one.
    return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85)
        && c != QChar(0x2028) && c != QChar(0x2029);
}

QString trimmedOfSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceNotNewline(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceNotNewline(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QStringList MailtoLink::split(const QString &list)
{
    QStringList result;
    for (const QString &piece : list.split(u',', Qt::SkipEmptyParts)) {
        const QString address = trimmedOfSpaces(piece);
        if (!address.isEmpty())
            result.append(address);
    }
    return result;
}

std::optional<MailtoLink> MailtoLink::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Lower case serves the scheme test alone; the rest is cut from the text as written, after the
    // 7 characters of "mailto:".
    if (!trimmed.toLower().startsWith(QLatin1String("mailto:")))
        return std::nullopt;
    const QString rest = trimmed.mid(7);
    const qsizetype question = rest.indexOf(u'?');
    const QString addressPart = question < 0 ? rest : rest.left(question);
    const QString query = question < 0 ? QString() : rest.mid(question + 1);

    MailtoLink link;
    link.to = split(percentDecoded(addressPart));
    for (const QString &piece : query.split(u'&', Qt::SkipEmptyParts)) {
        // The first "=" ends the name, so "body=a=b" has the value "a=b".
        const qsizetype equals = piece.indexOf(u'=');
        const QString name = percentDecoded(equals < 0 ? piece : piece.left(equals)).toLower();
        const QString value = equals < 0 ? QString() : percentDecoded(piece.mid(equals + 1));
        // An empty value is skipped before it can claim a field: "subject=&subject=Hi" gives the
        // subject "Hi".
        if (value.isEmpty())
            continue;
        // Address fields add up, with "to" joining the addresses before the "?", whereas the first
        // non-empty subject or body wins.
        if (name == QLatin1String("to"))
            link.to += split(value);
        else if (name == QLatin1String("cc"))
            link.cc += split(value);
        else if (name == QLatin1String("bcc"))
            link.bcc += split(value);
        else if (name == QLatin1String("subject") && !link.subject)
            link.subject = value;
        else if (name == QLatin1String("body") && !link.body)
            link.body = value;
    }
    return link;
}

std::optional<MailtoLink> MailtoLink::parse(const QUrl &url)
{
    return parse(url.toString(QUrl::FullyEncoded));
}

bool MailtoLink::isEmpty() const
{
    // A bare "mailto:" parses to a link, not to none, and this is how to tell that it carries
    // nothing.
    return to.isEmpty() && cc.isEmpty() && bcc.isEmpty() && (!subject || subject->isEmpty())
        && (!body || body->isEmpty());
}

} // namespace ostrel
