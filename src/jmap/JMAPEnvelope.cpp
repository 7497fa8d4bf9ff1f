/*
 * Turns method calls into the bytes of a JMAP request and response bytes back into invocations,
 * without keeping state between calls. The order of calls and responses is preserved, which the
 * client relies on when it reads answers by position. Email/get needs extra care on both sides:
 * emailProperties() swaps one header name on the way out, and emails() swaps it back before the
 * records are decoded. Those two must be used as a pair, or the unsubscribe header does not reach
 * the record under its expected key.
 */
#include "jmap/JMAPEnvelope.h"

#include "core/JSONCoding.h"
#include "jmap/GetResponse.h"
#include "jmap/JMAPError.h"

namespace ostrel::JMAPEnvelope {

namespace {

const QString unsubscribeText = QStringLiteral("header:List-Unsubscribe:asText");
const QString unsubscribeRaw = QStringLiteral("header:List-Unsubscribe");

} // namespace

QByteArray request(const QStringList &using_, const QList<MethodCall> &calls)
{
    JSONArray capabilities;
    capabilities.reserve(using_.size());
    for (const QString &urn : using_)
        capabilities.append(urn);
    JSONArray methodCalls;
    methodCalls.reserve(calls.size());
    for (const MethodCall &call : calls)
        methodCalls.append(call.json());
    return encodeJSONText(JSON(JSONObject { { QStringLiteral("using"), std::move(capabilities) },
        { QStringLiteral("methodCalls"), std::move(methodCalls) } }));
}

QList<Invocation> responses(const QByteArray &body)
{
    const JSON response = JSON::fromJSONText(body);
    // Points into `response`, which must stay alive until the loop is done.
    const JSON *list = response.member(u"methodResponses");
    if (!list || list->type() != JSON::Type::Array)
        throw JMAPError::malformedResponse(QStringLiteral("missing methodResponses"));
    QList<Invocation> invocations;
    invocations.reserve(list->toArray().size());
    for (const JSON &element : list->toArray()) {
        // The size is tested first because the later tests read elements 0 and 2. The arguments at
        // index 1 may have any type, and one bad element rejects the whole response.
        if (element.type() != JSON::Type::Array || element.toArray().size() < 3
            || element.toArray().at(0).type() != JSON::Type::String
            || element.toArray().at(2).type() != JSON::Type::String)
            throw JMAPError::malformedResponse(QStringLiteral("malformed invocation"));
        const JSONArray &parts = element.toArray();
        invocations.append(Invocation { parts.at(0).toString(), parts.at(1), parts.at(2).toString() });
    }
    return invocations;
}

JSON emailProperties(const QStringList &properties)
{
    JSONArray wire;
    wire.reserve(properties.size());
    for (const QString &property : properties)
        wire.append(property == unsubscribeText ? unsubscribeRaw : property);
    return wire;
}

QList<Email> emails(const Invocation &response)
{
    const JSON *list = response.arguments.member(u"list");
    // With no list to rewrite, the normal decoding deals with the response as it is.
    if (response.isError() || !list || list->type() != JSON::Type::Array)
        return response.result<GetResponse<Email>>().list;
    JSONArray entries = list->toArray();
    for (JSON &entry : entries) {
        const JSON *raw = entry.member(unsubscribeRaw);
        if (!raw)
            continue;
        // `raw` points into `entry`, so the edits go into a copy and `entry` is replaced only
        // after the last use of `raw`.
        JSONObject object = entry.toObject();
        if (raw->type() == JSON::Type::String) {
            QString text = raw->toString();
            // Only the line breaks go, not the space after them: " <a>,\r\n <b>" becomes "<a>,
            // <b>".
            text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            object.insert(unsubscribeText, text.trimmed());
        }
        // A null value, sent when the message lacks the header, is dropped without adding the text
        // key.
        object.remove(unsubscribeRaw);
        entry = JSON(std::move(object));
    }
    JSONObject arguments = response.arguments.toObject();
    arguments.insert(QStringLiteral("list"), JSON(std::move(entries)));
    return fromJSON<GetResponse<Email>>(JSON(std::move(arguments))).list;
}

} // namespace ostrel::JMAPEnvelope
