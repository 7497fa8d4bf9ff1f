/*
 * Ties the JSON names of a stored script to a struct in which only the id is not optional.
 */
#pragma once
// A JMAP SieveScript object (RFC 9661): one stored rules script.

#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct SieveScript {
    QString id;
    std::optional<QString> name;
    std::optional<QString> blobId;
    std::optional<bool> isActive;

    static auto jsonFields()
    {
        return std::tuple(jsonField("id", &SieveScript::id), jsonField("name", &SieveScript::name),
            jsonField("blobId", &SieveScript::blobId), jsonField("isActive", &SieveScript::isActive));
    }
    // Compares all four members, so a renamed or newly activated script differs from its earlier
    // copy.
    friend bool operator==(const SieveScript &, const SieveScript &) = default;
};

} // namespace ostrel
