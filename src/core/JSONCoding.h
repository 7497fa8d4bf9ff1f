#pragma once
// The one table-driven JSON coding of records. A record lists its keys once:
//
//     struct EmailAddress {
//         std::optional<QString> name;
//         QString email;
//         static auto jsonFields()
//         {
//             return std::tuple(jsonField("name", &EmailAddress::name), jsonField("email", &EmailAddress::email));
//         }
//     };
//
// and is then written and read with toJSON(record) / fromJSON<EmailAddress>(json), or straight from
// and to text with decodeJSONText<EmailAddress>(bytes) / encodeJSONText(record).
//
// Rules: a std::optional field is optional, every other field required. A required key that is missing,
// or holds a value of the wrong JSON type (null included), fails the whole record; a missing or null
// optional key reads as absent; an absent optional is written by leaving its key out, never as null;
// unknown keys are ignored. A field may name a default for a missing or null key:
// jsonField("sortOrder", &Mailbox::sortOrder).orDefault(0). Failures are DecodingError (with the key
// path of the failing value) and EncodingError.
//
// Field types: QString, bool, every integer type, double and float, QDateTime (the JMAP UTCDate rule of
// JMAPCoder), JSON (passed through), JSONObject, QUuid (upper-case text, read in either case), QUrl,
// QByteArray (base64), std::optional<T> and OutOfLine<T> (alike), QList<T> / QStringList / std::vector<T>,
// maps from QString to T (QMap, QHash, std::map), other records, and enumerations with raw values. A field
// with an odd shape names a coder of its own: jsonField("keywords", &Email::keywords, JMAPSetCoder{}).
//
// Enumerations: an enum E is coded as its raw value when argument-dependent lookup finds both
//     R rawValue(E)                                            (R: QString, an integer, ...)
//     std::optional<E> fromRawValue(std::type_identity<E>, const R &)
// Any other type: specialise JSONCoder<T> with `static JSON encode(const T &)` and
// `static T decode(const JSON &)` (throwing DecodingError).

#include "core/DecodingError.h"
#include "core/JMAPCoder.h"
#include "core/JSON.h"
#include "core/OutOfLine.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel {

template <typename T, typename Enable = void> struct JSONCoder;

namespace json_detail {

template <typename T> struct IsOptional : std::false_type {
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
};
template <typename T> struct IsOptional<OutOfLine<T>> : std::true_type {
};

template <typename T> struct ValueOf {
    using type = T;
};
template <typename T> struct ValueOf<std::optional<T>> {
    using type = T;
};
template <typename T> struct ValueOf<OutOfLine<T>> {
    using type = T;
};

template <typename T, typename = void> struct HasFields : std::false_type {
};
template <typename T> struct HasFields<T, std::void_t<decltype(T::jsonFields())>> : std::true_type {
};

// Coders that can decode into a value in place (records).
template <typename T, typename = void> struct HasDecodeInto : std::false_type {
};
template <typename T>
struct HasDecodeInto<T,
    std::void_t<decltype(JSONCoder<T>::decodeInto(std::declval<const JSON &>(), std::declval<T &>()))>>
    : std::true_type {
};

template <typename E, typename = void> struct HasRawValue : std::false_type {
};
template <typename E>
struct HasRawValue<E,
    std::void_t<decltype(rawValue(std::declval<E>())),
        decltype(fromRawValue(std::type_identity<E> {}, rawValue(std::declval<E>())))>> : std::is_enum<E> {
};

// Out of line, so the header stays small.
qint64 decodeSigned(const JSON &json, qint64 minimum, qint64 maximum);
quint64 decodeUnsigned(const JSON &json, quint64 maximum);
double decodeDouble(const JSON &json);
JSON encodeDouble(double value);
[[noreturn]] void throwInvalidRawValue(const JSON &json);
[[noreturn]] void throwUnencodable();

// A record's keys in member order (UTF-16 code units), made once per record type, so that one walk
// over an object's sorted members finds every field's value.
struct FieldIndex {
    std::vector<const QString *> keys; // sorted
    std::vector<quint16> fields; // the declaration index of each sorted key
};
FieldIndex makeFieldIndex(std::initializer_list<const QString *> keys);
// For each field in declaration order, its member's value in `object`, or nullptr.
void matchFields(const JSONObject &object, const FieldIndex &index, const JSON **found);

} // namespace json_detail

// ---------------------------------------------------------------------------------------------------
// Coders of single types

template <> struct JSONCoder<JSON> {
    static JSON encode(const JSON &value);
    static JSON decode(const JSON &json) { return json; }
};

