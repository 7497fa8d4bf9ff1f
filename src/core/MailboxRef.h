#pragma once
// A mailbox named across accounts and reloads: the account's id and the server's mailbox id. Stored by
// the favourites and the per-mailbox sounds, passed around by the sidebar.

#include "core/JSONCoding.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUuid>

namespace ostrel {

struct MailboxRef {
    QUuid accountId; // written in upper case, read in either case
    QString mailboxId;

    static auto jsonFields()
    {
        return std::tuple(
            jsonField("accountId", &MailboxRef::accountId), jsonField("mailboxId", &MailboxRef::mailboxId));
    }
    friend bool operator==(const MailboxRef &, const MailboxRef &) = default;
};

inline size_t qHash(const MailboxRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.accountId, ref.mailboxId);
}

namespace json_detail {
[[noreturn]] void throwOddPairs();
}

// A map keyed by mailbox references has no JSON object form, so it is stored as one flat array that
// alternates a reference and its value: [ref1, value1, ref2, value2, ...]. The order of the pairs means
// nothing; an odd length fails; a reference that occurs twice keeps its later value.
template <typename V> struct JSONCoder<QHash<MailboxRef, V>> {
    static JSON encode(const QHash<MailboxRef, V> &map)
    {
        JSONArray array;
        array.reserve(map.size() * 2);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            array.append(JSONCoder<MailboxRef>::encode(it.key()));
            array.append(JSONCoder<V>::encode(it.value()));
        }
        return JSON(std::move(array));
    }
    static QHash<MailboxRef, V> decode(const JSON &json)
    {
        if (json.type() != JSON::Type::Array)
            throw DecodingError::typeMismatch(QStringLiteral("an array"), json);
        const JSONArray &array = json.toArray();
        if (array.size() % 2 != 0)
            json_detail::throwOddPairs();
        QHash<MailboxRef, V> map;
        for (qsizetype i = 0; i < array.size(); i += 2) {
            qsizetype at = i;
            try {
                MailboxRef key = JSONCoder<MailboxRef>::decode(array.at(i));
                at = i + 1;
                map.insert(std::move(key), JSONCoder<V>::decode(array.at(i + 1)));
            } catch (const DecodingError &e) {
                throw e.prefixed(QLatin1Char('[') + QString::number(at) + QLatin1Char(']'));
            }
        }
        return map;
    }
};

} // namespace ostrel
