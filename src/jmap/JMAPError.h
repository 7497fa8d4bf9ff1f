#pragma once
// The errors of the JMAP client and of every JMAP method builder, each with the sentence the user
// reads. Everything a JMAP server or the link to it can do wrong is turned into one of these here, in
// JMAPError.cpp and nowhere else: transfer failures, HTTP statuses, method-level "error" responses and
// refused /set objects.

#include "core/MailError.h"

#include <QtCore/QString>

namespace ostrel {

class HTTPError;
struct HTTPResponse;
struct SetError;
struct Invocation;

class JMAPError : public MailError {
public:
    enum class Case {
        badURL,
        http,
        transport,
        methodError,
        malformedResponse,
        noMailAccount,
        notSupported,
        notAuthorized,
        unauthenticatedSession,
        notConnected,
        // Credentials would cross an unencrypted link to another machine.
        insecureConnection,
    };

    // "“address” is not a valid server address."
    static JMAPError badURL(const QString &address);
    // "The server returned HTTP <status>", then " — " and the first 200 characters of the body text.
    static JMAPError http(int status, const QString &bodyText);
    static JMAPError transport(const QString &description);
    // "<label> failed: <error type>"
    static JMAPError methodError(const QString &label, const QString &errorType);
    // The methodError of an "error" response: its "type", or "unknownError" without one.
    static JMAPError methodError(const QString &label, const Invocation &error);
    // "Unexpected response from the server: <text>"
    static JMAPError malformedResponse(const QString &text);
    // A refused /set object: "the server would not <doing>: <type>[ — <description>][ (<properties>)]".
    static JMAPError malformedResponse(const SetError &describing, const QString &doing);
    static JMAPError noMailAccount(const QString &summary);
    static JMAPError notSupported(const QString &sentence);
    static JMAPError notAuthorized();
    static JMAPError unauthenticatedSession();
    static JMAPError notConnected();
    static JMAPError insecureConnection(const QString &address);

    Case errorCase() const noexcept { return m_case; }
    // The status of `http`; 0 for every other case.
    int status() const noexcept { return m_status; }
    // The payload text of the case (address, body text, description, error type...).
    const QString &detail() const noexcept { return m_detail; }
    // The label of `methodError`.
    const QString &label() const noexcept { return m_label; }

    // The one translation of a failed transfer: cancellation becomes CancellationError (never shown),
    // anything else `transport` with the platform's description. Always throws.
    [[noreturn]] static void throwTransfer(const HTTPError &error);
    // The one HTTP status check: 200 to 299 pass; 401 and 403 throw notAuthorized; any other status
    // throws `http` with the first 400 bytes of the body as UTF-8 text (empty when those bytes are not
    // valid UTF-8), trimmed.
    static void checkStatus(const HTTPResponse &response);

private:
    JMAPError(Case errorCase, QString sentence, QString detail = {}, int status = 0, QString label = {});

    Case m_case;
    QString m_detail;
    int m_status;
    QString m_label;
};

} // namespace ostrel
