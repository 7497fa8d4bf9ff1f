#pragma once
// The message being written, as one plain value: what a compose window edits, what the undo-send delay
// holds and what the senders and the draft store read. Copying a draft copies everything in it; nothing
// here refers to a window, an account object or a server. Also the text tools the drafts share
// (quoting, escaping, plain text from HTML). Everything here is synchronous and free of side effects.

#include "compose/ComposeAttachment.h"
#include "compose/ComposeStyle.h"
#include "core/Email.h"
#include "core/EmailAddress.h"
#include "core/Identity.h"
#include "core/JSON.h"
#include "core/JSONCoding.h"
#include "core/MessageRef.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <optional>

class QRegularExpression;

namespace ostrel {

struct Signature;

struct ComposeDraft {
    // How the draft came about; the raw texts are the case names ("new" for newMessage).
    enum class Kind { newMessage, reply, replyAll, forward, editDraft };

    QUuid id; // this piece of writing; every builder makes a fresh one
    Kind kind = Kind::newMessage;
    std::optional<QUuid> accountKey; // the account it is sent from
    std::optional<QString> identityId; // the sending identity within that account
    QString to; // address fields as typed: addresses separated by commas or semicolons
    QString cc;
    QString bcc;
    QString subject;
    QString bodyHTML; // an HTML fragment, as the rich-text editor holds it
    // The plain line between what the user writes and the quoted or forwarded text below it.
    std::optional<QString> quoteMarker;
    std::optional<QDateTime> sendAt;
    QList<ComposeAttachment> attachments; // in the order added
    std::optional<Email> inReplyTo; // the whole message answered or forwarded
    std::optional<MessageRef> originalDraft; // the stored draft this one replaces
    bool showsCc = false;
    bool preferencesApplied = false;

    // The empty draft: a fresh id, kind new, everything else empty.
    ComposeDraft();

    // --- Addresses -----------------------------------------------------------------------------------

    // One address field: tokens split at "," or ";" outside double quotes and angle brackets; a token
    // "name <address>" or a bare address; only results whose address holds "@", in order, repeats kept.
    // Inside double quotes a backslash takes the next character literally.
    static QList<EmailAddress> parseAddresses(const QString &field);
    // One address as an address field holds it: "\"name\" <address>" with backslashes and double
    // quotes in the name escaped (so parseAddresses reads back this one address, whatever the name
    // holds), or the bare address when the name is missing or empty.
    static QString writtenAddress(const EmailAddress &address);
    QList<EmailAddress> toAddresses() const { return parseAddresses(to); }
    QList<EmailAddress> ccAddresses() const { return parseAddresses(cc); }
    QList<EmailAddress> bccAddresses() const { return parseAddresses(bcc); }
    // To, then Cc, then Bcc; of addresses equal but for letter case only the first.
    QList<EmailAddress> allRecipients() const;
    // Someone to send to, and every attachment uploaded or on the disk.
    bool canSend() const;

    // --- Builders ------------------------------------------------------------------------------------

    static ComposeDraft newDraft(const std::optional<Identity> &identity, const ComposeStyle &style);
    // `quoting` and `quotingHTML`: the answered message's text and HTML as the caller has them.
    static ComposeDraft reply(const Email &to, bool all, const std::optional<Identity> &identity,
        const std::optional<QString> &quoting, const std::optional<QString> &quotingHTML, const ComposeStyle &style,
        bool stripRemoteImages);
    static ComposeDraft forward(const Email &message, const std::optional<Identity> &identity,
        const std::optional<QString> &quoting, const std::optional<QString> &quotingHTML, const ComposeStyle &style,
        bool stripRemoteImages);
    // A stored draft reopened: its recipients, subject, body and uploaded attachments. Its sender is
    // kept when one of `identities` has the draft's From address.
    static ComposeDraft editing(const Email &draft, const QUuid &accountId, const QList<Identity> &identities = {});

    // --- Text tools ----------------------------------------------------------------------------------

