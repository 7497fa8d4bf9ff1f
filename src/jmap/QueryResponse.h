/*
 * Pairs the JSON names of a query's answer with the members of one plain struct, in which
 * everything but the id list is optional, so an absent value can be told from zero or false.
 */
#pragma once
// The answer of a JMAP /query (RFC 8620, section 5.5).

#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

struct QueryResponse {
    std::optional<QString> accountId;
    std::optional<QString> queryState;
    std::optional<bool> canCalculateChanges;
    std::optional<qint64> position;
    QStringList ids;
    std::optional<qint64> total;
    std::optional<qint64> limit;

    // A new member needs its pair here too: these names and member pointers are the link between
    // the JSON and the struct.
    static auto jsonFields()
    {
        using R = QueryResponse;
        return std::tuple(jsonField("accountId", &R::accountId), jsonField("queryState", &R::queryState),
            jsonField("canCalculateChanges", &R::canCalculateChanges), jsonField("position", &R::position),
            jsonField("ids", &R::ids), jsonField("total", &R::total), jsonField("limit", &R::limit));
    }
};

} // namespace ostrel
