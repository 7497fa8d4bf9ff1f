// The structure half of the message reader: the part tree, body values and part lists.

#include "MIMEMessage.h"

#include "MIMEBody.h"
#include "core/PreviewText.h"

#include <QtCore/QSet>

#include <cstring>

namespace ostrel::MIMEMessage {

namespace {

using MIMEHeaders::Field;

struct Context {
    QMap<QString, EmailBodyValue> bodyValues;
    QList<EmailBodyPart> textBody;
    QList<EmailBodyPart> htmlBody;
    QList<EmailBodyPart> attachments;
};

// What a part's own header fields say about it.
struct PartHeader {
    QString type; // lower-cased; "text/plain" when missing
    QString boundary;
    std::optional<QString> charset;
    std::optional<QString> name;
    std::optional<QString> disposition;
    std::optional<QString> encoding;
    std::optional<QString> cid;

    bool isMultipart() const { return type.startsWith(u"multipart/") && !boundary.isEmpty(); }
};

std::optional<QString> decodedName(const QMap<QString, QString> &parameters, const QString &key)
{
    const auto it = parameters.constFind(key);
    if (it == parameters.cend())
        return std::nullopt;
    // Many senders write an encoded word where RFC 2231 wants a parameter continuation.
    return MIMEHeaders::decodeWords(*it);
}

PartHeader readHeader(const QList<Field> &fields)
{
    PartHeader header;
    // Structured values are split before their encoded words are decoded, so that a decoded ";" or
    // quote cannot cut a parameter short.
    const MIMEHeaders::Parameters contentType
        = MIMEHeaders::parameters(MIMEHeaders::rawValue(u"content-type", fields).value_or(QString()));
    const MIMEHeaders::Parameters disposition
        = MIMEHeaders::parameters(MIMEHeaders::rawValue(u"content-disposition", fields).value_or(QString()));
    header.type = contentType.value.toLower();
    if (header.type.isEmpty())
        header.type = QStringLiteral("text/plain");
    header.boundary = contentType.parameters.value(QStringLiteral("boundary"));
    if (contentType.parameters.contains(QStringLiteral("charset")))
        header.charset = contentType.parameters.value(QStringLiteral("charset"));
    header.name = decodedName(disposition.parameters, QStringLiteral("filename"));
    if (!header.name)
        header.name = decodedName(contentType.parameters, QStringLiteral("name"));
    if (!disposition.value.isEmpty())
        header.disposition = disposition.value.toLower();
    header.encoding = MIMEHeaders::value(u"content-transfer-encoding", fields);
    if (auto cid = MIMEHeaders::value(u"content-id", fields)) {
        qsizetype from = 0;
        qsizetype to = cid->size();
        auto strip = [](QChar c) { return c == u'<' || c == u'>' || c == u' '; };
        while (from < to && strip(cid->at(from)))
            ++from;
        while (to > from && strip(cid->at(to - 1)))
            --to;
        header.cid = cid->sliced(from, to - from);
    }
    return header;
}

bool isIdentityEncoding(const std::optional<QString> &encoding)
{
    if (!encoding)
        return true;
    const QString name = encoding->trimmed().toLower();
    return name != u"base64" && name != u"quoted-printable";
}

// Part texts inside a multipart read with CR LF line breaks whatever the message used.
void crlfLineBreaks(QString &text)
{
    qsizetype lone = 0;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) {
        if (i == 0 || text[i - 1] != u'\r')
            ++lone;
    }
    if (lone == 0)
        return;
    QString out;
    out.reserve(text.size() + lone);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            out += u'\r';
        out += text[i];
    }
    text = std::move(out);
}

// A delimiter line is the whole line: "--" boundary, optionally "--", optional white space.
// Returns 0 when the line is none, 1 for a delimiter, 2 for the closing one.
int delimiterKind(QByteArrayView line, QByteArrayView boundary)
{
    const qsizetype prefix = 2 + boundary.size();
    if (line.size() < prefix || line[0] != '-' || line[1] != '-'
        || std::memcmp(line.data() + 2, boundary.data(), size_t(boundary.size())) != 0)
        return 0;
    qsizetype rest = prefix;
    int kind = 1;
    if (line.size() >= rest + 2 && line[rest] == '-' && line[rest + 1] == '-') {
        kind = 2;
        rest += 2;
    }
    for (; rest < line.size(); ++rest) {
        if (line[rest] != ' ' && line[rest] != '\t')
            return 0;
    }
    return kind;
}