    // The subject, trimmed, with the prefix in front unless it already begins with it (any case).
    static QString prefixed(const QString &subject, const QString &with);
    // "On <date>, <sender> wrote:".
    static QString attribution(const Email &message);
    // A date as attributions and forwarded headers show it: the user's locale and zone, medium date
    // and short time.
    static QString longDate(const QDateTime &date);
    // The text without the spaces and tabs at both ends (line breaks stay).
    static QString trimmedSpacesAndTabs(const QString &text);
    // "&", "<", ">" and the double quote as entities; everything else as it is.
    static QString escaped(const QString &text);
    // Plain text as HTML: one div per line, "<br>" for an empty one.
    static QString htmlParagraphs(const QString &text);
    // Quoted HTML made safe: script, head, title, meta, link, base, iframe and object elements,
    // comments, srcset and event-handler attributes removed, and remote images when asked.
    static QString sanitizedForQuoting(const QString &html, bool stripRemoteImages);
    static QString removeComments(const QString &from);
    // Each named element (a whole tag name, any case) removed with its content through its closing
    // tag, or to the end of the text when it is never closed; elements without content (meta, link,
    // base) lose only their own tag.
    static QString removeElements(const QString &html, const QList<QLatin1StringView> &names);
    // Any HTML text as plain text: line breaks for line and block ends, tabs between cells, tags
    // dropped, the common entities decoded.
    static QString plainText(const QString &fromHTML);

    // --- Signatures and the attachment reminder ------------------------------------------------------

    // Puts the signature (after an empty line) above the quote marker's line, or at the end.
    void insertSignature(const std::optional<Signature> &signature, bool aboveQuote);
    // Takes the old signature (and one empty line before it) out and inserts the new one; false, with
    // nothing changed, when the old signature is no longer in the body as it was inserted.
    bool replaceSignature(const std::optional<Signature> &old, const std::optional<Signature> &with, bool aboveQuote);
    // Where the empty line before the text at `before` begins (`before` itself when there is none).
    static qsizetype startOfSpacer(qsizetype before, const QString &in);
    // What the user wrote, as plain text: without the quoted or forwarded part and ">" lines.
    QString authoredText() const;
    bool mentionsAnAttachment() const;
    // The text speaks of an attachment and nothing is attached.
    bool needsAttachmentCheck() const;
    // The words that ask for an attachment; none when the pattern cannot be built.
    static const QRegularExpression *attachmentWords();
    QString plainText() const { return plainText(bodyHTML); }

    // --- The JMAP message ----------------------------------------------------------------------------

    // The Email object (RFC 8621) that creates this draft in the Drafts mailbox, sent as `identity`:
    // addresses, subject, an HTML and a plain-text part, thread headers of a reply, uploaded
    // attachments; no keywords. Throws ComposeError for an address that cannot stand in a header.
    JSONObject jmapEmail(const Identity &from, const QString &draftsMailboxId) const;

    static auto jsonFields()
    {
        using D = ComposeDraft;
        return std::tuple(jsonField("id", &D::id), jsonField("kind", &D::kind), jsonField("accountKey", &D::accountKey),
            jsonField("identityId", &D::identityId), jsonField("to", &D::to), jsonField("cc", &D::cc),
            jsonField("bcc", &D::bcc), jsonField("subject", &D::subject), jsonField("bodyHTML", &D::bodyHTML),
            jsonField("quoteMarker", &D::quoteMarker), jsonField("sendAt", &D::sendAt),
            jsonField("attachments", &D::attachments), jsonField("inReplyTo", &D::inReplyTo),
            jsonField("originalDraft", &D::originalDraft), jsonField("showsCc", &D::showsCc),
            jsonField("preferencesApplied", &D::preferencesApplied));
    }
    friend bool operator==(const ComposeDraft &, const ComposeDraft &) = default;
};

QString rawValue(ComposeDraft::Kind kind);
std::optional<ComposeDraft::Kind> fromRawValue(std::type_identity<ComposeDraft::Kind>, const QString &raw);

size_t qHash(const ComposeDraft &draft, size_t seed = 0);

} // namespace ostrel