template <> struct JSONCoder<JSONObject> {
    static JSON encode(const JSONObject &value);
    static JSONObject decode(const JSON &json);
};

template <> struct JSONCoder<QString> {
    static JSON encode(const QString &value) { return JSON(value); }
    static QString decode(const JSON &json);
};

template <> struct JSONCoder<bool> {
    static JSON encode(bool value) { return JSON(value); }
    static bool decode(const JSON &json);
};

template <typename T> struct JSONCoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static JSON encode(T value) { return JSON(value); }
    static T decode(const JSON &json)
    {
        if constexpr (std::is_signed_v<T>)
            return T(json_detail::decodeSigned(json, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        else
            return T(json_detail::decodeUnsigned(json, std::numeric_limits<T>::max()));
    }
};

template <typename T> struct JSONCoder<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    // A non-finite number has no JSON form: EncodingError.
    static JSON encode(T value) { return json_detail::encodeDouble(double(value)); }
    static T decode(const JSON &json) { return T(json_detail::decodeDouble(json)); }
};

template <> struct JSONCoder<QDateTime> {
    static JSON encode(const QDateTime &value) { return JMAPCoder::encodeDate(value); }
    static QDateTime decode(const JSON &json) { return JMAPCoder::decodeDate(json); }
};

template <> struct JSONCoder<QUuid> {
    static JSON encode(const QUuid &value);
    static QUuid decode(const JSON &json);
};

template <> struct JSONCoder<QUrl> {
    static JSON encode(const QUrl &value);
    static QUrl decode(const JSON &json);
};

template <> struct JSONCoder<QByteArray> {
    static JSON encode(const QByteArray &value);
    static QByteArray decode(const JSON &json);
};

// Inside a container, an optional element is null when absent.
template <typename T> struct JSONCoder<OutOfLine<T>> {
    static JSON encode(const OutOfLine<T> &value) { return value ? JSONCoder<T>::encode(*value) : JSON(); }
    static OutOfLine<T> decode(const JSON &json)
    {
        if (json.isNull())
            return std::nullopt;
        return JSONCoder<T>::decode(json);
    }
};

template <typename T> struct JSONCoder<std::optional<T>> {
    static JSON encode(const std::optional<T> &value) { return value ? JSONCoder<T>::encode(*value) : JSON(); }
    static std::optional<T> decode(const JSON &json)
    {
        if (json.isNull())
            return std::nullopt;
        return JSONCoder<T>::decode(json);
    }
};

namespace json_detail {

template <typename List> JSON encodeList(const List &list)
{
    using T = typename List::value_type;
    JSONArray array;
    array.reserve(qsizetype(list.size()));
    for (const T &element : list)
        array.append(JSONCoder<T>::encode(element));
    return JSON(std::move(array));
}

template <typename List> List decodeList(const JSON &json)
{
    using T = typename List::value_type;
    if (json.type() != JSON::Type::Array)
        throw DecodingError::typeMismatch(QStringLiteral("an array"), json);
    const JSONArray &array = json.toArray();
    List list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            if constexpr (HasDecodeInto<T>::value) {
                // Records are decoded in their place in the list rather than moved there.
                list.emplace_back();
                JSONCoder<T>::decodeInto(array.at(i), list.back());
            } else {
                list.push_back(JSONCoder<T>::decode(array.at(i)));
            }
        } catch (const DecodingError &e) {
            throw e.prefixed(QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
        }
    }
    return list;
}

template <typename Map, typename T> JSON encodeMap(const Map &map)
{
    QList<JSONObject::Member> members;
    members.reserve(qsizetype(map.size()));
    if constexpr (std::is_same_v<Map, std::map<QString, T>>) {
        for (const auto &[key, value] : map)
            members.emplaceBack(key, JSONCoder<T>::encode(value));
    } else {
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            members.emplaceBack(it.key(), JSONCoder<T>::encode(it.value()));
    }
    return JSON(JSONObject::fromMembers(std::move(members)));
}

template <typename Map, typename T> Map decodeMap(const JSON &json)
{
    if (json.type() != JSON::Type::Object)
        throw DecodingError::typeMismatch(QStringLiteral("an object"), json);
    Map map;
    for (const JSONObject::Member &m : json.toObject()) {
        try {
            if constexpr (std::is_same_v<Map, std::map<QString, T>>)
                map.emplace_hint(map.end(), m.first, JSONCoder<T>::decode(m.second));
            else
                map.insert(m.first, JSONCoder<T>::decode(m.second));
        } catch (const DecodingError &e) {
            throw e.prefixed(m.first);
        }
    }
    return map;
}

} // namespace json_detail

