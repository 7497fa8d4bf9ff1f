#pragma once
// One completion offered under the search field: the whole search text it puts into the field, its
// label, the explanation beside it and the name of the symbol shown with it.

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

namespace ostrel {

struct SearchSuggestion {
    QString completion;
    QString label;
    QString detail;
    QString symbol;

    // Suggestions are told apart by what they complete to.
    const QString &id() const { return completion; }
    friend bool operator==(const SearchSuggestion &, const SearchSuggestion &) = default;
};

inline size_t qHash(const SearchSuggestion &s, size_t seed = 0)
{
    return qHashMulti(seed, s.completion, s.label, s.detail, s.symbol);
}

} // namespace ostrel
