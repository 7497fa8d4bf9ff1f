#pragma once
// The fetched, decoded text of one text part of a message.

#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct EmailBodyValue {
    QString value;
    std::optional<bool> isEncodingProblem;
    // The text was cut at the size the caller asked for.
    std::optional<bool> isTruncated;
    static auto jsonFields()
    {
        return std::tuple(jsonField("value", &EmailBodyValue::value),
            jsonField("isEncodingProblem", &EmailBodyValue::isEncodingProblem),
            jsonField("isTruncated", &EmailBodyValue::isTruncated));
    }
    friend bool operator==(const EmailBodyValue &, const EmailBodyValue &) = default;
};

size_t qHash(const EmailBodyValue &value, size_t seed = 0);

} // namespace ostrel
