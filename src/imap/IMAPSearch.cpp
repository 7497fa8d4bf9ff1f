/*
 * Translates a filter tree into IMAP search keys by walking it recursively. criteria() is the way
 * in: it calls translate(), which gives the text for one condition and none for a condition that
 * has no search key. Such conditions drop out of the group around them and leave no trace in the
 * criteria, so mailbox() and attachmentCondition() walk the same tree to read two of the dropped
 * kinds for the caller. Texts pass through string(), which may put a literal into the criteria,
 * and hasLiteral() tells the sender about it.
 */
#include "imap/IMAPSearch.h"

#include "imap/IMAPQuote.h"
#include "imap/IMAPSession.h"

#include <QtCore/QLocale>

namespace ostrel::IMAPSearch {

namespace {

// Declared ahead because memberCriteria() and translate() call each other.
std::optional<QString> translate(const MailFilter &filter, const QTimeZone &zone);

QList<QString> memberCriteria(const MailFilter &filter, const QTimeZone &zone)
{
    QList<QString> parts;
    for (const MailFilter &member : filter.conditions())
        if (auto text = translate(member, zone); text && !text->isEmpty())
            parts << *text;
    return parts;
}

// OR and NOT take one search key each; a member that is several keys is grouped so that it keeps
// its meaning.
QString single(const QString &criteria, const MailFilter &member)
{
    // An `and` of a sender and a subject gives FROM "a" SUBJECT "b". Without the parentheses, an
    // OR in front would take these two keys as its alternatives, and a NOT would negate only the
    // first.
    return member.kind() == MailFilter::Kind::and_ && criteria.contains(QLatin1Char(' '))
            && !criteria.startsWith(QLatin1Char('('))
        ? QLatin1Char('(') + criteria + QLatin1Char(')')
        : criteria;
}

std::optional<QString> translate(const MailFilter &filter, const QTimeZone &zone)
{
    using Kind = MailFilter::Kind;
    switch (filter.kind()) {
    // These have no key here: a search runs inside the one selected mailbox, and attachments
    // cannot be tested.
    case Kind::inMailbox:
    case Kind::inMailboxOtherThan:
    case Kind::hasAttachment:
        return std::nullopt;
    case Kind::hasKeyword:
        return flagTerm(filter.textValue(), false);
    case Kind::notKeyword:
        return flagTerm(filter.textValue(), true);
    case Kind::text:
        return QStringLiteral("TEXT ") + string(filter.textValue());
    case Kind::from:
        return QStringLiteral("FROM ") + string(filter.textValue());
    case Kind::to:
        return QStringLiteral("TO ") + string(filter.textValue());
    case Kind::subject:
        return QStringLiteral("SUBJECT ") + string(filter.textValue());
    case Kind::body:
        return QStringLiteral("BODY ") + string(filter.textValue());
    // Both date keys compare whole days and ignore the time: BEFORE leaves the named day out,
    // SINCE includes it.
    case Kind::before:
        return QStringLiteral("BEFORE ") + day(filter.date(), zone);
    case Kind::after:
        return QStringLiteral("SINCE ") + day(filter.date(), zone);
    case Kind::and_: {
        const QList<QString> parts = memberCriteria(filter, zone);
        if (parts.isEmpty())
            return std::nullopt;
        // Keys written side by side must all match, so `and` needs no operator.
        return parts.join(QLatin1Char(' '));
    }
    case Kind::or_: {
        std::optional<QString> result;
        for (const MailFilter &member : filter.conditions()) {
            auto text = translate(member, zone);
            if (!text || text->isEmpty())
                continue;
            const QString key = single(*text, member);
            // OR stands in front of exactly two keys, so longer lists are nested to the left: a, b
            // and c become "OR OR a b c", read as (a or b) or c. A single remaining member stays
            // without OR, and no member at all gives none.
            result = result ? QStringLiteral("OR ") + *result + QLatin1Char(' ') + key : key;
        }
        return result;
    }
    case Kind::not_: {
        QStringList parts;
        // Each member is negated on its own and the results stand side by side, so a message
        // matches only when it meets none of them.
        for (const MailFilter &member : filter.conditions())
            if (auto text = translate(member, zone); text && !text->isEmpty())
                parts << QStringLiteral("NOT ") + single(*text, member);
        if (parts.isEmpty())
            return std::nullopt;
        return parts.join(QLatin1Char(' '));
    }
    }
    return std::nullopt;
}

bool quotable(const QString &text)
{
    // Quotes and backslashes pass, since IMAPQuote::quoted() escapes them. An empty text passes
    // too and becomes a pair of quotes.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

} // namespace

std::optional<QString> mailbox(const std::optional<MailFilter> &filter)
{
    if (!filter)
        return std::nullopt;
    switch (filter->kind()) {
    case MailFilter::Kind::inMailbox:
        return filter->textValue();
    case MailFilter::Kind::and_:
    case MailFilter::Kind::or_:
    case MailFilter::Kind::not_:
        // The first mailbox found ends the walk; further ones in the filter are not considered.
        for (const MailFilter &member : filter->conditions())
            if (auto found = mailbox(member))
                return found;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<bool> attachmentCondition(const std::optional<MailFilter> &filter)
{
    if (!filter)
        return std::nullopt;
    if (filter->kind() == MailFilter::Kind::hasAttachment)
        return filter->flag();
    // Under `or` a match may meet another member instead, and under `not` the flag would be turned
    // round, so neither is entered.
    if (filter->kind() != MailFilter::Kind::and_)
        return std::nullopt;
    // The test is whether there is an answer, not whether it is true: a flag of false, for
    // messages without attachments, is returned as well.
    for (const MailFilter &member : filter->conditions())
        if (const std::optional<bool> flag = attachmentCondition(member))
            return flag;
    return std::nullopt;
}

QString criteria(const std::optional<MailFilter> &filter, const QTimeZone &zone)
{
    if (!filter)
        return QStringLiteral("ALL");
    const std::optional<QString> text = translate(*filter, zone);
    // The search command needs at least one key. A filter that only names a mailbox therefore
    // becomes ALL, every message in it.
    return text && !text->isEmpty() ? *text : QStringLiteral("ALL");
}

std::optional<QString> flagTerm(const QString &keyword, bool negated)
{
    static const QList<std::pair<QString, QString>> system {
        { QStringLiteral("$seen"), QStringLiteral("SEEN") },
        { QStringLiteral("$flagged"), QStringLiteral("FLAGGED") },
        { QStringLiteral("$answered"), QStringLiteral("ANSWERED") },
        { QStringLiteral("$draft"), QStringLiteral("DRAFT") },
    };
    // The match is exact, in lower case. These four have keys of their own, negated by a prefix:
    // "$seen" gives SEEN or UNSEEN.
    for (const auto &[name, key] : system)
        if (keyword == name)
            return negated ? QStringLiteral("UN") + key : key;
    const std::optional<QString> flag = IMAPSession::flag(keyword);
    if (!flag)
        return std::nullopt;
    return (negated ? QStringLiteral("UNKEYWORD ") : QStringLiteral("KEYWORD ")) + *flag;
}

QString day(const QDateTime &date, const QTimeZone &zone)
{
    // The zone is applied before the date is taken: 23:30 UTC on 29 February 2024 is 1-Mar-2024 in
    // a zone one hour ahead. The C locale keeps the month names English, as IMAP requires,
    // whatever the user's language.
    return QLocale::c().toString(date.toTimeZone(zone).date(), QStringLiteral("d-MMM-yyyy"));
}

QString string(const QString &text)
{
    if (quotable(text))
        return IMAPQuote::quoted(text);
    // NUL may not appear even in a literal (RFC 3501, CHAR8); a search for it means nothing.
    QString cleaned = text;
    cleaned.remove(QChar(0));
    // The count is in UTF-8 bytes, not characters, and is taken after the removal: "für" has three
    // characters but is announced as {4}. IMAPSession::sendCriteria() cuts the literal out by this
    // number, so a wrong count would shift everything behind it.
    const QByteArray bytes = cleaned.toUtf8();
    return QStringLiteral("{%1}\r\n").arg(bytes.size()) + cleaned;
}

bool hasLiteral(const QString &criteria)
{
    // A quoted string cannot contain this sequence, because quotable() turns away CR and LF.
    return criteria.contains(QLatin1String("}\r\n"));
}

} // namespace ostrel::IMAPSearch
