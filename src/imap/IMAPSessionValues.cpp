// The pure readers and writers of IMAPSession: ids, UID sets, flags and keywords, names and roles,
// and one FETCH response as an Email.

#include "imap/IMAPSession.h"

#include "imap/IMAPQuote.h"
#include "imap/MIMEMessage.h"

#include <algorithm>

namespace ostrel {

namespace {

const QChar idSeparator(0x0001);

QStringList idPieces(const QString &id)
{
    return id.split(idSeparator, Qt::SkipEmptyParts);
}

} // namespace

QString IMAPSession::quotedMailbox(const QString &name)
{
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        throw IMAPError::unsupported(QStringLiteral("A mailbox name cannot hold a line break."));
    return IMAPQuote::quoted(IMAPQuote::encodeMailbox(name));
}

QString IMAPSession::set(QList<qint64> uids)
{
    std::sort(uids.begin(), uids.end());
    QStringList runs;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        runs << (j == i ? QString::number(uids[i])
                        : QString::number(uids[i]) + QLatin1Char(':') + QString::number(uids[j]));
        i = j + 1;
    }
    return runs.join(QLatin1Char(','));
}

QString IMAPSession::identifier(const QString &mailbox, qint64 uid)
{
    return mailbox + idSeparator + QString::number(uid);
}

std::optional<QString> IMAPSession::mailbox(const QString &id)
{
    const QStringList pieces = idPieces(id);
    if (pieces.size() < 2)
        return std::nullopt;
    return pieces.first();
}

std::optional<qint64> IMAPSession::uid(const QString &id)
{
    const QStringList pieces = idPieces(id);
    if (pieces.isEmpty())
        return std::nullopt;
    return decimalInteger(pieces.last());
}

std::optional<QString> IMAPSession::flag(const QString &keyword)
{
    static const QHash<QString, QString> table {
        { QStringLiteral("$seen"), QStringLiteral("\\Seen") },
        { QStringLiteral("$flagged"), QStringLiteral("\\Flagged") },
        { QStringLiteral("$answered"), QStringLiteral("\\Answered") },
        { QStringLiteral("$draft"), QStringLiteral("\\Draft") },
        { QStringLiteral("$forwarded"), QStringLiteral("$Forwarded") },
        { QStringLiteral("$junk"), QStringLiteral("$Junk") },
        { QStringLiteral("$notjunk"), QStringLiteral("$NotJunk") },
    };
    if (const auto it = table.constFind(keyword); it != table.cend())
        return *it;
    if (!keyword.startsWith(QLatin1Char('$')))
        return std::nullopt;
    // A flag is an atom: anything that would break the command line or the list stays off the wire.
    for (const QChar c : keyword)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral("(){%*\"\\]").contains(c))
            return std::nullopt;
    return keyword;
}

JMAPSet IMAPSession::keywords(const QList<IMAPValue> &flags)
{
    static const QHash<QString, QString> table {
        { QStringLiteral("\\seen"), QStringLiteral("$seen") },
        { QStringLiteral("\\flagged"), QStringLiteral("$flagged") },
        { QStringLiteral("\\answered"), QStringLiteral("$answered") },
        { QStringLiteral("\\draft"), QStringLiteral("$draft") },
        { QStringLiteral("\\deleted"), QStringLiteral("$deleted") },
        { QStringLiteral("$forwarded"), QStringLiteral("$forwarded") },
        { QStringLiteral("\\forwarded"), QStringLiteral("$forwarded") },
        { QStringLiteral("$junk"), QStringLiteral("$junk") },
        { QStringLiteral("$notjunk"), QStringLiteral("$notjunk") },
    };
    JMAPSet keywords;
    for (const IMAPValue &flag : flags) {
        const std::optional<QString> text = flag.text();
        if (!text)
            continue;
        keywords.insert(table.value(text->toLower(), *text), true);
    }
    return keywords;
}

QString IMAPSession::leaf(const QString &name, const QString &separator)
{
    if (separator.isEmpty())
        return name;
    const qsizetype at = name.lastIndexOf(separator);
    return at < 0 ? name : name.mid(at + separator.size());
}

std::optional<QString> IMAPSession::parent(const QString &name, const QString &separator)
{
    if (separator.isEmpty())
        return std::nullopt;
    const qsizetype at = name.lastIndexOf(separator);
    if (at < 0)
        return std::nullopt;
    return name.left(at);
}

