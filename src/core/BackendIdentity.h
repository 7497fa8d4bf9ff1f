#pragma once
// What a back end reports when it opens its session.

#include <QtCore/QSet>
#include <QtCore/QString>

namespace ostrel {

struct BackendIdentity {
    // The id under which the server knows the mailbox store; for JMAP the account id of every call.
    QString accountId;
    // The login name the server reports.
    QString username;
    // What the server announced (for JMAP the capability URNs of the session).
    QSet<QString> capabilities;
    bool supportsPush = false;
    friend bool operator==(const BackendIdentity &, const BackendIdentity &) = default;
};

} // namespace ostrel
