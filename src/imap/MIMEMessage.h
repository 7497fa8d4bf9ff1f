#pragma once
// Reading one raw message into the shared Email value, shaped as a JMAP server delivers it, and
// finding one body part of it again by its path. The reader works on the message's bytes: text
// parts are read in their declared charset, other parts stay byte for byte. Nothing here throws.

#include "core/Email.h"
#include "core/EmailAddress.h"
#include "imap/MIMEHeaders.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel::MIMEMessage {

// Multiparts nested deeper than this are kept whole, as one opaque attachment of their own type.
inline constexpr int maxNesting = 32;

// The message as an Email with this id: envelope fields, the body structure (part paths "1", "1.1",
// "1.2.1", ...; blob ids of the form id U+0002 path, absent when the id is empty), the decoded text
// and HTML bodies, the attachment list and a preview.
Email parse(QByteArrayView raw, const QString &id);

// The envelope fields of a message's header block alone (what follows an empty line is ignored). The
// body is unknown: no size, structure, body values, part lists, attachment mark or preview is set.
Email parseHeader(QByteArrayView header, const QString &id);

// The transfer-decoded bytes of the part at that path, found by the same numbering as parse; absent
// when the message has no such part.
std::optional<QByteArray> decodedPart(const QString &path, QByteArrayView raw);

// The addresses of an address-list header value as written (groups flattened to their members,
// comments dropped or, after a bare address, taken as its name; encoded words in names decoded).
// Pieces without an address are skipped.
QList<EmailAddress> parseAddressList(const QString &value);

// The message identifiers of the named field without their angle brackets; a value with no bracketed
// identifier is taken whole. Absent when the field is missing or holds nothing.
std::optional<QStringList> identifiers(QStringView name, const QList<MIMEHeaders::Field> &fields);

// An RFC 5322 date (optional weekday, seconds optional, a numeric or named zone required; comments
// ignored) as a UTC point in time; absent when it cannot be read.
std::optional<QDateTime> date(QStringView text);

} // namespace ostrel::MIMEMessage
