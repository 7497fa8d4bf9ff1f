#pragma once
// Writes messages into one local file in the mbox layout: per message a separator line "From <sender>
// <date>", the message's own bytes with every line that begins "From " quoted by ">", and a line feed.
// Every write is checked: a full disk or a vanished file fails with a sentence the user reads, and
// what was written before stays in the file.

#include "core/EmailAddress.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <optional>

namespace ostrel {

class MboxWriter {
public:
    // The sender of a separator line for a message with neither From nor Sender.
    static inline const QString unknownSender = QStringLiteral("MAILER-DAEMON@localhost");

    explicit MboxWriter(QString path);
    ~MboxWriter();
    MboxWriter(const MboxWriter &) = delete;
    MboxWriter &operator=(const MboxWriter &) = delete;

    // Creates the file, replacing any file of that name with an empty one. Throws MailError.
    void open();
    // One message with its separator line, flushed to the file. Throws MailError when a write fails.
    void append(const std::optional<EmailAddress> &sender, const QDateTime &date, const QTimeZone &zone,
        const QByteArray &message);
    // Flushes and closes; throws MailError when the last bytes cannot be written. Safe to call twice.
    void close();

    // The separator line, line feed included. The sender keeps no white space or control character,
    // so it can neither break the line nor split its fields.
    static QByteArray separator(
        const std::optional<EmailAddress> &sender, const QDateTime &date, const QTimeZone &zone);
    // ">" before every line that begins with the five bytes "From ", whatever the charset; CR LF and
    // LF line ends alike; nothing else changes.
    static QByteArray escape(const QByteArray &message);
    // A file name for the export of a mailbox that is safe in any folder: no path separators, control
    // characters or leading dots, never empty, ending in ".mbox".
    static QString suggestedFileName(const QString &mailboxName);

private:
    void write(const QByteArray &bytes);
    [[noreturn]] void fail(const QString &doing) const;

    QFile m_file;
};

} // namespace ostrel
