#include "compose/MIMEComposer.h"

#include "compose/ComposeError.h"
#include "core/Uuid.h"

#include <QtCore/QLocale>
#include <QtCore/QUuid>

namespace ostrel {

namespace {

// RFC 5322 section 2.1.1: lines of at most 78 characters where the text allows it.
constexpr qsizetype lineLimit = 78;
// A plain word longer than this could not share a line with its field name; such text is encoded.
constexpr qsizetype longestPlainWord = 60;
// Bytes of text per encoded word: 48 base64 characters, a word of 60, within RFC 2047's 75.
constexpr qsizetype bytesPerWord = 36;

// A header field as words joined by single spaces; a line may be folded before any non-empty word
// (RFC 5322 section 2.2.3), which unfolding undoes exactly.
QString folded(const QString &name, const QStringList &words)
{
    QString field = name + QLatin1Char(':');
    qsizetype lineStart = 0;
    bool wordOnLine = false;
    for (const QString &word : words) {
        const qsizetype lineLength = field.size() - lineStart;
        if (wordOnLine && !word.isEmpty() && lineLength + 1 + word.size() > lineLimit) {
            field += QLatin1String("\r\n");
            lineStart = field.size();
        }
        field += QLatin1Char(' ');
        field += word;
        wordOnLine = wordOnLine || !word.isEmpty();
    }
    return field;
}

bool isPlain(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The text as RFC 2047 "B" words of whole characters (a surrogate pair is never cut).
QStringList encodedWords(const QString &text)
{
    QStringList words;
    QByteArray chunk;
    auto flush = [&] {
        words.append(QLatin1String("=?utf-8?B?") + QString::fromLatin1(chunk.toBase64()) + QLatin1String("?="));
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            length = 2;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        if (!chunk.isEmpty() && chunk.size() + bytes.size() > bytesPerWord)
            flush();
        chunk += bytes;
        i += length - 1;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        flush();
    return words;
}

// Whether plain text can stand in a header as it is: no word too long to fold, and nothing a reader
// would take for an encoded word.
bool fitsPlain(const QString &text)
{
    if (text.contains(QLatin1String("=?")))
        return false;
    for (const QStringView word : QStringView(text).split(QLatin1Char(' '))) {
        if (word.size() > longestPlainWord)
            return false;
    }
    return true;
}

// A subject or name made safe for a header: plain ASCII as it is (a name in a quoted string, with
// backslashes doubled before quotes are escaped), anything else as encoded words.
QStringList headerWords(const QString &text, bool quoteIfPlain)
{
    if (isPlain(text)) {
        if (!quoteIfPlain) {
            if (fitsPlain(text))
                return text.split(QLatin1Char(' '));
        } else {
            QString quoted = text;
            quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
            quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
            // A quoted string is never folded inside, so it must fit a line as a whole.
            if (quoted.size() <= longestPlainWord && !quoted.contains(QLatin1String("=?")))
                return { quoted };
        }
    }
    return encodedWords(text);
}

// One address in header form, as words; `last` is false when a comma follows.
QStringList addressWords(const EmailAddress &address, bool last)
{
    MIMEComposer::checkAddress(address.email);
    QStringList words;
    const QString name = address.name ? MIMEComposer::cleanedHeaderText(*address.name) : QString();
    if (!name.isEmpty()) {
        words = headerWords(name, true);
        words.append(QLatin1Char('<') + address.email + QLatin1Char('>'));
    } else {
        words.append(address.email);
    }
    if (!last)
        words.last() += QLatin1Char(',');
    return words;
}

QStringList addressListWords(const QList<EmailAddress> &addresses)
{
    QStringList words;
    for (qsizetype i = 0; i < addresses.size(); ++i)
        words += addressWords(addresses[i], i + 1 == addresses.size());
    return words;
}

// A message id of the answered message can stand between angle brackets only when it has no white
// space, control character or bracket of its own.
bool isSafeIdentifier(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    }
    return true;
}

QStringList safeIdentifiers(const std::optional<QStringList> &ids)
{
    QStringList safe;
    if (ids) {
        for (const QString &id : *ids) {
            if (isSafeIdentifier(id))
                safe.append(id);
        }
    }
    return safe;
}

// RFC 2045 token characters.
bool isTokenCharacter(QChar c)
{
    static const QLatin1StringView specials("()<>@,;:\\\"/[]?=");
    return c.unicode() > 0x20 && c.unicode() < 0x7f && !specials.contains(c);
}

// The media type as written: a type and a subtype of token characters, else a generic one.
QString mediaType(const QString &type)
{
    const qsizetype slash = type.indexOf(QLatin1Char('/'));
    bool valid = slash > 0 && slash + 1 < type.size();
    for (qsizetype i = 0; valid && i < type.size(); ++i)
        valid = i == slash || isTokenCharacter(type[i]);
    return valid ? type : QStringLiteral("application/octet-stream");
}

// RFC 2231 attribute characters, written as they are in an extended value.
bool isAttributeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || QByteArrayView("!#$&+-.^_`|~").contains(c);
}

// A file name parameter: a quoted string when the name is short plain text without quotes or
// backslashes; otherwise the RFC 2231 extended form in UTF-8, cut into numbered sections that fit
// a line. The last word has no ";" after it.
QStringList fileNameParameter(const QString &attribute, const QString &fileName)
{
    bool simple = isPlain(fileName) && !fileName.contains(QLatin1Char('"')) && !fileName.contains(QLatin1Char('\\'));
    if (simple) {
        const QString quoted = attribute + QLatin1String("=\"") + fileName + QLatin1Char('"');
        if (quoted.size() <= longestPlainWord)
            return { quoted };
    }
    QStringList pieces;
    QString piece = QStringLiteral("utf-8''");
    for (const char byte : fileName.toUtf8()) {
        const QString written = isAttributeCharacter(byte)
            ? QString(QLatin1Char(byte))
            : QLatin1Char('%') + QString::number(uchar(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        if (piece.size() + written.size() > longestPlainWord - attribute.size() - 6) {
            pieces.append(piece);
            piece.clear();
        }
        piece += written;
    }
    pieces.append(piece);
    if (pieces.size() == 1)
        return { attribute + QLatin1String("*=") + pieces.first() };
    QStringList words;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString word = attribute + QLatin1Char('*') + QString::number(i) + QLatin1String("*=") + pieces[i];
        if (i + 1 < pieces.size())
            word += QLatin1Char(';');
        words.append(word);
    }
    return words;
}

QStringList base64Lines(const QByteArray &bytes)
{
    return MIMEComposer::wrapped(QString::fromLatin1(bytes.toBase64()), 76);
}

QString newBoundary(QLatin1StringView prefix)
{
    return prefix + uuidText(QUuid::createUuid());
}

QString contentType(const QString &type, const QString &boundary)
{
    return folded(QStringLiteral("Content-Type"),
        { type + QLatin1Char(';'), QLatin1String("boundary=\"") + boundary + QLatin1Char('"') });
}

// The body without attachments, from its leading empty line to the closing boundary.
QStringList alternativeBody(const QString &html, const QString &plainText, const QString &boundary)
{
    QStringList lines { QString(), QLatin1String("--") + boundary };
    lines << QStringLiteral("Content-Type: text/plain; charset=\"utf-8\"")
          << QStringLiteral("Content-Transfer-Encoding: base64") << QString();
    lines << base64Lines(plainText.toUtf8()) << QString();
    lines << QLatin1String("--") + boundary;
    lines << QStringLiteral("Content-Type: text/html; charset=\"utf-8\"")
          << QStringLiteral("Content-Transfer-Encoding: base64") << QString();
    lines << base64Lines(html.toUtf8()) << QString();
    lines << QLatin1String("--") + boundary + QLatin1String("--");
    return lines;
}

// A complete multipart/alternative entity, its own Content-Type first.
QStringList alternative(const QString &html, const QString &plainText)
{
    const QString boundary = newBoundary(QLatin1String("ostrel-alt-"));
    return QStringList { contentType(QStringLiteral("multipart/alternative"), boundary) }
    + alternativeBody(html, plainText, boundary);
}

QStringList attachmentPart(const MIMEComposer::Attachment &attachment)
{
    const QString name = MIMEComposer::cleanedHeaderText(attachment.filename);
    QStringList lines;
    lines << folded(QStringLiteral("Content-Type"),
        QStringList { mediaType(attachment.type) + QLatin1Char(';') }
            + fileNameParameter(QStringLiteral("name"), name));
    lines << folded(QStringLiteral("Content-Disposition"),
        QStringList { QStringLiteral("attachment;") } + fileNameParameter(QStringLiteral("filename"), name));
    lines << QStringLiteral("Content-Transfer-Encoding: base64") << QString();
    lines << base64Lines(attachment.data);
    return lines;
}

} // namespace

QString MIMEComposer::cleanedHeaderText(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            clean += c;
    }
    return clean;
}

void MIMEComposer::checkAddress(const QString &address)
{
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>'))
            throw ComposeError::invalidAddress(address);
    }
}

