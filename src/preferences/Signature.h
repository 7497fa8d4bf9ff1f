#pragma once
// The HTML signature of one sending identity, as the settings keep it ({"html": "..."}).

#include "core/JSONCoding.h"

#include <QtCore/QHash>
#include <QtCore/QString>

namespace ostrel {

struct Signature {
    QString html;

    // Nothing but white space: such a signature is never inserted.
    bool isEmpty() const { return html.trimmed().isEmpty(); }

    static auto jsonFields() { return std::tuple(jsonField("html", &Signature::html)); }
    friend bool operator==(const Signature &, const Signature &) = default;
};

inline size_t qHash(const Signature &signature, size_t seed = 0)
{
    return qHash(signature.html, seed);
}

} // namespace ostrel