template <typename T> struct JSONCoder<QList<T>> {
    static JSON encode(const QList<T> &value) { return json_detail::encodeList(value); }
    static QList<T> decode(const JSON &json) { return json_detail::decodeList<QList<T>>(json); }
};

template <typename T> struct JSONCoder<std::vector<T>> {
    static JSON encode(const std::vector<T> &value) { return json_detail::encodeList(value); }
    static std::vector<T> decode(const JSON &json) { return json_detail::decodeList<std::vector<T>>(json); }
};

template <typename T> struct JSONCoder<QMap<QString, T>> {
    static JSON encode(const QMap<QString, T> &value) { return json_detail::encodeMap<QMap<QString, T>, T>(value); }
    static QMap<QString, T> decode(const JSON &json) { return json_detail::decodeMap<QMap<QString, T>, T>(json); }
};

template <typename T> struct JSONCoder<QHash<QString, T>> {
    static JSON encode(const QHash<QString, T> &value) { return json_detail::encodeMap<QHash<QString, T>, T>(value); }
    static QHash<QString, T> decode(const JSON &json) { return json_detail::decodeMap<QHash<QString, T>, T>(json); }
};

template <typename T> struct JSONCoder<std::map<QString, T>> {
    static JSON encode(const std::map<QString, T> &value)
    {
        return json_detail::encodeMap<std::map<QString, T>, T>(value);
    }
    static std::map<QString, T> decode(const JSON &json)
    {
        return json_detail::decodeMap<std::map<QString, T>, T>(json);
    }
};

// Enumerations with raw values (see the top of this file).
template <typename E> struct JSONCoder<E, std::enable_if_t<json_detail::HasRawValue<E>::value>> {
    using Raw = std::decay_t<decltype(rawValue(std::declval<E>()))>;
    static JSON encode(E value) { return JSONCoder<Raw>::encode(rawValue(value)); }
    static E decode(const JSON &json)
    {
        if (std::optional<E> value = fromRawValue(std::type_identity<E> {}, JSONCoder<Raw>::decode(json)))
            return *value;
        json_detail::throwInvalidRawValue(json);
    }
};

// ---------------------------------------------------------------------------------------------------
// Field coders: how one field's value (the value inside a std::optional) becomes JSON and back.
// A coder of one's own has `JSON encode(const V &) const` and `void decode(const JSON &, V &out) const`.

// The default: the field type's JSONCoder.
struct DefaultFieldCoder {
    template <typename V> JSON encode(const V &value) const { return JSONCoder<V>::encode(value); }
    template <typename V> void decode(const JSON &json, V &out) const { out = JSONCoder<V>::decode(json); }
};

// A JMAP set ("mailboxIds", "keywords"): an object mapping each member to true. A member counts only
// when its value is true; each member is written with true. For QSet<QString> and QStringList fields.
struct JMAPSetCoder {
    template <typename Set> JSON encode(const Set &set) const
    {
        QList<JSONObject::Member> members;
        members.reserve(qsizetype(set.size()));
        for (const QString &name : set)
            members.emplaceBack(name, JSON(true));
        return JSON(JSONObject::fromMembers(std::move(members)));
    }
    template <typename Set> void decode(const JSON &json, Set &out) const
    {
        if (json.type() != JSON::Type::Object)
            throw DecodingError::typeMismatch(QStringLiteral("an object"), json);
        Set set;
        for (const JSONObject::Member &m : json.toObject()) {
            if (m.second.type() != JSON::Type::Bool)
                throw DecodingError::typeMismatch(QStringLiteral("a Boolean"), m.second).prefixed(m.first);
            if (m.second.toBool()) {
                if constexpr (std::is_same_v<Set, QSet<QString>>)
                    set.insert(m.first);
                else
                    set.append(m.first);
            }
        }
        out = std::move(set);
    }
};

// ---------------------------------------------------------------------------------------------------
// Records

