#pragma once
// The one date rule of every record that crosses the JMAP wire or is stored as JSON: RFC 3339 in UTC,
// written without fractional seconds ("2024-05-01T09:30:00Z"), read with or without them and with
// "Z" or a numeric "+hh:mm" offset. Stateless, so it is safe from every thread at once.
//
// Records themselves are written and read through core/JSONCoding.h (toJSON, fromJSON,
// encodeJSONText, decodeJSONText), which uses this rule for every QDateTime field.

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <optional>

namespace ostrel {

class JSON;

namespace JMAPCoder {

// The UTCDate text of a point in time; any fraction of a second is dropped. Empty for an invalid date.
QString string(const QDateTime &from);

// The point in time (in UTC) of an RFC 3339 date-time, or none when the whole text is not one.
std::optional<QDateTime> date(QStringView text);

// The date rule as the record coder applies it.
// Fails with DecodingError: the type-mismatch error for a non-string, DataCorrupted
// "Unparseable JMAP UTCDate: " + the text for a string that is no date-time.
QDateTime decodeDate(const JSON &value);
// Fails with EncodingError for an invalid date.
JSON encodeDate(const QDateTime &date);

} // namespace JMAPCoder
} // namespace ostrel