// The part texts between the delimiter lines; the line break before a delimiter belongs to it.
// Preamble and epilogue are dropped; without a closing delimiter the last part runs to the end.
QList<QByteArrayView> splitParts(QByteArrayView body, QByteArrayView boundary)
{
    QList<QByteArrayView> parts;
    const char *data = body.data();
    const qsizetype size = body.size();
    qsizetype partStart = -1;
    qsizetype lineStart = 0;
    while (lineStart <= size) {
        const char *hit = lineStart < size
            ? static_cast<const char *>(std::memchr(data + lineStart, '\n', size_t(size - lineStart)))
            : nullptr;
        const qsizetype lineEnd = hit ? hit - data : size;
        qsizetype contentEnd = lineEnd;
        if (contentEnd > lineStart && data[contentEnd - 1] == '\r')
            --contentEnd;
        const int kind = contentEnd - lineStart >= 2 && data[lineStart] == '-'
            ? delimiterKind(QByteArrayView(data + lineStart, contentEnd - lineStart), boundary)
            : 0;
        if (kind != 0) {
            if (partStart >= 0) {
                qsizetype partEnd = lineStart;
                if (partEnd > partStart && data[partEnd - 1] == '\n')
                    --partEnd;
                if (partEnd > partStart && data[partEnd - 1] == '\r')
                    --partEnd;
                parts.append(QByteArrayView(data + partStart, partEnd - partStart));
            }
            if (kind == 2)
                return parts;
            partStart = std::min(lineEnd + 1, size);
        }
        if (!hit)
            break;
        lineStart = lineEnd + 1;
    }
    if (partStart >= 0)
        parts.append(QByteArrayView(data + partStart, size - partStart));
    return parts;
}

// A part text as header fields and body: a text that begins with an empty line has no fields.
std::pair<QList<Field>, QByteArrayView> splitPart(QByteArrayView text)
{
    if (text.startsWith("\r\n"))
        return { {}, text.sliced(2) };
    if (text.startsWith('\n'))
        return { {}, text.sliced(1) };
    qsizetype headerEnd = 0;
    const qsizetype offset = MIMEHeaders::bodyOffset(text, &headerEnd);
    if (offset < 0)
        return { MIMEHeaders::parse(text), QByteArrayView() };
    return { MIMEHeaders::parse(text.first(headerEnd)), text.sliced(offset) };
}

// Whether a leaf part is kept as a text of the message (a body value), not as an attachment.
bool isBodyText(const PartHeader &header)
{
    return header.type.startsWith(u"text/") && header.disposition != u"attachment";
}

// Files a leaf part; `bytes` is the decoded body of a body text (isBodyText()).
void store(const EmailBodyPart &node, const PartHeader &header, const QByteArray &bytes, bool nested, Context &context)
{
    if (isBodyText(header)) {
        QString text = MIMEBody::string(bytes, header.charset);
        if (nested && isIdentityEncoding(header.encoding))
            crlfLineBreaks(text);
        context.bodyValues.insert(*node.partId, EmailBodyValue { std::move(text), std::nullopt, std::nullopt });
        if (header.type == u"text/html")
            context.htmlBody.append(node);
        else
            context.textBody.append(node);
    } else {
        context.attachments.append(node);
    }
}

// Of alternatives, the HTML one wins: when a direct child went to the HTML list, its siblings
// leave the text list (their body values stay).
void prefer(const QList<EmailBodyPart> &children, Context &context)
{
    QSet<QString> ids;
    for (const EmailBodyPart &child : children) {
        if (child.partId)
            ids.insert(*child.partId);
    }
    if (ids.isEmpty())
        return;
    const bool hasHtml = std::any_of(context.htmlBody.cbegin(), context.htmlBody.cend(),
        [&](const EmailBodyPart &p) { return p.partId && ids.contains(*p.partId); });
    if (!hasHtml)
        return;
    context.textBody.removeIf([&](const EmailBodyPart &p) { return p.partId && ids.contains(*p.partId); });
}

EmailBodyPart part(const QList<Field> &fields, QByteArrayView body, const QString &path, const QString &messageId,
    int depth, Context &context)
{
    PartHeader header = readHeader(fields);
    const bool expand = header.isMultipart() && depth < maxNesting;
    if (header.type.startsWith(u"multipart/") && header.boundary.isEmpty())
        header.type = QStringLiteral("text/plain");

    EmailBodyPart node;
    node.partId = path;
    if (!messageId.isEmpty())
        node.blobId = messageId + QChar(0x0002) + path;
    // The size of the content, as JMAP gives it: a file attached in base64 takes a third more as sent.
    // A body text is decoded once, for its size and its value.
    const QByteArray decoded = !expand && isBodyText(header) ? MIMEBody::decode(body, header.encoding) : QByteArray();
    node.size = expand       ? body.size()
        : isBodyText(header) ? decoded.size()
                             : MIMEBody::decodedSize(body, header.encoding);
    node.name = header.name;
    node.type = header.type;
    node.charset = header.charset;
    node.disposition = header.disposition;
    node.cid = header.cid;

    if (expand) {
        const QByteArray boundary = header.boundary.toUtf8();
        const QList<QByteArrayView> texts = splitParts(body, boundary);
        QList<EmailBodyPart> children;
        children.reserve(texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const auto [childFields, childBody] = splitPart(texts[i]);
            children.append(
                part(childFields, childBody, path + u'.' + QString::number(i + 1), messageId, depth + 1, context));
        }
        if (header.type == u"multipart/alternative")
            prefer(children, context);
        node.subParts = std::move(children);
        return node;
    }
    store(node, header, decoded, depth > 0, context);
    return node;
}

