#pragma once
// One JMAP method call as sent and one method response as received (RFC 8620, section 3.2), and the
// result reference that chains a call to an earlier one of the same request.

#include "core/JSON.h"
#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <optional>

namespace ostrel {

struct MethodCall {
    QString name; // the method, e.g. "Email/query"
    JSONObject arguments;
    QString callId; // short ids such as "q0"

    MethodCall(QString name, JSONObject arguments, QString id)
        : name(std::move(name))
        , arguments(std::move(arguments))
        , callId(std::move(id))
    {
    }
    // The request envelope's form: [name, arguments, call id].
    JSON json() const { return JSONArray { name, arguments, callId }; }
};

struct Invocation {
    QString name;
    JSON arguments; // any value; an object for every well-formed response
    QString callId;

    // A method-level error (RFC 8620, section 3.6.2).
    bool isError() const { return name == QLatin1String("error"); }
    // The "type" of the arguments when they are an object and it is a string.
    std::optional<QString> errorType() const;

    // The arguments as a record. An "error" response fails with JMAPError::methodError labelled with
    // the call id; a decoding failure passes through as DecodingError.
    template <typename T> T result() const
    {
        throwIfError();
        return fromJSON<T>(arguments);
    }

private:
    void throwIfError() const;
};

// {"resultOf": callId, "name": name, "path": path}, placed under an argument whose name begins with "#".
JSON resultReference(const QString &of, const QString &name, const QString &path);

} // namespace ostrel