std::optional<QString> IMAPSession::role(const QString &name, const QSet<QString> &attributes)
{
    if (name.toUpper() == QLatin1String("INBOX"))
        return QStringLiteral("inbox");
    static const QList<std::pair<QString, QString>> specialUse {
        { QStringLiteral("\\ALL"), QStringLiteral("all") },
        { QStringLiteral("\\ARCHIVE"), QStringLiteral("archive") },
        { QStringLiteral("\\DRAFTS"), QStringLiteral("drafts") },
        { QStringLiteral("\\SENT"), QStringLiteral("sent") },
        { QStringLiteral("\\JUNK"), QStringLiteral("junk") },
        { QStringLiteral("\\TRASH"), QStringLiteral("trash") },
        { QStringLiteral("\\FLAGGED"), QStringLiteral("flagged") },
    };
    for (const auto &[attribute, role] : specialUse)
        if (attributes.contains(attribute))
            return role;
    static const QHash<QString, QString> byName {
        { QStringLiteral("sent"), QStringLiteral("sent") },
        { QStringLiteral("sent items"), QStringLiteral("sent") },
        { QStringLiteral("sent messages"), QStringLiteral("sent") },
        { QStringLiteral("drafts"), QStringLiteral("drafts") },
        { QStringLiteral("draft"), QStringLiteral("drafts") },
        { QStringLiteral("trash"), QStringLiteral("trash") },
        { QStringLiteral("deleted items"), QStringLiteral("trash") },
        { QStringLiteral("deleted messages"), QStringLiteral("trash") },
        { QStringLiteral("junk"), QStringLiteral("junk") },
        { QStringLiteral("spam"), QStringLiteral("junk") },
        { QStringLiteral("junk e-mail"), QStringLiteral("junk") },
        { QStringLiteral("bulk mail"), QStringLiteral("junk") },
        { QStringLiteral("archive"), QStringLiteral("archive") },
        { QStringLiteral("all mail"), QStringLiteral("archive") },
    };
    if (const auto it = byName.constFind(name.toLower()); it != byName.cend())
        return *it;
    return std::nullopt;
}

std::optional<Email> IMAPSession::email(const IMAPResponse &response, const QString &mailbox, bool bodyIsHeaderOnly)
{
    if (!response.isUntagged())
        return std::nullopt;
    const auto fetched = response.fetched();
    if (!fetched)
        return std::nullopt;
    const IMAPItems &items = fetched->items;
    const std::optional<qint64> uid = items.value(QStringLiteral("UID")).integer();
    if (!uid || *uid <= 0) // UIDs are positive (RFC 3501, nz-number); anything else names no message
        return std::nullopt;

    // The literal's bytes go to the MIME reader as they came: 8-bit text in its own charset and
    // binary parts must not pass through any UTF-8 reading first.
    QByteArray text;
    for (const char *name : { "BODY[]", "BODY[HEADER]", "RFC822", "RFC822.HEADER" }) {
        const auto index = items.value(QLatin1String(name)).literalIndex();
        if (index && *index >= 0 && *index < response.literals.size()) {
            text = response.literals.at(*index);
            break;
        }
    }
    if (text.isEmpty() && !response.literals.isEmpty())
        text = response.literals.first();
    if (bodyIsHeaderOnly)
        text += "\r\n\r\n";

    const QString id = identifier(mailbox, *uid);
    Email email = MIMEMessage::parse(text, id);
    email.blobId = id;
    if (email.references && !email.references->isEmpty())
        email.threadId = email.references->first();
    else if (email.messageId && !email.messageId->isEmpty())
        email.threadId = email.messageId->first();
    else
        email.threadId = id;
    email.mailboxIds = JMAPSet { { mailbox, true } };
    const auto flags = items.value(QStringLiteral("FLAGS")).items();
    email.keywords = flags ? keywords(*flags) : JMAPSet {};
    if (const auto size = items.value(QStringLiteral("RFC822.SIZE")).integer())
        email.size = *size;
    if (const auto internal = items.value(QStringLiteral("INTERNALDATE")).text())
        if (auto date = MIMEMessage::date(*internal))
            email.receivedAt = *date;
    if (!email.receivedAt)
        email.receivedAt = email.sentAt;
    return email;
}

} // namespace ostrel
