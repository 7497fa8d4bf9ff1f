#pragma once
// The answer of a JMAP /get (RFC 8620, section 5.1), over the type of the listed objects.

#include "core/JSONCoding.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

template <typename T> struct GetResponse {
    std::optional<QString> accountId;
    std::optional<QString> state;
    QList<T> list;
    std::optional<QStringList> notFound;

    static auto jsonFields()
    {
        using R = GetResponse<T>;
        return std::tuple(jsonField("accountId", &R::accountId), jsonField("state", &R::state),
            jsonField("list", &R::list), jsonField("notFound", &R::notFound));
    }
};

} // namespace ostrel
