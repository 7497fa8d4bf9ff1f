#pragma once
// A JMAP Thread object: the ids of one conversation's messages in the server's order.

#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace ostrel {

struct MailThread {
    QString id;
    QStringList emailIds;
    static auto jsonFields()
    {
        return std::tuple(jsonField("id", &MailThread::id), jsonField("emailIds", &MailThread::emailIds));
    }
    friend bool operator==(const MailThread &, const MailThread &) = default;
};

inline size_t qHash(const MailThread &thread, size_t seed = 0)
{
    return qHashMulti(seed, thread.id, thread.emailIds);
}

} // namespace ostrel
