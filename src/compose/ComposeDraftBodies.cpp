// The builders of new messages, replies, forwards and reopened drafts.

#include "compose/ComposeDraft.h"

#include "core/MailDate.h"

#include <QtCore/QStringList>

namespace ostrel {

namespace {

// Builds the starting state of a draft: a new message, a reply, a forward or a stored draft opened
// again. Each builder fills a fresh ComposeDraft and returns it by value; address lists go through
// headerForms, and quoted text through quotedBody. Reply and forward also keep the plain text of
// the line that opens the quoted part in quoteMarker. insertSignature and authoredText search for
// that text later, so the marker and the line written into bodyHTML must come from the same
// string.
const QString forwardedLine = QStringLiteral("---------- Forwarded message ----------");
// Only reply uses this, and it appends the closing tag itself; a forward carries its text without
// a quote block.
const QString quoteOpening = QStringLiteral("<blockquote type=\"cite\" style=\"margin: 0 0 0 8px; padding-left: 12px; "
                                            "border-left: 2px solid #c8c8cc; color: #4a4a4f;\">");

// The comma matters: parseAddresses splits a field at commas and semicolons outside quotes and
// angle brackets. An empty list gives an empty string.
QString headerForms(const QList<EmailAddress> &addresses)
{
    QStringList forms;
    forms.reserve(addresses.size());
    for (const EmailAddress &address : addresses)
        forms.append(address.headerForm());
    return forms.join(QLatin1String(", "));
}

// A missing list and an empty one both come out as an empty string, so editing can decide on
// showsCc with isEmpty alone.
QString headerForms(const std::optional<QList<EmailAddress>> &addresses)
{
    return addresses ? headerForms(*addresses) : QString();
}

// What a reply quotes and a forward carries: the caller's HTML, else the message's own, both made
// safe; else its text as HTML lines.
QString quotedBody(const Email &message, const std::optional<QString> &quoting,
    const std::optional<QString> &quotingHTML, bool stripRemoteImages)
{
    // An empty string counts as no HTML from the caller, so the message's own HTML gets its turn.
    if (quotingHTML && !quotingHTML->isEmpty())
        return ComposeDraft::sanitizedForQuoting(*quotingHTML, stripRemoteImages);
    if (const std::optional<QString> html = message.htmlBodyValue())
        return ComposeDraft::sanitizedForQuoting(*html, stripRemoteImages);
    // The caller's plain text comes after the message's HTML, so it is used only when no HTML was
    // found.
    if (quoting)
        return ComposeDraft::htmlParagraphs(*quoting);
    if (const std::optional<QString> text = message.plainTextBody())
        return ComposeDraft::htmlParagraphs(*text);
    // Without a preview this still gives one empty line, because htmlParagraphs turns an empty
    // string into a single line holding a break.
    return ComposeDraft::htmlParagraphs(message.preview.value_or(QString()));
}

std::optional<QString> identityIdOf(const std::optional<Identity> &identity)
{
    return identity ? std::optional<QString>(identity->id) : std::nullopt;
}

// The identity a stored draft was written as: the one with its From address, the same name first.
std::optional<QString> senderIdentity(const Email &draft, const QList<Identity> &identities)
{
    const std::optional<EmailAddress> from = draft.primaryFrom();
    if (!from)
        return std::nullopt;
    // The first identity with the same address, kept while the loop goes on looking for one whose
    // name fits too. With "Work" and "Home" sharing an address, a draft from "Home" gets the
    // second, and one from "Old" falls back to "Work".
    const Identity *sameAddress = nullptr;
    for (const Identity &identity : identities) {
        if (identity.email.compare(from->email, Qt::CaseInsensitive) != 0)
            continue;
        // A missing name equals an empty one here. Unlike the address, the name must match in case
        // as well.
        if (identity.name.value_or(QString()) == from->name.value_or(QString()))
            return identity.id;
        if (!sameAddress)
            sameAddress = &identity;
    }
    return sameAddress ? std::optional<QString>(sameAddress->id) : std::nullopt;
}

// The files of a stored draft, which are already on the server: carried over by their blob ids.
QList<ComposeAttachment> storedAttachments(const Email &draft)
{
    QList<ComposeAttachment> attachments;
    for (const EmailBodyPart &part : draft.fileAttachments(draft.renderableHTML())) {
        // Without a blob id there is nothing on the server to point at, and jmapEmail would leave
        // the file out anyway.
        if (!part.blobId)
            continue;
        ComposeAttachment attachment;
        // A new id is made each time the draft is opened; the link to the stored file is blobId.
        attachment.id = QUuid::createUuid();
        attachment.name = part.name.value_or(QString());
        attachment.type = part.type.value_or(QStringLiteral("application/octet-stream"));
        attachment.size = part.size.value_or(0);
        attachment.blobId = part.blobId;
        attachments.append(std::move(attachment));
    }
    return attachments;
}

} // namespace

QString ComposeDraft::longDate(const QDateTime &date)
{
    return MailDate::shared().mediumStamp(date);
}

// Returns plain text, so a caller must escape it before putting it into HTML: the sender's name
// comes from the message.
QString ComposeDraft::attribution(const Email &message)
{
    const std::optional<EmailAddress> sender = message.primaryFrom();
    return QLatin1String("On ") + longDate(message.date()) + QLatin1String(", ")
        + (sender ? sender->displayName() : QStringLiteral("someone")) + QLatin1String(" wrote:");
}

// Sets neither kind nor quoteMarker, as there is no quoted part; a signature then goes to the end
// of the body.
ComposeDraft ComposeDraft::newDraft(const std::optional<Identity> &identity, const ComposeStyle &style)
{
    ComposeDraft draft;
    draft.identityId = identityIdOf(identity);
    draft.bodyHTML = style.blankLines(1);
    return draft;
}

ComposeDraft ComposeDraft::reply(const Email &message, bool all, const std::optional<Identity> &identity,
    const std::optional<QString> &quoting, const std::optional<QString> &quotingHTML, const ComposeStyle &style,
    bool stripRemoteImages)
{
    ComposeDraft draft;
    draft.kind = all ? Kind::replyAll : Kind::reply;
    draft.identityId = identityIdOf(identity);
    // jmapEmail later reads the message ids and references from this copy to place the answer in
    // its thread.
    draft.inReplyTo = message;

    // A Reply-To list, even an empty one, says where answers go.
    const QList<EmailAddress> answered
        = message.replyTo ? *message.replyTo : message.from.value_or(QList<EmailAddress>());
    draft.to = headerForms(answered);

    // For a message from A to me and B with a copy to C, the answer goes to A with copies to B and
    // C.
    if (all) {
        QList<EmailAddress> copies;
        const QString own = identity ? identity->email.toLower() : QString();
        auto isAnswered = [&](const EmailAddress &candidate) {
            for (const EmailAddress &address : answered) {
                if (address.email.compare(candidate.email, Qt::CaseInsensitive) == 0)
                    return true;
            }
            return false;
        };
        // The list holds pointers so that the optional address lists are not copied. To comes
        // before Cc, and the copies keep that order.
        for (const auto *list : { &message.to, &message.cc }) {
            if (!*list)
                continue;
            for (const EmailAddress &candidate : **list) {
                // The test for an identity is needed: without one, own is empty and would match a
                // candidate with an empty address.
                if (identity && candidate.email.toLower() == own)
                    continue;
                if (isAnswered(candidate))
                    continue;
                copies.append(candidate);
            }
        }
        draft.cc = headerForms(copies);
        draft.showsCc = !copies.isEmpty();
    }

    // A subject that already starts with the prefix, in any case, is not given a second one: "RE:
    // Plan" stays, "Plan" becomes "Re: Plan".
    draft.subject = prefixed(message.displaySubject(), QStringLiteral("Re:"));
    const QString line = attribution(message);
    // Kept unescaped: insertSignature escapes it before searching the HTML, while authoredText
    // looks for it in the decoded plain text.
    draft.quoteMarker = line;
    // The blank lines give the user room to write above the quote. The attribution sits directly
    // after a bare opening div because insertSignature looks for that form to put a signature in
    // front of the whole line.
    draft.bodyHTML = style.blankLines(2) + QLatin1String("<div>") + escaped(line) + QLatin1String("</div>")
        + quoteOpening + quotedBody(message, quoting, quotingHTML, stripRemoteImages) + QLatin1String("</blockquote>");
    return draft;
}

ComposeDraft ComposeDraft::forward(const Email &message, const std::optional<Identity> &identity,
    const std::optional<QString> &quoting, const std::optional<QString> &quotingHTML, const ComposeStyle &style,
    bool stripRemoteImages)
{
    ComposeDraft draft;
    draft.kind = Kind::forward;
    draft.identityId = identityIdOf(identity);
    // Set for a forward too, but jmapEmail writes thread fields only for the two reply kinds.
    draft.inReplyTo = message;
    draft.subject = prefixed(message.displaySubject(), QStringLiteral("Fwd:"));
    draft.quoteMarker = forwardedLine;

    // Names and subjects come from the message, so each header line is escaped here.
    auto line = [](const QString &text) { return QLatin1String("<div>") + escaped(text) + QLatin1String("</div>"); };
    const std::optional<EmailAddress> sender = message.primaryFrom();
    // The marker line has to come first: a signature placed above the quote goes right before it,
    // and authoredText cuts the text there.
    QString header = line(forwardedLine);
    header += line(QLatin1String("From: ") + (sender ? sender->headerForm() : QStringLiteral("unknown")));
    header += line(QLatin1String("Date: ") + longDate(message.date()));
    header += line(QLatin1String("Subject: ") + message.displaySubject());
    if (message.to && !message.to->isEmpty())
        header += line(QLatin1String("To: ") + headerForms(*message.to));

    draft.bodyHTML = style.blankLines(2) + header + QLatin1String("<div><br></div>")
        + quotedBody(message, quoting, quotingHTML, stripRemoteImages);
    return draft;
}

ComposeDraft ComposeDraft::editing(const Email &stored, const QUuid &accountId, const QList<Identity> &identities)
{
    ComposeDraft draft;
    draft.kind = Kind::editDraft;
    draft.accountKey = accountId;
    draft.originalDraft = MessageRef { accountId, stored.id };
    draft.identityId = senderIdentity(stored, identities);
    draft.to = headerForms(stored.to);
    draft.cc = headerForms(stored.cc);
    draft.bcc = headerForms(stored.bcc);
    // Bcc recipients open the extra fields as well, so a stored draft does not hide them from the
    // user.
    draft.showsCc = !draft.cc.isEmpty() || !draft.bcc.isEmpty();
    // Subject and body are taken over as stored, with no prefix and no added blank lines.
    draft.subject = stored.subject.value_or(QString());
    draft.bodyHTML = stored.renderableHTML().value_or(QString());
    draft.attachments = storedAttachments(stored);
    return draft;
}

} // namespace ostrel
