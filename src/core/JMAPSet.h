#pragma once
// A JMAP set (mailboxIds, keywords): a map whose keys count only while their value is true.

#include "core/JSONCoding.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

using JMAPSet = QMap<QString, bool>;

// True when `key` maps to true; a key mapped to false, and a missing map, read as absent.
inline bool holds(const std::optional<JMAPSet> &set, const QString &key)
{
    return set && set->value(key, false);
}

// Writes a text-keyed map as a JSON object and reads it with the shared map coder. Stands in for the
// shared coder's writer, which does not build for QMap values yet.
struct TextKeyedMapCoder {
    template <typename T> JSON encode(const QMap<QString, T> &map) const
    {
        QList<JSONObject::Member> members;
        members.reserve(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            members.emplaceBack(it.key(), JSONCoder<T>::encode(it.value()));
        return JSON(JSONObject::fromMembers(std::move(members)));
    }
    template <typename T> void decode(const JSON &json, QMap<QString, T> &out) const
    {
        out = JSONCoder<QMap<QString, T>>::decode(json);
    }
};

} // namespace ostrel
