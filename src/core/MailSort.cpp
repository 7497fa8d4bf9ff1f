/*
 * Renders one sort comparator as a JSON object.
 */
#include "core/MailSort.h"
#include "core/JSON.h"

namespace ostrel {

JSON MailSort::json() const
{
    JSONObject object { { QStringLiteral("property"), property }, { QStringLiteral("isAscending"), isAscending } };
    // A collation that is set but empty is still written; only an absent one omits the key.
    if (collation)
        object.insert(QStringLiteral("collation"), *collation);
    return object;
}

} // namespace ostrel
