#pragma once
// Turns the model's search filter into the mailbox to search and the criteria of an IMAP UID SEARCH.
// Texts that cannot travel between double quotes (a character outside printable ASCII, a line break)
// are written as synchronising literals in their wire form, "{n}" CR LF and the n UTF-8 bytes; such
// criteria must be sent with CHARSET UTF-8 (IMAPSession::search does that).

#include "core/MailFilter.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <optional>

namespace ostrel::IMAPSearch {

// The mailbox of the first inMailbox condition, depth first through and, or and not; none without one.
std::optional<QString> mailbox(const std::optional<MailFilter> &filter);
// What the filter asks of attachments where IMAP search cannot test it: the flag of a hasAttachment
// condition that every match must meet (the filter itself, or a member of an `and`, at any depth of
// nested `and`s); none when no such condition binds every match.
std::optional<bool> attachmentCondition(const std::optional<MailFilter> &filter);
// The criteria text, "ALL" when the filter is absent or gives none. Dates are days in `zone`.
QString criteria(const std::optional<MailFilter> &filter, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The search key of a keyword condition: SEEN, UNSEEN, ..., KEYWORD flag, UNKEYWORD flag; none for a
// keyword that has no flag on the server.
std::optional<QString> flagTerm(const QString &keyword, bool negated);
// The IMAP date of the day the point in time falls on in `zone`: 1-Mar-2024.
QString day(const QDateTime &date, const QTimeZone &zone = QTimeZone::systemTimeZone());
// A search text as a quoted string, or as a literal when quotes cannot carry it.
QString string(const QString &text);
// Whether criteria hold a literal (and so need CHARSET UTF-8).
bool hasLiteral(const QString &criteria);

} // namespace ostrel::IMAPSearch
