#pragma once
// The answer of a JMAP /set (RFC 8620, section 5.3), over the type of the created objects' server-set
// properties, and the refusal of one object.

#include "core/JSON.h"
#include "core/JSONCoding.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

struct SetError {
    QString type;
    std::optional<QString> description;
    std::optional<QStringList> properties;

    static auto jsonFields()
    {
        return std::tuple(jsonField("type", &SetError::type), jsonField("description", &SetError::description),
            jsonField("properties", &SetError::properties));
    }
};

template <typename T> struct SetResponse {
    std::optional<QString> accountId;
    std::optional<QString> oldState;
    std::optional<QString> newState;
    std::optional<QMap<QString, T>> created;
    // The server's changes to each updated object, or null.
    std::optional<QMap<QString, JSON>> updated;
    std::optional<QStringList> destroyed;
    std::optional<QMap<QString, SetError>> notCreated;
    std::optional<QMap<QString, SetError>> notUpdated;
    std::optional<QMap<QString, SetError>> notDestroyed;

    // The first refusal: of "notCreated", else "notUpdated", else "notDestroyed" (each in key order).
    // Callers treat a present one as the failure of the whole /set.
    std::optional<SetError> firstError() const
    {
        for (const auto *refused : { &notCreated, &notUpdated, &notDestroyed })
            if (*refused && !(*refused)->isEmpty())
                return (*refused)->first();
        return std::nullopt;
    }

    // The keys of "updated", in key order.
    QStringList updatedIds() const { return updated ? updated->keys() : QStringList(); }

    static auto jsonFields()
    {
        using R = SetResponse<T>;
        return std::tuple(jsonField("accountId", &R::accountId), jsonField("oldState", &R::oldState),
            jsonField("newState", &R::newState), jsonField("created", &R::created), jsonField("updated", &R::updated),
            jsonField("destroyed", &R::destroyed), jsonField("notCreated", &R::notCreated),
            jsonField("notUpdated", &R::notUpdated), jsonField("notDestroyed", &R::notDestroyed));
    }
};

} // namespace ostrel
