// The Sieve script builders of JMAPClient (RFC 9661).
#include "core/Cancellation.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "jmap/JMAPMethodSupport.h"

namespace ostrel {

using namespace jmapmethods;

// The records describe the scripts but do not hold their text; sieveText fetches that by blob id.
QCoro::Task<QList<SieveScript>> JMAPClient::sieveScripts(QString accountId, std::stop_token token)
{
    // Null `ids` asks for all scripts of the account.
    QList<MethodCall> calls { MethodCall(QStringLiteral("SieveScript/get"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), nullptr } }, QStringLiteral("sv0")) };
    const QList<Invocation> responses = co_await callChecked(sieveUsing(), std::move(calls), std::move(token));
    co_return responseAt<GetResponse<SieveScript>>(responses, 0, QStringLiteral("SieveScript/get")).list;
}

// A script's text is an ordinary blob, so it comes through the download endpoint and not through a
// method call. Bytes that are not valid UTF-8 become U+FFFD.
QCoro::Task<QString> JMAPClient::sieveText(QString accountId, QString blobId, std::stop_token token)
{
    const QByteArray bytes = co_await download(std::move(accountId), std::move(blobId), QStringLiteral("script.sieve"),
        QStringLiteral("application/sieve"), std::move(token));
    co_return QString::fromUtf8(bytes);
}

QCoro::Task<std::optional<QString>> JMAPClient::validateSieve(QString accountId, QString blobId, std::stop_token token)
{
    // Unchecked: a server that cannot validate answers with an "error" response, which means no
    // objection here.
    QList<MethodCall> calls { MethodCall(QStringLiteral("SieveScript/validate"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("blobId"), blobId } }, QStringLiteral("sv1")) };
    const QList<Invocation> responses = co_await call(sieveUsing(), std::move(calls), std::move(token));
    if (responses.isEmpty() || responses.first().isError())
        co_return std::nullopt;
    // This `error` is an argument of a successful response, unlike the "error" response tested
    // above; null means the script is valid.
    const JSON *error = responses.first().arguments.member(u"error");
    if (!error || error->isNull())
        co_return std::nullopt;
    // Anything but null counts as a rejection, even in a form that gives no reason.
    if (error->type() != JSON::Type::Object)
        co_return QStringLiteral("invalid");
    const JSON *type = error->member(u"type");
    QString description = type && type->type() == JSON::Type::String ? type->toString() : QStringLiteral("invalid");
    if (const JSON *text = error->member(u"description"); text && text->type() == JSON::Type::String)
        description += QStringLiteral(": ") + text->toString();
    co_return description;
}

// Returns the id of the stored script, which is also made the active one. `name` is used only when
// a script is created; replacing one changes its content and keeps its name and id.
QCoro::Task<QString> JMAPClient::saveSieve(
    QString accountId, QString text, std::optional<SieveScript> replacing, QString name, std::stop_token token)
{
    // Upload, validate, then store: a script the server rejects never replaces the one in force.
    const Lifetime alive = lifetime();
    // The later calls take a blob id, not text, so the upload comes first. `accountId` and `token`
    // are copied, not moved, because the following steps need them again.
    const UploadResult uploaded = co_await upload(accountId, text.toUtf8(), QStringLiteral("application/sieve"), token);
    // This check and the next stand between a suspension and the next call on this client, which
    // must still exist by then.
    alive.check();
    const std::optional<QString> problem = co_await validateSieve(accountId, uploaded.blobId, token);
    alive.check();
    if (problem)
        throw JMAPError::malformedResponse(QStringLiteral("the server rejected the rules — ") + *problem);
    // Up to here no stored script has changed, so cancelling still leaves the old rules in force.
    throwIfCancelled(token);
    JSONObject arguments { { QStringLiteral("accountId"), accountId } };
    if (replacing) {
        arguments.insert(QStringLiteral("update"),
            JSONObject { { replacing->id, JSONObject { { QStringLiteral("blobId"), uploaded.blobId } } } });
        arguments.insert(QStringLiteral("onSuccessActivateScript"), replacing->id);
    } else {
        arguments.insert(QStringLiteral("create"),
            JSONObject { { QStringLiteral("new"),
                JSONObject { { QStringLiteral("name"), name }, { QStringLiteral("blobId"), uploaded.blobId } } } });
        // "#" and the creation id refer to the script made in this same request, whose real id is
        // not known yet.
        arguments.insert(QStringLiteral("onSuccessActivateScript"), QStringLiteral("#new"));
    }
    QList<MethodCall> calls { MethodCall(
        QStringLiteral("SieveScript/set"), std::move(arguments), QStringLiteral("sv2")) };
    const QList<Invocation> responses = co_await callChecked(sieveUsing(), std::move(calls), token);
    const auto stored = responseAt<SetResponse<SieveScript>>(responses, 0, QStringLiteral("SieveScript/set"));
    // A refusal of a single script arrives inside a normal set response, so it has to be looked
    // for apart from method-level errors.
    if (const std::optional<SetError> error = stored.firstError())
        throw JMAPError::malformedResponse(*error, QStringLiteral("save the rules"));
    // A create reports the assigned id under its creation id; an update has no such entry and
    // keeps the id it had.
    if (stored.created && stored.created->contains(QStringLiteral("new")))
        co_return stored.created->value(QStringLiteral("new")).id;
    co_return replacing ? replacing->id : QStringLiteral("#new");
}

} // namespace ostrel
