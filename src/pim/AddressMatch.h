#pragma once
// How well an address of the address book matches what the user has typed in an address field, and
// the ranked suggestions built from it.

#include "core/EmailAddress.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class AddressMatch {
public:
    AddressMatch() = delete;

    // 0 the address is the query; 1 it begins with it; 2 (query with "@") its local part and domain
    // begin with the query's; 3 (query without "@") the name begins with it; 4 a word of the name does;
    // 5 the address or the name contains it. None when it does not match. `query` is trimmed and
    // lower-cased by the caller.
    static std::optional<int> rank(const QString &address, const std::optional<QString> &name, const QString &query);

    // What the user typed as a query: horizontal white space trimmed (not line breaks), lower-cased.
    static QString query(const QString &typed);
    // At most `limit` entries of `addressBook` that match `typed`, best rank first, equal ranks in
    // address-book order; none for a query shorter than two characters.
    static QList<EmailAddress> suggestions(const QList<EmailAddress> &addressBook, const QString &typed, int limit);

    // The full Unicode default lower-casing, the same in every locale ("İ" becomes "i̇", two characters).
    static QString lowerCased(const QString &text);
};

} // namespace ostrel
