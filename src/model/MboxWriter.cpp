/*
 * Writes messages one after another through a single buffered file handle. A caller opens the
 * writer first, then appends messages, then closes it; the destructor also closes a handle that is
 * still open, but without reporting a failure. An append puts the separator line, the quoted
 * message and a line feed through the checked write and then flushes. Errors leave as MailError
 * carrying the file's own error text. Building the separator, quoting and naming touch no file, so
 * they work without a writer.
 */
#include "model/MboxWriter.h"

#include "core/MailError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>

namespace ostrel {

MboxWriter::MboxWriter(QString path)
    : m_file(std::move(path))
{
}

MboxWriter::~MboxWriter()
{
    // A writer left by a failure still closes its file; the failure was reported already.
    if (m_file.isOpen())
        m_file.close();
}

// Reads the error text from m_file at the moment of the call, so call it before any other
// operation on the file can replace that text. The message names the file without its folder.
void MboxWriter::fail(const QString &doing) const
{
    throw MailError(QStringLiteral("Could not ") + doing + QStringLiteral(" “")
        + QFileInfo(m_file.fileName()).fileName() + QStringLiteral("”: ") + m_file.errorString());
}

void MboxWriter::open()
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("create"));
}

void MboxWriter::write(const QByteArray &bytes)
{
    // A short count is a failure too. The bytes may still sit in the buffer here, so a disk error
    // can surface as late as the flush.
    if (m_file.write(bytes) != bytes.size())
        fail(QStringLiteral("write to"));
}

void MboxWriter::append(
    const std::optional<EmailAddress> &sender, const QDateTime &date, const QTimeZone &zone, const QByteArray &message)
{
    write(separator(sender, date, zone));
    write(escape(message));
    // Ends a message whose last line has no line feed, so that the next separator starts a line of
    // its own; after a message that has one, this leaves a blank line.
    write(QByteArrayLiteral("\n"));
    // The file's buffer is flushed per message, so a full disk is noticed at the message it hit.
    if (!m_file.flush())
        fail(QStringLiteral("write to"));
}

void MboxWriter::close()
{
    if (!m_file.isOpen())
        return;
    const bool flushed = m_file.flush();
    if (!flushed) {
        // Copied before closing, because close() clears the error text. Closing before the throw
        // makes a second call return early.
        const QString reason = m_file.errorString();
        m_file.close();
        throw MailError(QStringLiteral("Could not write to “") + QFileInfo(m_file.fileName()).fileName()
            + QStringLiteral("”: ") + reason);
    }
    m_file.close();
}

QByteArray MboxWriter::separator(
    const std::optional<EmailAddress> &sender, const QDateTime &date, const QTimeZone &zone)
{
    QString address;
    // Drops characters instead of replacing them: "a b@x" becomes "ab@x".
    if (sender)
        for (const QChar c : sender->email)
            if (!c.isSpace() && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format
                && c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
                address.append(c);
    // Also reached when a sender was given but nothing of its address survived the filter.
    if (address.isEmpty())
        address = unknownSender;
    // The C locale keeps day and month names English whatever the user's language, as in "Mon Jan
    // 5 09:03:07 2026", so the Latin-1 conversion below loses nothing.
    const QString stamp = QLocale::c().toString(date.toTimeZone(zone), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    return QByteArrayLiteral("From ") + address.toUtf8() + ' ' + stamp.toLatin1() + '\n';
}

QByteArray MboxWriter::escape(const QByteArray &message)
{
    static const QByteArray from = QByteArrayLiteral("From ");
    QByteArray out;
    out.reserve(message.size() + 64);
    qsizetype lineStart = 0;
    // The bound includes size() itself: an empty message, or the position after a final line feed,
    // takes one last pass that appends nothing and breaks. "Hi\nFrom me\n" has line starts 0, 3
    // and 11 and becomes "Hi\n>From me\n".
    while (lineStart <= message.size()) {
        if (QByteArrayView(message.constData() + lineStart, message.size() - lineStart).startsWith(from))
            out.append('>');
        const qsizetype end = message.indexOf('\n', lineStart);
        if (end < 0) {
            out.append(message.constData() + lineStart, message.size() - lineStart);
            break;
        }
        out.append(message.constData() + lineStart, end + 1 - lineStart);
        lineStart = end + 1;
    }
    return out;
}

QString MboxWriter::suggestedFileName(const QString &mailboxName)
{
    QString name;
    for (const QChar c : mailboxName) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            name.append(u'-');
        else
            name.append(c);
    }
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // Cutting at 200 UTF-16 units can leave a space at the end, hence the second trim.
    name = name.left(200).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Mailbox");
    return name + QStringLiteral(".mbox");
}

} // namespace ostrel
