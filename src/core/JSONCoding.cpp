/*
 * Turns JSON values into C++ numbers, strings, Booleans, UUIDs, URLs and byte arrays and back, and
 * matches a record's keys to an object's members for the header's templates. Integer fields of any
 * width go through two range-checked functions, so a number that does not fit throws instead of
 * wrapping. For records, makeFieldIndex sorts the keys once per type; matchFields then fills, for
 * each object, a table of pointers that the record coder reads in declaration order. Those
 * pointers aim into the object, which must stay alive and unchanged while they are used.
 */
#include "core/JSONCoding.h"

#include "core/Uuid.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace json_detail {

namespace {

[[noreturn]] void throwDoesNotFit(const JSON &json)
{
    throw DecodingError(DecodingError::Kind::DataCorrupted,
        QStringLiteral("The number %1 does not fit the field.").arg(json.rawText()));
}

// A double read for an integer field: it must be whole and inside [minimum, limit).
bool wholeInRange(double d, double minimum, double limit)
{
    // The upper bound is exclusive because 2^63-1 and 2^64-1 have no exact double; callers pass
    // the power of two itself.
    return std::isfinite(d) && std::trunc(d) == d && d >= minimum && d < limit;
}

} // namespace

qint64 decodeSigned(const JSON &json, qint64 minimum, qint64 maximum)
{
    qint64 value = 0;
    if (json.type() == JSON::Type::Int) {
        value = json.toInt();
    } else if (json.type() == JSON::Type::Double) {
        // Text "3.0" reads into an integer field as 3; the value then goes through the range check below.
        if (!wholeInRange(json.toDouble(), -9223372036854775808.0, 9223372036854775808.0))
            throwDoesNotFit(json);
        // The cast comes after the range check, since converting a double outside qint64 is
        // undefined behaviour. For an 8-bit field, 300.0 becomes 300 here and fails against the
        // maximum 127 below.
        value = qint64(json.toDouble());
    } else {
        throw DecodingError::typeMismatch(QStringLiteral("an integer"), json);
    }
    if (value < minimum || value > maximum)
        throwDoesNotFit(json);
    return value;
}

quint64 decodeUnsigned(const JSON &json, quint64 maximum)
{
    quint64 value = 0;
    if (json.type() == JSON::Type::Int) {
        // Tested before the cast: -1 would wrap to 18446744073709551615 and pass as a valid
        // quint64.
        if (json.toInt() < 0)
            throwDoesNotFit(json);
        value = quint64(json.toInt());
    } else if (json.type() == JSON::Type::Double) {
        if (!wholeInRange(json.toDouble(), 0.0, 18446744073709551616.0))
            throwDoesNotFit(json);
        value = quint64(json.toDouble());
    } else {
        throw DecodingError::typeMismatch(QStringLiteral("an integer"), json);
    }
    if (value > maximum)
        throwDoesNotFit(json);
    return value;
}

double decodeDouble(const JSON &json)
{
    if (json.type() == JSON::Type::Double)
        return json.toDouble();
    // Integers beyond 2^53 may round: 9007199254740993 reads as 9007199254740992.
    if (json.type() == JSON::Type::Int)
        return double(json.toInt());
    throw DecodingError::typeMismatch(QStringLiteral("a number"), json);
}

JSON encodeDouble(double value)
{
    if (!std::isfinite(value))
        throw EncodingError(QStringLiteral("The number %1 cannot be written as JSON.").arg(value));
    return JSON(value);
}

void throwInvalidRawValue(const JSON &json)
{
    throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("Unknown value %1.").arg(json.rawText()));
}

void throwUnencodable()
{
    throw EncodingError(QStringLiteral("A number that is not finite cannot be written as JSON."));
}

