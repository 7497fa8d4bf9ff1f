#pragma once
// How the client writes strings in IMAP commands: quoted strings, the test for when a literal is
// needed instead, and mailbox names in modified UTF-7 (RFC 3501, section 5.1.3).

#include <QtCore/QString>

namespace ostrel::IMAPQuote {

// Backslashes doubled, then double quotes escaped, all in double quotes.
QString quoted(const QString &text);
// True when the text holds a CR, an LF or any character outside ASCII: such a text must go as a literal.
bool needsLiteral(const QString &text);
// "Entwürfe" -> "Entw&APw-rfe"; "a&b" -> "a&-b".
QString encodeMailbox(const QString &name);
// The reverse; malformed runs are kept or dropped as the server wrote them, never an error.
QString decodeMailbox(const QString &name);

} // namespace ostrel::IMAPQuote
