// The JMAP Email object (RFC 8621 section 4.6) that creates a draft on the server.

#include "compose/ComposeDraft.h"

#include "compose/MIMEComposer.h"

namespace ostrel {

namespace {

// Turns a draft into one JSON object for the mailbox the caller names, leaving the draft itself
// unchanged. Addresses pass through addressObject, and the subject, names and file names through
// cleanedHeaderText, before they enter the object. The body goes in twice, as plain text and as
// HTML, each stored in bodyValues under a key that the matching body part names. Recipients,
// thread fields and attachments are added only when they have content.
const QString documentOpening = QStringLiteral(
    "<html><head><meta charset=\"utf-8\"></head><body style=\"font-family: sans-serif; font-size: 14px;\">");
const QString documentClosing = QStringLiteral("</body></html>");

// The server writes the header from these, so they are held to the rules of the MIME writer: an
// address that could break out of its header is refused, a name loses its control characters.
JSON addressObject(const EmailAddress &address)
{
    MIMEComposer::checkAddress(address.email);
    JSONObject object { { QStringLiteral("email"), address.email } };
    const QString name = address.name ? MIMEComposer::cleanedHeaderText(*address.name) : QString();
    // Cleaning can leave nothing of a name, so the test comes after it and an empty name is left
    // out.
    if (!name.isEmpty())
        object.insert(QStringLiteral("name"), name);
    return object;
}

JSONArray addressArray(const QList<EmailAddress> &addresses)
{
    JSONArray array;
    array.reserve(addresses.size());
    for (const EmailAddress &address : addresses)
        array.append(addressObject(address));
    return array;
}

JSONArray textArray(const QStringList &texts)
{
    JSONArray array;
    array.reserve(texts.size());
    for (const QString &text : texts)
        array.append(text);
    return array;
}

// The partId must be one of the keys that jmapEmail writes into bodyValues, or the part would
// refer to no text.
JSON bodyPart(const char *partId, const char *type)
{
    return JSONArray { JSONObject { { QStringLiteral("partId"), partId }, { QStringLiteral("type"), type } } };
}

} // namespace

// Upload the attachments before calling this: a file without a blob id is left out of the result
// without notice.
JSONObject ComposeDraft::jmapEmail(const Identity &from, const QString &draftsMailboxId) const
{
    JSONObject email {
        { QStringLiteral("mailboxIds"), JSONObject { { draftsMailboxId, true } } },
        { QStringLiteral("from"), JSONArray { addressObject(from.address()) } },
        { QStringLiteral("subject"), MIMEComposer::cleanedHeaderText(subject) },
        { QStringLiteral("bodyValues"),
            JSONObject {
                { QStringLiteral("text"), JSONObject { { QStringLiteral("value"), plainText() } } },
                { QStringLiteral("html"),
                    JSONObject { { QStringLiteral("value"), documentOpening + bodyHTML + documentClosing } } },
            } },
        { QStringLiteral("textBody"), bodyPart("text", "text/plain") },
        { QStringLiteral("htmlBody"), bodyPart("html", "text/html") },
    };

    const std::pair<const char *, QList<EmailAddress>> fields[] = {
        { "to", toAddresses() },
        { "cc", ccAddresses() },
        { "bcc", bccAddresses() },
    };
    for (const auto &[member, addresses] : fields) {
        // A field without addresses is left out altogether instead of being sent as an empty
        // array.
        if (!addresses.isEmpty())
            email.insert(QString::fromLatin1(member), addressArray(addresses));
    }
    if (from.replyTo && !from.replyTo->isEmpty())
        email.insert(QStringLiteral("replyTo"), addressArray(*from.replyTo));

    // A forward also has inReplyTo set, so the kind must be checked, or forwards would be threaded
    // as answers.
    const bool answers = kind == Kind::reply || kind == Kind::replyAll;
    if (answers && inReplyTo && inReplyTo->messageId && !inReplyTo->messageId->isEmpty()) {
        const QStringList &ids = *inReplyTo->messageId;
        email.insert(QStringLiteral("inReplyTo"), textArray(ids));
        // The answered message's own ids go after its references, so the chain runs from oldest to
        // newest: references a, b and id c give a, b, c. Without references the list is just c.
        email.insert(QStringLiteral("references"), textArray(inReplyTo->references.value_or(QStringList()) + ids));
    }

    JSONArray files;
    for (const ComposeAttachment &attachment : attachments) {
        if (!attachment.blobId)
            continue;
        // Refers to bytes already on the server, so files carried over from a stored draft need no
        // new upload.
        files.append(JSONObject {
            { QStringLiteral("blobId"), *attachment.blobId },
            { QStringLiteral("type"), attachment.type },
            { QStringLiteral("name"), MIMEComposer::cleanedHeaderText(attachment.name) },
            { QStringLiteral("disposition"), QStringLiteral("attachment") },
        });
    }
    if (!files.isEmpty())
        email.insert(QStringLiteral("attachments"), files);
    return email;
}

} // namespace ostrel
