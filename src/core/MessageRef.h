#pragma once
// A message named across windows, notifications and drafts: the account's id and the server's email id.

#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace ostrel {

struct MessageRef {
    QUuid accountId; // written in upper case, read in either case
    QString emailId;

    static auto jsonFields()
    {
        return std::tuple(jsonField("accountId", &MessageRef::accountId), jsonField("emailId", &MessageRef::emailId));
    }
    friend bool operator==(const MessageRef &, const MessageRef &) = default;
};

inline size_t qHash(const MessageRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.accountId, ref.emailId);
}

} // namespace ostrel
