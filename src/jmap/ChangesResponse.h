/*
 * Holds the decoded answer to a change query: the state reached and three lists of ids, tied to
 * their JSON names by jsonFields().
 */
#pragma once
// The answer of a JMAP /changes (RFC 8620, section 5.2).

#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

struct ChangesResponse {
    // Only the std::optional members can record that the server left them out; newState and the id
    // lists cannot.
    std::optional<QString> accountId;
    std::optional<QString> oldState;
    QString newState;
    std::optional<bool> hasMoreChanges;
    QStringList created;
    QStringList updated;
    QStringList destroyed;

    static auto jsonFields()
    {
        using R = ChangesResponse;
        return std::tuple(jsonField("accountId", &R::accountId), jsonField("oldState", &R::oldState),
            jsonField("newState", &R::newState), jsonField("hasMoreChanges", &R::hasMoreChanges),
            jsonField("created", &R::created), jsonField("updated", &R::updated),
            jsonField("destroyed", &R::destroyed));
    }
};

} // namespace ostrel
