#pragma once
// Fixtures and a server's side of a JMAP update for the contact and calendar tests.

#include "core/JSON.h"

#include <QtCore/QFile>
#include <QtCore/QString>

namespace ostrel::test {

inline JSON fixture(const QString &name)
{
    QFile file(qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/pim/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return JSON();
    return JSON::fromJSONText(file.readAll());
}

// What a server does with an update's patch (RFC 8620, section 5.3): each member replaces the server's,
// null removes it, members not named stay.
inline JSONObject applyPatch(JSONObject object, const JSONObject &patch)
{
    for (const JSONObject::Member &member : patch) {
        if (member.second.isNull())
            object.remove(member.first);
        else
            object.insert(member.first, member.second);
    }
    return object;
}

} // namespace ostrel::test