// One entry of a record's key list. Made by jsonField(); see the top of this file.
template <typename Owner, typename Member, typename Coder> struct JSONField {
    using Value = typename json_detail::ValueOf<Member>::type;
    static constexpr bool optional = json_detail::IsOptional<Member>::value;

    QString key;
    Member Owner::*member;
    Coder coder;
    std::optional<Value> fallback;

    // The value a missing or null key reads as (instead of failing, or of staying absent).
    JSONField orDefault(Value value) const
    {
        JSONField copy = *this;
        copy.fallback = std::move(value);
        return copy;
    }

    void encodeInto(const Owner &owner, QList<JSONObject::Member> &members) const
    {
        const Member &value = owner.*member;
        if constexpr (optional) {
            if (value)
                members.emplaceBack(key, coder.encode(*value));
        } else {
            members.emplaceBack(key, coder.encode(value));
        }
    }

    void decodeFrom(const JSONObject &object, Owner &owner) const { decodeValue(object.find(key), owner); }

    // `json` is the key's value, nullptr when the key is missing.
    void decodeValue(const JSON *json, Owner &owner) const
    {
        if (!json || (json->isNull() && (optional || fallback))) {
            if (fallback)
                owner.*member = *fallback;
            else if constexpr (optional)
                owner.*member = std::nullopt;
            else
                throw DecodingError::keyNotFound(key);
            return;
        }
        try {
            if constexpr (optional) {
                Value value {};
                coder.decode(*json, value);
                owner.*member = std::move(value);
            } else {
                coder.decode(*json, owner.*member);
            }
        } catch (const DecodingError &e) {
            throw e.prefixed(key);
        }
    }
};

template <typename Owner, typename Member>
JSONField<Owner, Member, DefaultFieldCoder> jsonField(const char *key, Member Owner::*member)
{
    return { QString::fromUtf8(key), member, DefaultFieldCoder {}, std::nullopt };
}

template <typename Owner, typename Member, typename Coder>
JSONField<Owner, Member, Coder> jsonField(const char *key, Member Owner::*member, Coder coder)
{
    return { QString::fromUtf8(key), member, std::move(coder), std::nullopt };
}

template <typename T> struct JSONCoder<T, std::enable_if_t<json_detail::HasFields<T>::value>> {
    static const auto &fields()
    {
        static const auto table = T::jsonFields();
        return table;
    }
    static JSON encode(const T &value)
    {
        const auto &table = fields();
        QList<JSONObject::Member> members;
        members.reserve(qsizetype(std::tuple_size_v<std::decay_t<decltype(table)>>));
        std::apply([&](const auto &...field) { (field.encodeInto(value, members), ...); }, table);
        return JSON(JSONObject::fromMembers(std::move(members)));
    }
    static const json_detail::FieldIndex &index()
    {
        static const json_detail::FieldIndex table
            = std::apply([](const auto &...field) { return json_detail::makeFieldIndex({ &field.key... }); }, fields());
        return table;
    }
    static T decode(const JSON &json)
    {
        T value {};
        decodeInto(json, value);
        return value;
    }
    // Decodes into a value-initialised record; fields are decoded (and fail) in their declared order.
    static void decodeInto(const JSON &json, T &value)
    {
        if (json.type() != JSON::Type::Object)
            throw DecodingError::typeMismatch(QStringLiteral("an object"), json);
        constexpr size_t count = std::tuple_size_v<std::decay_t<decltype(fields())>>;
        const JSON *found[count > 0 ? count : 1];
        json_detail::matchFields(json.toObject(), index(), found);
        std::apply(
            [&](const auto &...field) {
                [[maybe_unused]] size_t i = 0;
                (field.decodeValue(found[i++], value), ...);
            },
            fields());
    }
};

// ---------------------------------------------------------------------------------------------------
// Entry points

// Fails with EncodingError (a non-finite number, an invalid date).
template <typename T> JSON toJSON(const T &value)
{
    return JSONCoder<T>::encode(value);
}

// Fails with DecodingError.
template <typename T> T fromJSON(const JSON &json)
{
    return JSONCoder<T>::decode(json);
}

// One parse of the text, then the record; fails with DecodingError (also for text that is not JSON).
template <typename T> T decodeJSONText(QByteArrayView utf8)
{
    return fromJSON<T>(JSON::parse(utf8));
}

// Compact UTF-8 JSON text; fails with EncodingError.
template <typename T> QByteArray encodeJSONText(const T &value)
{
    std::optional<QByteArray> text = toJSON(value).toJSONText();
    if (!text)
        json_detail::throwUnencodable();
    return std::move(*text);
}

template <typename T> JSON JSON::encode(const T &record)
{
    return toJSON(record);
}

// Refuses a value holding a non-finite number, as going through text would.
template <typename T> T JSON::decode() const
{
    if (!isEncodable())
        json_detail::throwUnencodable();
    return fromJSON<T>(*this);
}

} // namespace ostrel
