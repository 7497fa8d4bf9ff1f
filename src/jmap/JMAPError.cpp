/*
 * Builds each JMAP error with its user-facing sentence and a separate detail for code to inspect.
 * The factories only return an error and leave the throwing to their caller, while throwTransfer()
 * and checkStatus() throw by themselves. A failure passes through the layers in turn: the
 * transfer, then the HTTP status, then the "error" response of a single method, which
 * throwIfError() turns into a methodError. The reading of an invocation's error type and the
 * building of result references are here too.
 */
#include "jmap/JMAPError.h"

#include "core/StrictUtf8.h"
#include "jmap/MethodCall.h"
#include "jmap/SetResponse.h"
#include "platform/HTTPSession.h"

namespace ostrel {

namespace {

// The first `count` characters (code points, so no pair is split) of `text`.
QString leading(const QString &text, qsizetype count)
{
    // Counts UTF-16 units while `taken` counts characters. For "a", a surrogate pair and "b" with
    // a count of 2, `end` goes 0, 1, 3, so the pair stays whole. A lone surrogate counts as one
    // character.
    qsizetype end = 0;
    for (qsizetype taken = 0; end < text.size() && taken < count; ++taken)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}

} // namespace

JMAPError::JMAPError(Case errorCase, QString sentence, QString detail, int status, QString label)
    : MailError(std::move(sentence))
    , m_case(errorCase)
    , m_detail(std::move(detail))
    , m_status(status)
    , m_label(std::move(label))
{
}

JMAPError JMAPError::badURL(const QString &address)
{
    return JMAPError(Case::badURL, QStringLiteral("“%1” is not a valid server address.").arg(address), address);
}

JMAPError JMAPError::http(int status, const QString &bodyText)
{
    QString sentence = QStringLiteral("The server returned HTTP ") + QString::number(status);
    // Only the sentence is shortened; the detail keeps all of `bodyText`. Status 503 with "busy"
    // reads "The server returned HTTP 503 — busy", and an empty body leaves out the dash.
    if (!bodyText.isEmpty())
        sentence += QStringLiteral(" — ") + leading(bodyText, 200);
    return JMAPError(Case::http, sentence, bodyText, status);
}

JMAPError JMAPError::transport(const QString &description)
{
    return JMAPError(Case::transport, description, description);
}

JMAPError JMAPError::methodError(const QString &label, const QString &errorType)
{
    return JMAPError(Case::methodError, label + QStringLiteral(" failed: ") + errorType, errorType, 0, label);
}

JMAPError JMAPError::methodError(const QString &label, const Invocation &error)
{
    // The fallback covers both a missing "type" and one that is not a string.
    return methodError(label, error.errorType().value_or(QStringLiteral("unknownError")));
}

JMAPError JMAPError::malformedResponse(const QString &text)
{
    return JMAPError(Case::malformedResponse, QStringLiteral("Unexpected response from the server: ") + text, text);
}

JMAPError JMAPError::malformedResponse(const SetError &describing, const QString &doing)
{
    // With `doing` "create the folder", type "forbidden" and property "name", this gives "the
    // server would not create the folder: forbidden (name)". The overload called at the end puts
    // the "Unexpected response" opening before it.
    QString text = QStringLiteral("the server would not ") + doing + QStringLiteral(": ") + describing.type;
    // A missing and an empty description are treated alike, so no dash is left dangling; the
    // properties below follow the same rule.
    if (describing.description && !describing.description->isEmpty())
        text += QStringLiteral(" — ") + *describing.description;
    if (describing.properties && !describing.properties->isEmpty())
        text += QStringLiteral(" (") + describing.properties->join(QStringLiteral(", ")) + QLatin1Char(')');
    return malformedResponse(text);
}

JMAPError JMAPError::noMailAccount(const QString &summary)
{
    return JMAPError(
        Case::noMailAccount, QStringLiteral("No mail account is available for this login. ") + summary, summary);
}

JMAPError JMAPError::notSupported(const QString &sentence)
{
    return JMAPError(Case::notSupported, sentence, sentence);
}

JMAPError JMAPError::notAuthorized()
{
    // Carries no detail, so detail() is empty and status() is 0 even though an HTTP status led
    // here.
    return JMAPError(Case::notAuthorized, QStringLiteral("The server rejected your username or password."));
}

JMAPError JMAPError::unauthenticatedSession()
{
    return JMAPError(Case::unauthenticatedSession,
        QStringLiteral("The server answered without authenticating the request — it returned a session "
                       "with no username and no accounts. That means the Authorization header was "
                       "dropped in transit. If this persists, check that your reverse proxy forwards "
                       "Authorization headers."));
}

JMAPError JMAPError::notConnected()
{
    return JMAPError(Case::notConnected, QStringLiteral("Not connected to the server yet."));
}

JMAPError JMAPError::insecureConnection(const QString &address)
{
    return JMAPError(Case::insecureConnection,
        QStringLiteral("“%1” is not an encrypted (https) address, so your password would cross the "
                       "network readable by anyone on the way. Use an https address; plain http is "
                       "accepted only for this computer (localhost).")
            .arg(address),
        address);
}

void JMAPError::throwTransfer(const HTTPError &error)
{
    // Cancellation has to be sorted out first, or stopping a request would be reported as a failed
    // connection.
    if (error.kind() == HTTPError::Kind::cancelled)
        throw CancellationError();
    throw transport(error.description());
}

void JMAPError::checkStatus(const HTTPResponse &response)
{
    if (response.status >= 200 && response.status <= 299)
        return;
    if (response.status == 401 || response.status == 403)
        throw notAuthorized();
    // The min keeps first() within the body, as it may not ask for more bytes than there are: a
    // body of 120 bytes is read whole. Trimming comes after decoding, so a body of only white
    // space counts as empty.
    const QString bodyText
        = strictUtf8(QByteArrayView(response.body).first(std::min<qsizetype>(400, response.body.size())))
              .value_or(QString())
              .trimmed();
    throw http(response.status, bodyText);
}

std::optional<QString> Invocation::errorType() const
{
    if (const JSON *type = arguments.member(u"type"); type && type->type() == JSON::Type::String)
        return type->toString();
    return std::nullopt;
}

void Invocation::throwIfError() const
{
    // The label is the call id, not the method name, so a failed query with id "q0" reads "q0
    // failed: " and the error type.
    if (isError())
        throw JMAPError::methodError(callId, *this);
}

// `of` must be the id of an earlier call in the same request and `name` the name of its response;
// `path` is a JSON Pointer into that response's arguments. The server follows it only when the
// argument's key starts with "#", as in "#ids".
JSON resultReference(const QString &of, const QString &name, const QString &path)
{
    return JSONObject { { QStringLiteral("resultOf"), of }, { QStringLiteral("name"), name },
        { QStringLiteral("path"), path } };
}

} // namespace ostrel
