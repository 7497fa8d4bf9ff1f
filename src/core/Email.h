#pragma once
// One message as a JMAP Email object (RFC 8621): the one message record of both protocol families,
// the cache payload and what the list and the views read. Every field but id may be absent.

#include "core/EmailAddress.h"
#include "core/EmailBodyPart.h"
#include "core/EmailBodyValue.h"
#include "core/FlagColor.h"
#include "core/JMAPSet.h"
#include "core/Keyword.h"
#include "core/OutOfLine.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>
#include <optional>

namespace ostrel {

struct Email {
    QString id;
    std::optional<QString> blobId;
    std::optional<QString> threadId;
    std::optional<JMAPSet> mailboxIds;
    std::optional<JMAPSet> keywords;
    std::optional<qint64> size;
    std::optional<QDateTime> receivedAt;
    std::optional<QStringList> messageId;
    std::optional<QStringList> inReplyTo;
    std::optional<QStringList> references;
    std::optional<QList<EmailAddress>> sender;
    std::optional<QList<EmailAddress>> from;
    std::optional<QList<EmailAddress>> to;
    std::optional<QList<EmailAddress>> cc;
    std::optional<QList<EmailAddress>> bcc;
    std::optional<QList<EmailAddress>> replyTo;
    std::optional<QString> subject;
    std::optional<QDateTime> sentAt;
    OutOfLine<EmailBodyPart> bodyStructure; // kept out of line: list rows never carry it
    std::optional<QMap<QString, EmailBodyValue>> bodyValues;
    std::optional<QList<EmailBodyPart>> textBody;
    std::optional<QList<EmailBodyPart>> htmlBody;
    std::optional<QList<EmailBodyPart>> attachments;
    std::optional<bool> hasAttachment;
    std::optional<QString> preview;
    // Kept only in the cache, never asked of a server ("_refinedPreview", "_bulk").
    std::optional<QString> refinedPreview;
    std::optional<bool> bulkHint;
    // Parsed header properties ("header:List-Unsubscribe:asText" and so on).
    std::optional<QString> listUnsubscribe;
    std::optional<QString> listId;
    std::optional<QString> precedence;
    std::optional<QString> autoSubmitted;

    Email() = default;
    // A message with this id and every other field absent: where IMAP parsing and cached list rows start.
    explicit Email(QString id)
        : id(std::move(id))
    {
    }

    // The "properties" arguments for fetching envelopes (24 names) and bodies (29 names).
    static const QStringList &envelopeProperties();
    static const QStringList &bodyProperties();

    bool isDraft() const { return holds(keywords, Keyword::draft); }
    bool isAnswered() const { return holds(keywords, Keyword::answered); }
    bool isUnread() const { return !holds(keywords, Keyword::seen); }
    bool isFlagged() const { return holds(keywords, Keyword::flagged); }
    bool isCompleted() const { return holds(keywords, Keyword::completed); }
    bool hasFlagMark() const { return isFlagged() || isCompleted(); }
    std::optional<FlagColor> flagColor() const { return FlagColor::from(keywords); }

    // Bulk mail: the cached hint alone when present, else the list and precedence headers.
    bool isBulk() const;
    // The first From address, else the first Sender address.
    std::optional<EmailAddress> primaryFrom() const;
    // Received time, else sent time, else the distant past (year 1, UTC).
    QDateTime date() const;
    static QDateTime distantPast();
    // Whether the message carries a received or a sent time (a message with neither shows no date).
    bool hasDate() const { return receivedAt || sentAt; }
    // The body value of the first text body part (also when empty); none when either is missing.
    std::optional<QString> plainTextBody() const;
    // The subject trimmed of white space; "(No Subject)" when that leaves nothing.
    QString displaySubject() const;
    // What the list shows under the subject: the refined preview when it holds text, else the server's.
    std::optional<QString> displayPreview() const;
    // Whether the server cut at least one body value at the size asked for.
    bool isBodyTruncated() const;
    // The inline images (disposition "inline", an "image/" type) among the attachments that `referencedIn`
    // does not show by content id: the reader appends these below the body.
    QList<EmailBodyPart> embeddedImages(const std::optional<QString> &referencedIn) const;

    // Whether `html` refers to the part by its content id ("cid:X", "cid:%3CX%3E" or "cid:<X>",
    // case-sensitive).
    static bool body(const std::optional<QString> &html, const EmailBodyPart &shows);
    // The attachments to offer as files: without the parts `referencedIn` shows by content id and
    // without inline images.
    QList<EmailBodyPart> fileAttachments(const std::optional<QString> &referencedIn = std::nullopt) const;
    // `in` with end tags appended for style, script, title and textarea elements it leaves open.
    static QString closingOpenMarkup(const QString &in);
    // The value of the first HTML body part when that part is text/html and its value not empty.
    std::optional<QString> htmlBodyValue() const;
    // The body as HTML to show or edit: the HTML body value (htmlBodyValue) with its open elements
    // closed, else the first plain-text body value escaped in a <pre class="ostrel-plain">; none
    // without either.
    std::optional<QString> renderableHTML() const;

    // The JSON keys, also of the cache payload: the two underscore keys exist only there, and the header
    // keys stand verbatim, colons and letter case included.
    static auto jsonFields()
    {
        return std::tuple(jsonField("id", &Email::id), jsonField("blobId", &Email::blobId),
            jsonField("threadId", &Email::threadId), jsonField("mailboxIds", &Email::mailboxIds, TextKeyedMapCoder {}),
            jsonField("keywords", &Email::keywords, TextKeyedMapCoder {}), jsonField("size", &Email::size),
            jsonField("receivedAt", &Email::receivedAt), jsonField("messageId", &Email::messageId),
            jsonField("inReplyTo", &Email::inReplyTo), jsonField("references", &Email::references),
            jsonField("sender", &Email::sender), jsonField("from", &Email::from), jsonField("to", &Email::to),
            jsonField("cc", &Email::cc), jsonField("bcc", &Email::bcc), jsonField("replyTo", &Email::replyTo),
            jsonField("subject", &Email::subject), jsonField("sentAt", &Email::sentAt),
            jsonField("bodyStructure", &Email::bodyStructure),
            jsonField("bodyValues", &Email::bodyValues, TextKeyedMapCoder {}), jsonField("textBody", &Email::textBody),
            jsonField("htmlBody", &Email::htmlBody), jsonField("attachments", &Email::attachments),
            jsonField("hasAttachment", &Email::hasAttachment), jsonField("preview", &Email::preview),
            jsonField("_refinedPreview", &Email::refinedPreview), jsonField("_bulk", &Email::bulkHint),
            jsonField("header:List-Unsubscribe:asText", &Email::listUnsubscribe),
            jsonField("header:List-Id:asText", &Email::listId),
            jsonField("header:Precedence:asText", &Email::precedence),
            jsonField("header:Auto-Submitted:asText", &Email::autoSubmitted));
    }
    friend bool operator==(const Email &, const Email &) = default;
};

size_t qHash(const Email &email, size_t seed = 0);

} // namespace ostrel
