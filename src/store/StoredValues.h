#pragma once
// Values in and out of the cache's columns: dates, stored JSON texts, and the compact forms this store
// writes for keyword and mailbox sets and To lists, read back without building JSON values.

#include "core/Email.h"
#include "core/EmailAddress.h"
#include "core/JSONCoding.h"
#include "store/Database.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

SQLValue dateValue(const std::optional<QDateTime> &date);
QDateTime dateFromSeconds(double seconds);

// A record as stored JSON text, in UTF-8 as the column holds it: "{}" when the record cannot be
// written.
template <typename T> QByteArray payloadUtf8(const T &record)
{
    JSON json;
    try {
        json = toJSON(record);
    } catch (const std::exception &) {
        return QByteArrayLiteral("{}");
    }
    return json.toJSONText().value_or(QByteArrayLiteral("null"));
}

// A keyword or mailbox set as a JSON object with the Booleans as the map holds them; NULL when absent.
std::optional<QByteArray> setText(const std::optional<JMAPSet> &set);

// The To list as a JSON array; the literal null when absent; NULL when it cannot be written.
std::optional<QByteArray> addressListText(const std::optional<QList<EmailAddress>> &to);

// A stored JSON text read back as a record; none for NULL, text that is not JSON, or JSON that is not
// a valid record of the type.
template <typename T> std::optional<T> decodeStored(const std::optional<QByteArray> &utf8)
{
    if (!utf8)
        return std::nullopt;
    try {
        return fromJSON<T>(JSON::fromJSONText(*utf8));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The Boolean members of a stored JSON object; none when the value is not an object.
std::optional<JMAPSet> booleanMembers(const JSON &json);

// A keyword or mailbox set in the compact form this store writes ({"name":true,...}, names without
// escapes), read without building JSON values; none for any other text, which the JSON reader then
// reads. The result is the one booleanMembers() gives for the same text.
std::optional<JMAPSet> compactBooleanObject(QByteArrayView text);

// A To list in the compact form this store writes ([{"email":"…","name":"…"},…], each name optional,
// texts without escapes), read without building JSON values; none for any other text, which the JSON
// reader then reads. The result is the one fromJSON<QList<EmailAddress>>() gives for the same text.
std::optional<QList<EmailAddress>> compactAddressList(QByteArrayView text);

// Stored JSON texts read as JSON::fromJSONText reads each alone, but with one parse for all of them
// where it can: every parse has a fixed cost, which a page of list rows would pay three times a row.
QList<JSON> readStoredTexts(const QList<const QByteArray *> &texts);

// Addresses without names from a recipients text: pieces between commas, empty pieces dropped, each
// trimmed of spaces and tabs (a blank piece gives an empty address).
QList<EmailAddress> splitRecipients(const QString &text);

} // namespace ostrel
