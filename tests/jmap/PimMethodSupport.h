#pragma once
// Shared by the contact, calendar and push-subscription tests: a client for the scripted JMAP server,
// how an operation failed, and the fixtures of the pim tests.

#include "ScriptedJMAPServer.h"
#include "OperationFailure.h"
#include "TestAwait.h"
#include "core/DecodingError.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"

#include <QtCore/QFile>
#include <memory>

namespace ostrel::test {

inline std::unique_ptr<JMAPClient> clientFor(const ScriptedJMAPServer &server)
{
    return std::make_unique<JMAPClient>(
        JMAPConfiguration { server.serverURL(), QStringLiteral("alice"), QStringLiteral("alicepw") });
}

inline JSON pimFixture(const QString &name)
{
    QFile file(qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/pim/data/") + name);
    return file.open(QIODevice::ReadOnly) ? JSON::fromJSONText(file.readAll()) : JSON();
}

inline QStringList callNames(const ScriptedJMAPServer &server)
{
    QStringList names;
    for (const ReceivedCall &call : server.calls)
        names.append(call.name + QLatin1Char(' ') + call.callId);
    return names;
}

} // namespace ostrel::test
