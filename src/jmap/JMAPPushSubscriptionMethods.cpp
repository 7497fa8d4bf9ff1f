// The push subscription builders of JMAPClient (RFC 8620, section 7.2). Subscriptions belong to the
// user, so no call names an account; the answers are read as raw JSON.
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"

namespace ostrel {

namespace {

// Held as a constant because the set name is both sent and used as the label of the errors thrown
// when a create or an update is refused.
const QString subscriptionGet = QStringLiteral("PushSubscription/get");
const QString subscriptionSet = QStringLiteral("PushSubscription/set");

// Push subscriptions are part of core JMAP, so the requests below declare no mail or other
// capability.
QStringList coreUsing()
{
    return { JMAPCapability::core };
}

// The arguments of the first response; null when there is none.
JSON answer(const QList<Invocation> &responses)
{
    return responses.isEmpty() ? JSON() : responses.first().arguments;
}

// `answer`["<set>"]["<key>"]["type"] when it is a string.
std::optional<QString> refusal(const JSON &answer, QStringView set, QStringView key)
{
    // Each level is looked up only when the one above was found, so a reply that lacks any of them
    // ends in nullopt and the caller supplies its own wording.
    const JSON *entries = answer.member(set);
    const JSON *entry = entries ? entries->member(key) : nullptr;
    const JSON *type = entry ? entry->member(u"type") : nullptr;
    if (type && type->type() == JSON::Type::String)
        return type->toString();
    return std::nullopt;
}

} // namespace

// A reply without a `list` array gives an empty result, not an error, so callers cannot tell it
// from a user who has no subscriptions.
QCoro::Task<QList<JMAPClient::PushSubscriptionInfo>> JMAPClient::pushSubscriptions(std::stop_token token)
{
    // Null `ids` asks for all subscriptions of the user.
    QList<MethodCall> calls1 { MethodCall(
        subscriptionGet, { { QStringLiteral("ids"), nullptr } }, QStringLiteral("0")) };
    const QList<Invocation> responses = co_await callChecked(coreUsing(), std::move(calls1), std::move(token));
    QList<PushSubscriptionInfo> result;
    const JSON *list = answer(responses).member(u"list");
    if (!list || list->type() != JSON::Type::Array)
        co_return result;
    for (const JSON &entry : list->toArray()) {
        const JSON *id = entry.member(u"id");
        const JSON *device = entry.member(u"deviceClientId");
        // An entry is skipped, not reported, when either value is missing or is not a string.
        if (id && device && id->type() == JSON::Type::String && device->type() == JSON::Type::String)
            result.append({ id->toString(), device->toString() });
    }
    co_return result;
}

// Returns the id the server assigned. The server sends nothing but a verification code to `url`
// until that code is handed back through verifyPushSubscription.
QCoro::Task<QString> JMAPClient::createPushSubscription(
    QString deviceClientId, QString url, std::optional<QStringList> types, std::stop_token token)
{
    // Stays null when `types` is absent, which asks for changes of all types; an empty list is
    // sent as an empty array instead.
    JSON typeList;
    if (types) {
        JSONArray names;
        for (const QString &type : std::as_const(*types))
            names.append(type);
        typeList = std::move(names);
    }
    // Null `keys` means the server is given no key with which to encrypt its pushes.
    const JSONObject subscription { { QStringLiteral("deviceClientId"), deviceClientId },
        { QStringLiteral("url"), url }, { QStringLiteral("types"), typeList }, { QStringLiteral("keys"), nullptr } };
    // The creation id "new" is chosen here and must match the lookups in `created` and
    // `notCreated` below.
    QList<MethodCall> calls2 { MethodCall(subscriptionSet,
        { { QStringLiteral("create"), JSONObject { { QStringLiteral("new"), subscription } } } },
        QStringLiteral("0")) };
    const QList<Invocation> responses = co_await callChecked(coreUsing(), std::move(calls2), std::move(token));
    const JSON reply = answer(responses);
    const JSON *created = reply.member(u"created");
    const JSON *entry = created ? created->member(u"new") : nullptr;
    const JSON *id = entry ? entry->member(u"id") : nullptr;
    if (id && id->type() == JSON::Type::String)
        co_return id->toString();
    // A reply with "notCreated": {"new": {"type": "forbidden"}} throws with "forbidden"; one that
    // names no type throws with "not created".
    throw JMAPError::methodError(
        subscriptionSet, refusal(reply, u"notCreated", u"new").value_or(QStringLiteral("not created")));
}

QCoro::Task<> JMAPClient::verifyPushSubscription(QString id, QString code, std::stop_token token)
{
    QList<MethodCall> calls3 { MethodCall(subscriptionSet,
        { { QStringLiteral("update"),
            JSONObject { { id, JSONObject { { QStringLiteral("verificationCode"), code } } } } } },
        QStringLiteral("0")) };
    const QList<Invocation> responses = co_await callChecked(coreUsing(), std::move(calls3), std::move(token));
    const JSON reply = answer(responses);
    const JSON *updated = reply.member(u"updated");
    // The server may answer {"updated": {"<id>": null}} when it has nothing to add, so the
    // presence of the key is the sign of success and its value is not looked at.
    if (updated && updated->type() == JSON::Type::Object && updated->toObject().contains(id))
        co_return;
    throw JMAPError::methodError(
        subscriptionSet, refusal(reply, u"notUpdated", id).value_or(QStringLiteral("not verified")));
}

// The reply is not read: returning means that callChecked raised nothing, not that the server
// listed the id under `destroyed`.
QCoro::Task<> JMAPClient::deletePushSubscription(QString id, std::stop_token token)
{
    QList<MethodCall> calls4 { MethodCall(
        subscriptionSet, { { QStringLiteral("destroy"), JSONArray { id } } }, QStringLiteral("0")) };
    co_await callChecked(coreUsing(), std::move(calls4), std::move(token));
}

} // namespace ostrel
