#pragma once
// Writes a draft as one RFC 5322 message with MIME structure for SMTP submission: the header block,
// a multipart/alternative body with the plain text and the HTML, and, when files are attached, an
// outer multipart/mixed with one base64 part per file. Keeps no state, touches no files.
//
// Nothing from outside reaches a header line as it was: names, subjects and file names lose their
// control characters, an address that could break out of its header or SMTP command is refused, long
// lines are folded, non-ASCII text is written as RFC 2047 encoded words and non-ASCII file names as
// RFC 2231 parameters. Bcc recipients are never written into the message.

#include "core/Email.h"
#include "core/EmailAddress.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>
#include <optional>

namespace ostrel {

class MIMEComposer {
public:
    MIMEComposer() = delete;

    // One file to attach.
    struct Attachment {
        QString filename; // as the recipient sees it
        QString type; // "type/subtype"
        QByteArray data; // the whole file
        friend bool operator==(const Attachment &, const Attachment &) = default;
    };

    // The message's bytes, every line ended by CR LF. `bcc` is checked like the other addresses but
    // not written; `inReplyTo` gives In-Reply-To and References; `messageId` has no angle brackets.
    // Throws ComposeError for an address that cannot be used.
    static QByteArray build(const EmailAddress &from, const QList<EmailAddress> &to, const QList<EmailAddress> &cc,
        const QList<EmailAddress> &bcc, const QString &subject, const QString &html, const QString &plainText,
        const QList<Attachment> &attachments, const std::optional<Email> &inReplyTo, const QDateTime &date,
        const QString &messageId);

    // "Tue, 5 Mar 2024 09:07:03 +0100": English names, the date in `zone`.
    static QString rfc5322Date(const QDateTime &date, const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The text cut into pieces of `at` characters, the last one shorter; an empty text gives one empty line.
    static QStringList wrapped(const QString &text, qsizetype at);

    // A name, subject or file name without its control characters (line breaks included).
    static QString cleanedHeaderText(const QString &text);
    // Throws ComposeError when the address holds a control character, white space, "<" or ">".
    static void checkAddress(const QString &address);
};

} // namespace ostrel
