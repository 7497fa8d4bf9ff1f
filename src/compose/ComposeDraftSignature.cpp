// Signatures in the body, what the user wrote, and the missing-attachment reminder.

#include "compose/ComposeDraft.h"

#include "preferences/Signature.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace ostrel {

namespace {

// The empty lines an editor may leave before a signature, in the order they are tried.
const QLatin1StringView spacerForms[] = {
    QLatin1String("<div><br></div>"),
    QLatin1String("<div><br/></div>"),
    QLatin1String("<div><br /></div>"),
    QLatin1String("<p><br></p>"),
    QLatin1String("<p><br/></p>"),
    QLatin1String("<p><br /></p>"),
    QLatin1String("<div></div>"),
    QLatin1String("<p></p>"),
};

// Also one of the spacerForms, so startOfSpacer finds the line that insertSignature adds and
// replaceSignature can take it out again.
const QLatin1StringView emptyLine("<div><br></div>");

} // namespace

void ComposeDraft::insertSignature(const std::optional<Signature> &signature, bool aboveQuote)
{
    if (!signature || signature->isEmpty())
        return;
    const QString block = emptyLine + signature->html;
    if (aboveQuote && quoteMarker) {
        const QString marker = escaped(*quoteMarker);
        // Searching with the opening div puts the signature before the quote's first line, not
        // inside it.
        const QString markerLine = QLatin1String("<div>") + marker;
        qsizetype at = bodyHTML.indexOf(markerLine);
        if (at >= 0) {
            bodyHTML.insert(at, block);
            return;
        }
        // If the div no longer has its bare form, for instance because it gained attributes, the
        // marker text alone still gives a place.
        at = bodyHTML.indexOf(marker);
        if (at >= 0) {
            bodyHTML.insert(at, block);
            return;
        }
    }
    // Reached when no place above the quote was asked for or the marker is no longer in the body.
    bodyHTML += block;
}

// False means the old signature was not found word for word; the body is then unchanged and the
// new one is not inserted. An empty new signature just removes the old one.
bool ComposeDraft::replaceSignature(
    const std::optional<Signature> &old, const std::optional<Signature> &with, bool aboveQuote)
{
    if (old && !old->isEmpty()) {
        const qsizetype at = bodyHTML.indexOf(old->html);
        if (at < 0)
            return false;
        const qsizetype start = startOfSpacer(at, bodyHTML);
        // Removes the spacer and the signature together, so repeated switching does not pile up
        // empty lines. With the signature at 40, 30 characters long, after a 15-character spacer,
        // start is 25 and 45 characters go.
        bodyHTML.remove(start, at + old->html.size() - start);
    }
    insertSignature(with, aboveQuote);
    return true;
}

qsizetype ComposeDraft::startOfSpacer(qsizetype before, const QString &in)
{
    qsizetype end = std::clamp<qsizetype>(before, 0, in.size());
    while (end > 0 && in[end - 1].isSpace())
        --end;
    const QStringView head = QStringView(in).left(end);
    for (const QLatin1StringView form : spacerForms) {
        if (head.endsWith(form))
            return end - form.size();
    }
    // Returns the position as given, not end: white space before the signature is dropped only
    // when a spacer stands in front of it.
    return before;
}

QString ComposeDraft::authoredText() const
{
    QString text = plainText();
    if (kind != Kind::newMessage && quoteMarker) {
        const qsizetype at = text.indexOf(*quoteMarker);
        if (at >= 0)
            text.truncate(at);
    }
    QStringList kept;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        qsizetype i = 0;
        while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
            ++i;
        // A line whose first character after spaces and tabs is ">" counts as quoted, not as the
        // user's own words.
        if (i < line.size() && line[i] == QLatin1Char('>'))
            continue;
        kept.append(line);
    }
    return kept.join(QLatin1Char('\n'));
}

const QRegularExpression *ComposeDraft::attachmentWords()
{
    // Word boundaries in the Unicode sense, so a letter such as "é" next to the word joins it.
    static const QRegularExpression pattern(QStringLiteral(R"(\b(attach|attached|attaching|attachment|attachments)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.isValid() ? &pattern : nullptr;
}

bool ComposeDraft::mentionsAnAttachment() const
{
    const QRegularExpression *words = attachmentWords();
    if (!words)
        return false;
    QString text = authoredText();
    // Only a new message's subject counts, since that of a reply or forward is taken from the
    // other message.
    if (kind == Kind::newMessage)
        text += QLatin1Char('\n') + subject;
    return words->match(text).hasMatch();
}

bool ComposeDraft::needsAttachmentCheck() const
{
    // The cheap test comes first, so a draft that has files skips the text search.
    return attachments.isEmpty() && mentionsAnAttachment();
}

} // namespace ostrel
