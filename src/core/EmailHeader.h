#pragma once
// One raw header field of a MIME part, as the server reports it.

#include "core/JSONCoding.h"

#include <QtCore/QString>

namespace ostrel {

struct EmailHeader {
    QString name;
    QString value;
    static auto jsonFields()
    {
        return std::tuple(jsonField("name", &EmailHeader::name), jsonField("value", &EmailHeader::value));
    }
    friend bool operator==(const EmailHeader &, const EmailHeader &) = default;
};

size_t qHash(const EmailHeader &header, size_t seed = 0);

} // namespace ostrel