namespace {

// The member order of JSONObject: UTF-16 code units.
inline int compareKeys(const QString &a, const QString &b) noexcept
{
    // This order must agree with the one the object's members are sorted in, or the walk in
    // matchFields would step past a key that is present and report it missing.
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    const qsizetype na = a.size(), nb = b.size();
    const qsizetype n = std::min(na, nb);
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    // When one key is a prefix of the other, the shorter sorts first: "name" before "names".
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

} // namespace

// For keys declared as "name", "email", the order {0, 1} sorts to {1, 0}, so keys points at
// "email", "name" and fields holds 1, 0. Only the pointers are kept, so the strings must outlive
// the index; the quint16 positions allow at most 65536 fields.
FieldIndex makeFieldIndex(std::initializer_list<const QString *> keys)
{
    FieldIndex index;
    std::vector<quint16> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint16(i);
    const QString *const *data = keys.begin();
    std::stable_sort(
        order.begin(), order.end(), [data](quint16 a, quint16 b) { return compareKeys(*data[a], *data[b]) < 0; });
    index.fields = order;
    for (quint16 i : order)
        index.keys.push_back(data[i]);
    return index;
}

// The caller provides one slot per key and need not initialise it, as both paths write every slot.
void matchFields(const JSONObject &object, const FieldIndex &index, const JSON **found)
{
    const size_t keys = index.keys.size();
    const qsizetype members = object.size();
    // Against a large object, a search per key costs less than a walk over every member.
    if (members > qsizetype(4 * keys + 16)) {
        // With 5 keys the cutoff is 36 members, so an object of 37 is searched.
        for (size_t k = 0; k < keys; ++k)
            found[index.fields[k]] = object.find(*index.keys[k]);
        return;
    }
    const JSONObject::Member *member = object.members().constData();
    const JSONObject::Member *const end = member + members;
    size_t k = 0;
    while (k < keys && member != end) {
        const int c = compareKeys(member->first, *index.keys[k]);
        if (c < 0) {
            ++member;
        } else if (c > 0) {
            // The current member already sorts after this key, so no later member can match it.
            found[index.fields[k++]] = nullptr;
        } else {
            // The member stays current: a key listed twice finds the same value.
            found[index.fields[k++]] = &member->second;
        }
    }
    // The members ran out first, so the remaining keys are absent.
    for (; k < keys; ++k)
        found[index.fields[k]] = nullptr;
}

} // namespace json_detail

JSON JSONCoder<JSON>::encode(const JSON &value)
{
    // Checked here because a passed-through value may hold a non-finite number that no field coder
    // has seen.
    if (!value.isEncodable())
        json_detail::throwUnencodable();
    return value;
}

JSON JSONCoder<JSONObject>::encode(const JSONObject &value)
{
    return JSONCoder<JSON>::encode(JSON(value));
}

JSONObject JSONCoder<JSONObject>::decode(const JSON &json)
{
    if (json.type() != JSON::Type::Object)
        throw DecodingError::typeMismatch(QStringLiteral("an object"), json);
    return json.toObject();
}

QString JSONCoder<QString>::decode(const JSON &json)
{
    if (json.type() != JSON::Type::String)
        throw DecodingError::typeMismatch(QStringLiteral("a string"), json);
    return json.toString();
}

bool JSONCoder<bool>::decode(const JSON &json)
{
    if (json.type() != JSON::Type::Bool)
        throw DecodingError::typeMismatch(QStringLiteral("a Boolean"), json);
    return json.toBool();
}

JSON JSONCoder<QUuid>::encode(const QUuid &value)
{
    return JSON(uuidText(value));
}

QUuid JSONCoder<QUuid>::decode(const JSON &json)
{
    // A value that is not a string fails here as a type mismatch; malformed text fails below as
    // corrupted data.
    const QString text = JSONCoder<QString>::decode(json);
    if (std::optional<QUuid> id = uuidFromText(text))
        return *id;
    throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("Invalid UUID string: ") + text);
}

JSON JSONCoder<QUrl>::encode(const QUrl &value)
{
    return JSON(value.toString(QUrl::FullyEncoded));
}

QUrl JSONCoder<QUrl>::decode(const JSON &json)
{
    const QString text = JSONCoder<QString>::decode(json);
    // Strict mode rejects malformed text, such as a stray percent sign, that Qt's tolerant mode
    // would repair.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty())
        throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("Invalid URL string: ") + text);
    return url;
}

JSON JSONCoder<QByteArray>::encode(const QByteArray &value)
{
    return JSON(QString::fromLatin1(value.toBase64()));
}

QByteArray JSONCoder<QByteArray>::decode(const JSON &json)
{
    const QString text = JSONCoder<QString>::decode(json);
    // Without the abort option Qt skips characters outside the Base64 alphabet and returns
    // whatever remains.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw DecodingError(
            DecodingError::Kind::DataCorrupted, QStringLiteral("Encountered Data is not valid Base64."));
    return result.decoded;
}

} // namespace ostrel
