/*
 * Plays the server side of JMAP so that a test decides each answer and can afterwards look at what
 * the client sent. A request first reaches `answer`, which serves the session object, unpacks an
 * API envelope into single calls, or hands any other target to `other`. Each unpacked call is
 * recorded and passed to `respond`, and the results are gathered in call order into one response.
 * The session and both callbacks are read anew for each request, so a test may change them between
 * operations.
 */
#pragma once
// A scripted JMAP server on loopback for what a real server cannot be made to show: error statuses,
// anonymous sessions, redirects across origins, "error" responses, Sieve script calls. It serves a
// session resource at /.well-known/jmap and answers each method call of /api/ from `respond`.

#include "ScriptedHTTPServer.h"
#include "core/JSON.h"

#include <QtCore/QList>
#include <functional>

namespace ostrel::test {

// One entry of a request's `methodCalls` array, which is [name, arguments, call id]. The id must
// return unchanged in the answer, since the client matches answers to calls by it.
struct ReceivedCall {
    QString name;
    JSONObject arguments;
    QString callId;
};

class ScriptedJMAPServer {
public:
    // Answers one method call with the response's [name, arguments, call id].
    using Responder = std::function<JSONArray(const ReceivedCall &)>;

    // The session's URLs are relative, so the client has to resolve them against the server's
    // origin. There is one account, A1, and no calendar or contact capability; tests that need one
    // add it to `session`.
    ScriptedJMAPServer()
    {
        session = JSONObject { { QStringLiteral("username"), QStringLiteral("alice") },
            { QStringLiteral("apiUrl"), QStringLiteral("/api/") },
            { QStringLiteral("downloadUrl"), QStringLiteral("/download/{accountId}/{blobId}/{name}?accept={type}") },
            { QStringLiteral("uploadUrl"), QStringLiteral("/upload/{accountId}/") },
            { QStringLiteral("eventSourceUrl"),
                QStringLiteral("/events?types={types}&closeafter={closeafter}&ping={ping}") },
            { QStringLiteral("state"), QStringLiteral("s0") },
            { QStringLiteral("capabilities"),
                JSONObject { { QStringLiteral("urn:ietf:params:jmap:core"), JSONObject {} },
                    { QStringLiteral("urn:ietf:params:jmap:mail"), JSONObject {} },
                    { QStringLiteral("urn:ietf:params:jmap:submission"), JSONObject {} } } },
            { QStringLiteral("accounts"),
                JSONObject { { QStringLiteral("A1"),
                    JSONObject { { QStringLiteral("name"), QStringLiteral("alice@example.com") },
                        { QStringLiteral("isPersonal"), true }, { QStringLiteral("isReadOnly"), false },
                        { QStringLiteral("accountCapabilities"),
                            JSONObject { { QStringLiteral("urn:ietf:params:jmap:mail"), JSONObject {} } } } } } } },
            { QStringLiteral("primaryAccounts"),
                JSONObject { { QStringLiteral("urn:ietf:params:jmap:mail"), QStringLiteral("A1") } } } };
        // The handler keeps `this`, so the object must stay where it was built for as long as
        // `http` serves requests.
        http.setHandler([this](const ScriptedRequest &request) { return answer(request); });
    }

    QString serverURL() const { return http.origin(); }
    // Counts HTTP requests, not method calls: a query and a get sent together add one here and two
    // to `calls`.
    int apiRequests() const
    {
        return int(std::count_if(http.requests().cbegin(), http.requests().cend(),
            [](const ScriptedRequest &r) { return r.target == "/api/"; }));
    }
    // Sets a member of the core capability ("maxObjectsInGet", ...).
    void setCoreLimit(const QString &name, qint64 value)
    {
        // These are copies, so the change is written back level by level: the limit into `core`,
        // that into `capabilities`, and that into `session`. A client sees it only when it next
        // fetches the session.
        JSONObject capabilities = session.find(u"capabilities")->toObject();
        JSONObject core = capabilities.find(u"urn:ietf:params:jmap:core")->toObject();
        core.insert(name, value);
        capabilities.insert(QStringLiteral("urn:ietf:params:jmap:core"), core);
        session.insert(QStringLiteral("capabilities"), capabilities);
    }

    // A method-level error: HTTP still reports success, and the name "error" takes the place of
    // the method's name.
    static JSONArray error(const ReceivedCall &call, const QString &type)
    {
        return JSONArray { QStringLiteral("error"), JSONObject { { QStringLiteral("type"), type } }, call.callId };
    }
    static JSONArray reply(const ReceivedCall &call, JSONObject arguments)
    {
        return JSONArray { call.name, std::move(arguments), call.callId };
    }

    ScriptedHTTPServer http;
    JSONObject session;
    Responder respond = [](const ReceivedCall &call) { return error(call, QStringLiteral("unknownMethod")); };
    // Answers every other target (an event stream, say); none: 404.
    std::function<ScriptedReply(const ScriptedRequest &)> other;
    QList<ReceivedCall> calls;
    // One entry for each API request, holding the capabilities it declared, while `calls` has one
    // for each method call.
    QList<QStringList> usings;

private:
    ScriptedReply answer(const ScriptedRequest &request)
    {
        if (request.target == "/.well-known/jmap")
            return ScriptedReply::json(*JSON(session).toJSONText());
        if (request.target == "/api/") {
            const JSON envelope = JSON::fromJSONText(request.body);
            QStringList capabilities;
            for (const JSON &urn : envelope.member(u"using")->toArray())
                capabilities.append(urn.toString());
            usings.append(capabilities);
            JSONArray responses;
            for (const JSON &call : envelope.member(u"methodCalls")->toArray()) {
                const ReceivedCall received { call.toArray().at(0).toString(), call.toArray().at(1).toObject(),
                    call.toArray().at(2).toString() };
                // Recorded before `respond` runs, so a responder that looks at `calls` finds the
                // current call last.
                calls.append(received);
                responses.append(JSON(respond(received)));
            }
            // The same state as in the default session, so the client is not told that its session
            // is out of date.
            return ScriptedReply::json(*JSON(JSONObject { { QStringLiteral("methodResponses"), responses },
                                                 { QStringLiteral("sessionState"), QStringLiteral("s0") } })
                                            .toJSONText());
        }
        // Reached only by targets that equal neither path above; the comparison includes the query
        // string.
        if (other)
            return other(request);
        ScriptedReply missing;
        missing.status = 404;
        return missing;
    }
};

} // namespace ostrel::test
