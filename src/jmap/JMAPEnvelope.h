#pragma once
// The wire forms of a JMAP request and response (RFC 8620, section 3.3 and 3.4), and the reading of an
// Email/get answer. Pure functions of bytes and values, shared by the client and its benchmark.

#include "core/Email.h"
#include "jmap/MethodCall.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>

namespace ostrel::JMAPEnvelope {

// {"using": [...], "methodCalls": [[name, arguments, id], ...]} as compact UTF-8; fails with
// EncodingError for a value that has no JSON form.
QByteArray request(const QStringList &using_, const QList<MethodCall> &calls);

// The method responses of a response body; malformedResponse "missing methodResponses" or "malformed
// invocation" when the body is not one.
QList<Invocation> responses(const QByteArray &body);

// The "properties" argument of an Email/get as sent: the record's property names, except that
// "header:List-Unsubscribe:asText" is asked for in its raw form (RFC 8621, section 4.1.2.3 allows no
// Text form for the list headers of RFC 2369, and strict servers refuse the whole call).
JSON emailProperties(const QStringList &properties);
// The messages of an Email/get response asked with emailProperties(): the raw List-Unsubscribe value
// is handed on under "header:List-Unsubscribe:asText", unfolded and trimmed as the Text form is.
QList<Email> emails(const Invocation &response);

} // namespace ostrel::JMAPEnvelope
