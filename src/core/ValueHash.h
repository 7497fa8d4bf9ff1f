#pragma once
// Hashing helpers for the value records: optional fields and maps, which Qt does not hash itself.
// Consistent with the records' equality (an absent value hashes apart from any present one).

#include "core/OutOfLine.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <optional>

namespace ostrel {

template <typename T> size_t hashValue(const std::optional<T> &value, size_t seed);
template <typename T> size_t hashValue(const OutOfLine<T> &value, size_t seed);
template <typename T> size_t hashValue(const QList<T> &list, size_t seed);
template <typename K, typename V> size_t hashValue(const QMap<K, V> &map, size_t seed);

template <typename T> size_t hashValue(const T &value, size_t seed)
{
    using ::qHash;
    return qHash(value, seed);
}

template <typename T> size_t hashValue(const std::optional<T> &value, size_t seed)
{
    if (!value)
        return seed ^ 0x9e3779b9u;
    return hashValue(*value, seed + 1);
}

// Hashes as the std::optional of the same value does.
template <typename T> size_t hashValue(const OutOfLine<T> &value, size_t seed)
{
    if (!value)
        return seed ^ 0x9e3779b9u;
    return hashValue(*value, seed + 1);
}

template <typename T> size_t hashValue(const QList<T> &list, size_t seed)
{
    size_t h = seed ^ size_t(list.size());
    for (const T &item : list)
        h = h * 31 + hashValue(item, seed);
    return h;
}

template <typename K, typename V> size_t hashValue(const QMap<K, V> &map, size_t seed)
{
    size_t h = seed ^ size_t(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        h = h * 31 + (hashValue(it.key(), seed) ^ hashValue(it.value(), seed + 7));
    return h;
}

// Folds the hashes of several fields, in order.
template <typename... Fields> size_t hashFields(size_t seed, const Fields &...fields)
{
    size_t h = seed;
    ((h = h * 1000003u ^ hashValue(fields, seed)), ...);
    return h;
}

} // namespace ostrel
