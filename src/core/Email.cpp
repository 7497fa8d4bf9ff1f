/*
 * Derives what lists and the reader show from a message record whose fields may be absent, falling
 * back from the preferred source to a weaker one. Body lookups take two steps: the first entry of
 * textBody or htmlBody gives a part id, and that id is the key into bodyValues. renderableHTML()
 * builds on both lookups. Attachments are sorted by whether the HTML handed in refers to their
 * content id, so callers should pass the same HTML to embeddedImages() and fileAttachments().
 */
#include "core/Email.h"

#include "core/ValueHash.h"

#include <array>

namespace ostrel {

const QStringList &Email::envelopeProperties()
{
    static const QStringList properties {
        QStringLiteral("id"),
        QStringLiteral("blobId"),
        QStringLiteral("threadId"),
        QStringLiteral("mailboxIds"),
        QStringLiteral("keywords"),
        QStringLiteral("size"),
        QStringLiteral("receivedAt"),
        QStringLiteral("sentAt"),
        QStringLiteral("from"),
        QStringLiteral("to"),
        QStringLiteral("cc"),
        QStringLiteral("bcc"),
        QStringLiteral("replyTo"),
        QStringLiteral("sender"),
        QStringLiteral("subject"),
        QStringLiteral("preview"),
        QStringLiteral("hasAttachment"),
        QStringLiteral("messageId"),
        QStringLiteral("inReplyTo"),
        QStringLiteral("references"),
        QStringLiteral("header:List-Unsubscribe:asText"),
        QStringLiteral("header:List-Id:asText"),
        QStringLiteral("header:Precedence:asText"),
        QStringLiteral("header:Auto-Submitted:asText"),
    };
    return properties;
}

const QStringList &Email::bodyProperties()
{
    static const QStringList properties = [] {
        const QStringList &envelope = envelopeProperties();
        // The first 20 names end at "references", so the five body names land between the plain
        // properties and the four "header:" ones. A plain name added to the envelope list shifts
        // that split, and both 20s here must move with it.
        QStringList list = envelope.mid(0, 20);
        list << QStringLiteral("bodyStructure") << QStringLiteral("bodyValues") << QStringLiteral("textBody")
             << QStringLiteral("htmlBody") << QStringLiteral("attachments");
        list << envelope.mid(20);
        return list;
    }();
    return properties;
}

bool Email::isBulk() const
{
    // A stored false also settles the question, whatever the headers say.
    if (bulkHint)
        return *bulkHint;
    if (listUnsubscribe && !listUnsubscribe->isEmpty())
        return true;
    if (listId && !listId->isEmpty())
        return true;
    if (precedence) {
        const QString value = precedence->toLower();
        // Matches anywhere in the lower-cased value, so "Bulk" and "bulk, list" both count.
        if (value.contains(QLatin1String("bulk")) || value.contains(QLatin1String("list"))
            || value.contains(QLatin1String("junk")))
            return true;
    }
    // Other automatic mail, such as a reply marked "auto-replied", doesn't count as bulk through
    // this header.
    return autoSubmitted && autoSubmitted->toLower().contains(QLatin1String("auto-generated"));
}

std::optional<EmailAddress> Email::primaryFrom() const
{
    // An empty From list is treated like an absent one, which also keeps first() from being called
    // on an empty list.
    if (from && !from->isEmpty())
        return from->first();
    if (sender && !sender->isEmpty())
        return sender->first();
    return std::nullopt;
}

QDateTime Email::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QDateTime Email::date() const
{
    if (receivedAt)
        return *receivedAt;
    if (sentAt)
        return *sentAt;
    // Gives undated messages a value that still compares, earlier than real mail; hasDate() tells
    // the two cases apart.
    return distantPast();
}

std::optional<QString> Email::plainTextBody() const
{
    if (!textBody || textBody->isEmpty() || !bodyValues)
        return std::nullopt;
    const std::optional<QString> &partId = textBody->first().partId;
    if (!partId)
        return std::nullopt;
    const auto it = bodyValues->constFind(*partId);
    // A part can be listed while its text is not in bodyValues; that gives none, whereas a text
    // that is present but empty is returned as it is.
    if (it == bodyValues->cend())
        return std::nullopt;
    return it->value;
}

QString Email::displaySubject() const
{
    const QString trimmed = subject ? subject->trimmed() : QString();
    return trimmed.isEmpty() ? QStringLiteral("(No Subject)") : trimmed;
}

std::optional<QString> Email::displayPreview() const
{
    if (refinedPreview && !refinedPreview->isEmpty())
        return refinedPreview;
    return preview;
}

bool Email::isBodyTruncated() const
{
    if (!bodyValues)
        return false;
    for (const EmailBodyValue &value : *bodyValues) {
        // An absent flag counts as not truncated.
        if (value.isTruncated.value_or(false))
            return true;
    }
    return false;
}

bool Email::body(const std::optional<QString> &html, const EmailBodyPart &shows)
{
    if (!html || !shows.cid || shows.cid->isEmpty())
        return false;
    for (int form = 0; form < ContentIdReference::formCount; ++form) {
        // Each form is searched from the start of the HTML, and one hit in any form is enough.
        if (ContentIdReference::find(*html, *shows.cid, form, 0, Qt::CaseSensitive).position >= 0)
            return true;
    }
    return false;
}

QList<EmailBodyPart> Email::embeddedImages(const std::optional<QString> &referencedIn) const
{
    QList<EmailBodyPart> images;
    if (!attachments)
        return images;
    for (const EmailBodyPart &part : *attachments) {
        // An absent disposition never equals "inline", and the comparison is case-sensitive.
        if (part.disposition == QLatin1String("inline") && part.type && part.type->startsWith(QLatin1String("image/"))
            && !body(referencedIn, part))
            images.append(part);
    }
    return images;
}

// Uses the same two tests as embeddedImages(), so for the same HTML an attachment is either shown
// in the body, an embedded image or a file here. An inline PDF that the body doesn't refer to is a
// file. Change the tests in both methods together, or a part could be listed twice or not at all.
QList<EmailBodyPart> Email::fileAttachments(const std::optional<QString> &referencedIn) const
{
    QList<EmailBodyPart> files;
    if (!attachments)
        return files;
    for (const EmailBodyPart &part : *attachments) {
        if (body(referencedIn, part))
            continue;
        if (part.disposition == QLatin1String("inline") && part.type && part.type->startsWith(QLatin1String("image/")))
            continue;
        files.append(part);
    }
    return files;
}

namespace {

// Whether the code point at `index` is a letter or a number in the Unicode sense (surrogate pairs whole).
bool letterOrNumberAt(const QString &text, qsizetype index)
{
    char32_t code = text[index].unicode();
    if (QChar::isHighSurrogate(code) && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        code = QChar::surrogateToUcs4(text[index], text[index + 1]);
    return QChar::isLetterOrNumber(code);
}

} // namespace

// Until their end tag, these elements take following markup as their own text, so anything placed
// after the body would vanish into one left open. Tags are only counted by name, not parsed:
// "<style>a" leaves one style open and gains "</style>".
QString Email::closingOpenMarkup(const QString &in)
{
    // One pass over the tags: a 200 KB body is read once, not twice for each element.
    static const std::array<QLatin1StringView, 4> names { QLatin1StringView("style"), QLatin1StringView("script"),
        QLatin1StringView("title"), QLatin1StringView("textarea") };
    // Opening minus closing tags for each entry of names, by the same index. A surplus of closing
    // tags makes the count negative, and then nothing is appended.
    std::array<qsizetype, 4> open {};
    const QStringView html(in);
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        const bool closing = at + 1 < html.size() && html[at + 1] == u'/';
        const QStringView rest = html.sliced(at + (closing ? 2 : 1));
        for (size_t i = 0; i < names.size(); ++i) {
            if (!rest.startsWith(names[i], Qt::CaseInsensitive))
                continue;
            // A closing tag counts whatever follows its name; an opening one only a name that ends there.
            const qsizetype after = at + 1 + names[i].size();
            // "<style>" and a "<style" that ends the text count as openings; "<styled>" and
            // "<title-x>" are other elements and don't.
            if (closing)
                --open[i];
            else if (after >= html.size() || (!letterOrNumberAt(in, after) && html[after] != u'-'))
                ++open[i];
        }
    }
    QString result = in;
    // End tags are appended in the order of names, not in the order the elements were opened.
    for (size_t i = 0; i < names.size(); ++i)
        for (qsizetype missing = open[i]; missing > 0; --missing)
            result += QLatin1String("</") + names[i] + QLatin1Char('>');
    return result;
}

std::optional<QString> Email::htmlBodyValue() const
{
    if (!htmlBody || htmlBody->isEmpty() || !bodyValues)
        return std::nullopt;
    // A server lists a plain-text part here when the message has no HTML alternative: its text is
    // text, whatever it holds.
    const EmailBodyPart &first = htmlBody->first();
    // An absent type becomes an empty string and is rejected like any other type; "Text/HTML"
    // passes.
    if (!first.partId || first.type.value_or(QString()).compare(QLatin1String("text/html"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const auto it = bodyValues->constFind(*first.partId);
    if (it == bodyValues->cend() || it->value.isEmpty())
        return std::nullopt;
    return it->value;
}

std::optional<QString> Email::renderableHTML() const
{
    // An empty HTML value yields none from htmlBodyValue(), so the plain text gets its turn.
    if (const std::optional<QString> html = htmlBodyValue())
        return closingOpenMarkup(*html);
    // Escaping keeps the text literal: "a < b" becomes "a &lt; b" and can't open a tag. An empty
    // text still gives an empty <pre>.
    if (const std::optional<QString> text = plainTextBody())
        return QLatin1String("<pre class=\"ostrel-plain\">") + text->toHtmlEscaped() + QLatin1String("</pre>");
    return std::nullopt;
}

size_t qHash(const Email &e, size_t seed)
{
    // The first hash seeds the second, so the result depends on both groups of fields. A field
    // hashed here must also take part in operator==, or equal messages could hash differently.
    const size_t head = hashFields(seed, e.id, e.blobId, e.threadId, e.mailboxIds, e.keywords, e.size, e.receivedAt,
        e.messageId, e.inReplyTo, e.references, e.sender, e.from, e.to, e.cc, e.bcc);
    return hashFields(head, e.replyTo, e.subject, e.sentAt, e.bodyStructure, e.bodyValues, e.textBody, e.htmlBody,
        e.attachments, e.hasAttachment, e.preview, e.refinedPreview, e.bulkHint, e.listUnsubscribe, e.listId,
        e.precedence, e.autoSubmitted);
}

} // namespace ostrel
