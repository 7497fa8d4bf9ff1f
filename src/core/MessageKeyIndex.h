#pragma once
// Finds the rows of a message list that hold a message key (the account id, a colon, the email id)
// without making the key of every row: the rows are indexed by email id, which they already hold, on
// the first search after a reset, and only the few rows with that email id have their key made.

#include "core/MessageItem.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <utility>

namespace ostrel {

class MessageKeyIndex {
public:
    // To be called whenever the rows change.
    void reset()
    {
        m_rows.clear();
        m_built = false;
    }
    // Calls `each` with every row that holds the key, in no particular order. `item(row)` gives the
    // message of each of the `count` rows, or null for a row that holds none.
    template <typename Item, typename Each>
    void forEach(qsizetype count, const Item &item, const QString &key, const Each &each) const
    {
        if (!m_built) {
            m_rows.reserve(count);
            for (qsizetype row = 0; row < count; ++row)
                if (const MessageItem *message = item(row))
                    m_rows.insert(message->email.id, row);
            m_built = true;
        }
        // The account id in the key holds no colon: the first one ends it.
        const qsizetype colon = key.indexOf(u':');
        if (colon < 0)
            return;
        const auto [first, last] = std::as_const(m_rows).equal_range(key.mid(colon + 1));
        for (auto candidate = first; candidate != last; ++candidate)
            if (item(*candidate)->id() == key)
                each(*candidate);
    }

private:
    mutable QMultiHash<QString, qsizetype> m_rows;
    mutable bool m_built = false;
};

} // namespace ostrel