std::optional<QByteArray> walk(
    const QList<Field> &fields, QByteArrayView body, const QString &path, const QString &wanted, int depth)
{
    // Each step goes one level down and is bounded by maxNesting, like the parse.
    const PartHeader header = readHeader(fields);
    if (path == wanted)
        return MIMEBody::decode(body, header.encoding);
    if (!header.isMultipart() || depth >= maxNesting || !wanted.startsWith(path + u'.'))
        return std::nullopt;
    const QStringView rest = QStringView(wanted).sliced(path.size() + 1);
    bool ok = false;
    const qsizetype index = rest.left(rest.indexOf(u'.') < 0 ? rest.size() : rest.indexOf(u'.')).toLongLong(&ok);
    const QList<QByteArrayView> texts = splitParts(body, header.boundary.toUtf8());
    if (!ok || index < 1 || index > texts.size())
        return std::nullopt;
    const auto [childFields, childBody] = splitPart(texts[index - 1]);
    return walk(childFields, childBody, path + u'.' + QString::number(index), wanted, depth + 1);
}

std::optional<QList<EmailAddress>> addresses(QStringView name, const QList<Field> &fields)
{
    const std::optional<QString> raw = MIMEHeaders::rawValue(name, fields);
    if (!raw)
        return std::nullopt;
    QList<EmailAddress> list = parseAddressList(*raw);
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

// The fields of a message's top header block; `body` receives what follows its empty line (nothing
// without one).
QList<Field> topFields(QByteArrayView raw, QByteArrayView &body)
{
    qsizetype headerEnd = 0;
    const qsizetype offset = MIMEHeaders::bodyOffset(raw, &headerEnd);
    body = offset < 0 ? QByteArrayView() : raw.sliced(offset);
    return MIMEHeaders::parse(offset < 0 ? raw : raw.first(headerEnd));
}

// The envelope fields of a message's top header block.
Email envelope(const QList<Field> &fields, const QString &id)
{
    Email email(id);
    email.subject = MIMEHeaders::value(u"subject", fields);
    email.from = addresses(u"from", fields);
    email.sender = addresses(u"sender", fields);
    email.to = addresses(u"to", fields);
    email.cc = addresses(u"cc", fields);
    email.bcc = addresses(u"bcc", fields);
    email.replyTo = addresses(u"reply-to", fields);
    if (auto text = MIMEHeaders::value(u"date", fields))
        email.sentAt = date(*text);
    email.receivedAt = email.sentAt;
    email.messageId = identifiers(u"message-id", fields);
    email.inReplyTo = identifiers(u"in-reply-to", fields);
    email.references = identifiers(u"references", fields);
    email.listUnsubscribe = MIMEHeaders::value(u"list-unsubscribe", fields);
    email.listId = MIMEHeaders::value(u"list-id", fields);
    email.precedence = MIMEHeaders::value(u"precedence", fields);
    email.autoSubmitted = MIMEHeaders::value(u"auto-submitted", fields);
    return email;
}

} // namespace

Email parse(QByteArrayView raw, const QString &id)
{
    QByteArrayView body;
    const QList<Field> fields = topFields(raw, body);
    Email email = envelope(fields, id);
    email.size = raw.size();
    Context context;
    email.bodyStructure = part(fields, body, QStringLiteral("1"), id, 0, context);
    if (!context.bodyValues.isEmpty())
        email.bodyValues = std::move(context.bodyValues);
    email.textBody = std::move(context.textBody);
    email.htmlBody = std::move(context.htmlBody);
    email.hasAttachment = !context.attachments.isEmpty();
    if (!context.attachments.isEmpty())
        email.attachments = std::move(context.attachments);
    email.preview = PreviewText::make(email, PreviewText::defaultLimit);
    return email;
}

Email parseHeader(QByteArrayView header, const QString &id)
{
    QByteArrayView body;
    return envelope(topFields(header, body), id);
}

std::optional<QByteArray> decodedPart(const QString &path, QByteArrayView raw)
{
    QByteArrayView body;
    const QList<Field> fields = topFields(raw, body);
    return walk(fields, body, QStringLiteral("1"), path, 0);
}

} // namespace ostrel::MIMEMessage