QString MIMEComposer::rfc5322Date(const QDateTime &date, const QTimeZone &zone)
{
    const QDateTime local = date.toTimeZone(zone.isValid() ? zone : QTimeZone::utc());
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString zoneText = QLatin1Char(offset < 0 ? '-' : '+')
        + QString::number(minutes / 60).rightJustified(2, QLatin1Char('0'))
        + QString::number(minutes % 60).rightJustified(2, QLatin1Char('0'));
    return QLocale::c().toString(local, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) + zoneText;
}

QStringList MIMEComposer::wrapped(const QString &text, qsizetype at)
{
    if (text.isEmpty() || at <= 0)
        return { text };
    QStringList lines;
    lines.reserve(text.size() / at + 1);
    for (qsizetype i = 0; i < text.size(); i += at)
        lines.append(text.mid(i, at));
    return lines;
}

QByteArray MIMEComposer::build(const EmailAddress &from, const QList<EmailAddress> &to, const QList<EmailAddress> &cc,
    const QList<EmailAddress> &bcc, const QString &subject, const QString &html, const QString &plainText,
    const QList<Attachment> &attachments, const std::optional<Email> &inReplyTo, const QDateTime &date,
    const QString &messageId)
{
    // Every address is refused or accepted before anything is written, Bcc included: it goes out in
    // the SMTP envelope.
    for (const EmailAddress &address : bcc)
        checkAddress(address.email);

    QStringList header;
    header << folded(QStringLiteral("From"), addressWords(from, true));
    if (!to.isEmpty())
        header << folded(QStringLiteral("To"), addressListWords(to));
    if (!cc.isEmpty())
        header << folded(QStringLiteral("Cc"), addressListWords(cc));
    header << folded(QStringLiteral("Subject"), headerWords(cleanedHeaderText(subject), false));
    header << QLatin1String("Date: ") + rfc5322Date(date);
    QString ownId = messageId;
    ownId.removeIf([](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>');
    });
    header << QLatin1String("Message-ID: <") + ownId + QLatin1Char('>');
    if (inReplyTo) {
        const QStringList answered = safeIdentifiers(inReplyTo->messageId);
        if (!answered.isEmpty()) {
            const QString first = QLatin1Char('<') + answered.first() + QLatin1Char('>');
            header << QLatin1String("In-Reply-To: ") + first;
            QStringList references;
            for (const QString &id : safeIdentifiers(inReplyTo->references))
                references.append(QLatin1Char('<') + id + QLatin1Char('>'));
            references.append(first);
            header << folded(QStringLiteral("References"), references);
        }
    }
    header << QStringLiteral("MIME-Version: 1.0");

    QStringList body;
    if (attachments.isEmpty()) {
        const QString boundary = newBoundary(QLatin1String("ostrel-alt-"));
        header << contentType(QStringLiteral("multipart/alternative"), boundary);
        body = alternativeBody(html, plainText, boundary);
    } else {
        const QString boundary = newBoundary(QLatin1String("ostrel-mixed-"));
        header << contentType(QStringLiteral("multipart/mixed"), boundary);
        body << QString() << QStringLiteral("This is a message in MIME format.") << QString();
        body << QLatin1String("--") + boundary;
        body << alternative(html, plainText);
        for (const Attachment &attachment : attachments) {
            body << QString() << QLatin1String("--") + boundary;
            body << attachmentPart(attachment);
        }
        body << QString() << QLatin1String("--") + boundary + QLatin1String("--");
    }
    const QString crlf = QStringLiteral("\r\n");
    return (header.join(crlf) + crlf + body.join(crlf) + crlf).toUtf8();
}

} // namespace ostrel
