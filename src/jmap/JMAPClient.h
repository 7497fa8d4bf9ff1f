#pragma once
// The one object through which a JMAP account's requests reach its server (RFC 8620 over HTTPS): it
// discovers the session, posts request envelopes of method calls to the API URL, moves blobs, and hands
// the push connection its event-source URL and credentials. Every JMAP method is a thin builder over
// call() and callChecked(); the mail and Sieve builders are below, each family in a file of its own
// (JMAPMailboxMethods.cpp, JMAPEmailMethods.cpp, JMAPSieveMethods.cpp), and further families (contacts,
// calendars, push subscriptions) are added the same way.
//
// Contract: the client lives on the main thread and its operations are awaited there; they interleave
// at their waits (two operations that both find no session both discover it; the last one wins). Each
// operation takes a stop token: when it fires, the request in flight is aborted and the operation
// throws CancellationError; it also ends that way when the client is destroyed while it waits. Every
// other failure is a JMAPError (or a DecodingError from a response that does not decode, which the
// back end passes through as it is). Credentials go with every request, and never over plain http to
// another machine: only https addresses, or http to localhost, 127.0.0.1 and ::1, are used with them,
// for the configured server, for every URL the session names and for every redirect.

#include "core/Connections.h"
#include "core/Email.h"
#include "core/Identity.h"
#include "core/JSON.h"
#include "core/MailFilter.h"
#include "core/MailSort.h"
#include "core/MailThread.h"
#include "core/Mailbox.h"
#include "jmap/ChangesResponse.h"
#include "jmap/GetResponse.h"
#include "jmap/JMAPSession.h"
#include "jmap/MethodCall.h"
#include "jmap/QueryResponse.h"
#include "jmap/SetResponse.h"
#include "jmap/SieveScript.h"
#include "pim/CalendarEvent.h"
#include "pim/MailCalendar.h"
#include "pim/MailContact.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <memory>
#include <optional>
#include <stop_token>

namespace ostrel {

class HTTPSession;
struct HTTPRequest;
struct HTTPResponse;

// The current Authorization header value, shared between the client and its redirect rule.
class AuthorizationBox {
public:
    std::optional<QString> value() const;
    void setValue(std::optional<QString> value);

private:
    mutable QMutex m_lock;
    std::optional<QString> m_value;
};

// The client's rule for redirects: credentials follow a redirect only to the same origin (scheme, host
// ignoring case, effective port) as the request the transfer started with, and only to an address that
// may carry them.
class RedirectAuthenticator {
public:
    explicit RedirectAuthenticator(std::shared_ptr<AuthorizationBox> authorization)
        : m_authorization(std::move(authorization))
    {
    }
    HTTPRequest operator()(const HTTPRequest &first, HTTPRequest proposed) const;

    static bool sameOrigin(const QUrl &a, const QUrl &b);
    // The explicit port, else 443 for https and 80 for http; -1 for any other scheme.
    static int effectivePort(const QUrl &url);

private:
    std::shared_ptr<AuthorizationBox> m_authorization;
};

class JMAPClient {
public:
    using Configuration = JMAPConfiguration;

    struct UploadResult {
        std::optional<QString> accountId;
        QString blobId;
        std::optional<QString> type;
        std::optional<qint64> size;

        static auto jsonFields()
        {
            return std::tuple(jsonField("accountId", &UploadResult::accountId),
                jsonField("blobId", &UploadResult::blobId), jsonField("type", &UploadResult::type),
                jsonField("size", &UploadResult::size));
        }
    };

    // The answers of the builders that return more than one response.
    struct MailboxChanges {
        ChangesResponse changes;
        QList<Mailbox> mailboxes; // the created ones, then the updated ones
    };
    struct EmailQuery {
        QueryResponse query;
        QList<Email> emails; // in the order of the query's ids
    };

    static inline const QString userAgent = QStringLiteral("Ostrel/1.0 (Linux; JMAP)");

    // Sends nothing. `additionalCertificates` are trusted besides the system's authorities.
    explicit JMAPClient(Configuration configuration, QList<QSslCertificate> additionalCertificates = {});
    ~JMAPClient();
    JMAPClient(const JMAPClient &) = delete;
    JMAPClient &operator=(const JMAPClient &) = delete;

    const Configuration &configuration() const { return m_configuration; }
    // The last session that was decoded and accepted; none until the first successful discovery.
    const std::optional<JMAPSession> &session() const { return m_session; }
    // The body of the last session response that passed the status check, as text (none when it is not
    // UTF-8), kept even when it did not decode, so that the account setup can show what came back.
    const std::optional<QString> &rawSession() const { return m_rawSession; }
    // Replaces the configuration and the Authorization value; forgets the session and the raw session.
    void update(Configuration configuration);

    // The session URL of a server text: "https://" unless a scheme is given, "/.well-known/jmap" unless
    // a path of its own is given. Fails with badURL.
    static QUrl sessionURL(const QString &serverText);
    // Whether credentials may be sent to `url`: https, or http to this computer.
    static bool mayCarryCredentials(const QUrl &url);

    // Session discovery; a failure leaves an earlier session in place.
    QCoro::Task<JMAPSession> connect(std::stop_token token = {});
    // The kept session, else connect().
    QCoro::Task<JMAPSession> requireSession(std::stop_token token = {});
    // The kept session's primary mail account.
    std::optional<QString> accountId() const;

    // Posts one request envelope and answers the method responses in the server's order; "error"
    // responses are returned like any other.
    QCoro::Task<QList<Invocation>> call(QStringList using_, QList<MethodCall> calls, std::stop_token token = {});
    // The same, but the first "error" response fails with methodError, labelled with the name of the call
    // at its position in the request.
    QCoro::Task<QList<Invocation>> callChecked(QStringList using_, QList<MethodCall> calls, std::stop_token token = {});

    // The expanded download URL; needs a kept session (notConnected otherwise).
    QUrl downloadURL(const QString &accountId, const QString &blobId, const QString &name, const QString &type) const;
    // Downloads one blob; never starts a discovery.
    QCoro::Task<QByteArray> download(
        QString accountId, QString blobId, QString name, QString type, std::stop_token token = {});
    // Uploads bytes as a blob under the given media type.
    QCoro::Task<UploadResult> upload(QString accountId, QByteArray data, QString type, std::stop_token token = {});

    // "Basic " and the Base64 of "username:password" of the current configuration.
    QString currentAuthorizationHeader() const;
    // The push URL of the session (all types, kept open, a ping every 10 seconds); none without one.
    QCoro::Task<std::optional<QUrl>> eventSourceURL(std::stop_token token = {});

    // --- Mail (RFC 8621) -------------------------------------------------------------------------
    QCoro::Task<GetResponse<Mailbox>> mailboxes(QString accountId, std::stop_token token = {});
    QCoro::Task<MailboxChanges> mailboxChanges(QString accountId, QString sinceState, std::stop_token token = {});
    QCoro::Task<ChangesResponse> emailChanges(
        QString accountId, QString sinceState, qint64 maxChanges, std::stop_token token = {});
    QCoro::Task<EmailQuery> queryEmails(QString accountId, std::optional<MailFilter> filter, QList<MailSort> sort,
        qint64 position, qint64 limit, bool collapseThreads, std::stop_token token = {});
    // All ids of one mailbox, 500 per request, until `cap` ids are known (the last page whole) or the
    // mailbox is exhausted.
    QCoro::Task<QStringList> allEmailIds(QString accountId, QString mailboxId, qint64 cap, std::stop_token token = {});
    QCoro::Task<QList<Email>> fetchEmails(QString accountId, QStringList ids, std::stop_token token = {});
    QCoro::Task<QList<Email>> fetchEmailBodies(
        QString accountId, QStringList ids, qint64 maxBytes, std::stop_token token = {});
    QCoro::Task<SetResponse<Email>> updateEmails(QString accountId, JSONObject updates, std::stop_token token = {});
    QCoro::Task<SetResponse<Email>> destroyEmails(QString accountId, QStringList ids, std::stop_token token = {});
    QCoro::Task<SetResponse<JSON>> createMailbox(
        QString accountId, QString name, std::optional<QString> parentId, std::stop_token token = {});
    QCoro::Task<SetResponse<JSON>> renameMailbox(
        QString accountId, QString id, QString name, std::stop_token token = {});
    QCoro::Task<SetResponse<Mailbox>> moveMailbox(
        QString accountId, QString id, std::optional<QString> parentId, std::stop_token token = {});
    QCoro::Task<SetResponse<Mailbox>> destroyMailbox(
        QString accountId, QString id, bool removeEmails, std::stop_token token = {});
    QCoro::Task<QList<MailThread>> threads(QString accountId, QStringList ids, std::stop_token token = {});
    QCoro::Task<QList<Identity>> identities(QString accountId, std::stop_token token = {});

    // --- Sieve scripts (RFC 9661) ----------------------------------------------------------------
    QCoro::Task<QList<SieveScript>> sieveScripts(QString accountId, std::stop_token token = {});
    // The script text; invalid UTF-8 becomes U+FFFD.
    QCoro::Task<QString> sieveText(QString accountId, QString blobId, std::stop_token token = {});
    // Stores a script and makes it active: replaces the content of `replacing`, or creates `name`.
    // Answers the stored script's id.
    QCoro::Task<QString> saveSieve(QString accountId, QString text, std::optional<SieveScript> replacing, QString name,
        std::stop_token token = {});
    // None when the script is valid, else a description of the problem.
    QCoro::Task<std::optional<QString>> validateSieve(QString accountId, QString blobId, std::stop_token token = {});

    // --- Contacts (JMAPContactMethods.cpp) -------------------------------------------------------
    // Each operation tries JSContact cards ("ContactCard/...") first and falls back to the older contact
    // object ("Contact/...") when the card call gives no usable answer; the older form's failure is the
    // one reported.

    // Every contact of the account that is not blank, in the server's order.
    QCoro::Task<QList<MailContact>> contacts(QString accountId, std::stop_token token = {});
    // Creates the contact (empty id) or updates it; a contact without address books goes into the
    // default one. Answers the server's id of a created contact, else the contact's own id.
    QCoro::Task<QString> saveContact(QString accountId, MailContact contact, std::stop_token token = {});
    QCoro::Task<> deleteContact(QString accountId, QString id, std::stop_token token = {});
    // The address book marked default, else the first; none when there is none or the call fails.
    QCoro::Task<std::optional<QString>> defaultAddressBookId(QString accountId, std::stop_token token = {});
    // Whether the server answers a card request without an "error" response; never fails.
    QCoro::Task<bool> usesContactCards(QString accountId, std::stop_token token = {});

    // --- Calendars (JMAPCalendarMethods.cpp) -----------------------------------------------------
    QCoro::Task<QList<MailCalendar>> calendars(QString accountId, std::stop_token token = {});
    // The event, or none when the server does not list it or it has no readable start.
    QCoro::Task<std::optional<CalendarEvent>> event(QString accountId, QString id, std::stop_token token = {});
    // The events between two times (one request: query, then get by result reference), sorted by start.
    QCoro::Task<QList<CalendarEvent>> events(QString accountId, QDateTime from, QDateTime to,
        std::optional<QStringList> calendarIds, qint64 limit, std::stop_token token = {});
    // Creates the event (empty id) or updates it; answers the server's id of a created event, else the
    // event's own id. A refusal is logged (type and event id only) and fails.
    QCoro::Task<QString> saveEvent(QString accountId, CalendarEvent event, std::stop_token token = {});
    QCoro::Task<> deleteEvent(QString accountId, QString id, std::stop_token token = {});

    // --- Push subscriptions (JMAPPushSubscriptionMethods.cpp) ------------------------------------
    // They belong to the user, not to an account.
    struct PushSubscriptionInfo {
        QString id;
        QString deviceClientId;
        friend bool operator==(const PushSubscriptionInfo &, const PushSubscriptionInfo &) = default;
    };
    QCoro::Task<QList<PushSubscriptionInfo>> pushSubscriptions(std::stop_token token = {});
    // `types` none means every type. Answers the new subscription's id.
    QCoro::Task<QString> createPushSubscription(
        QString deviceClientId, QString url, std::optional<QStringList> types, std::stop_token token = {});
    QCoro::Task<> verifyPushSubscription(QString id, QString code, std::stop_token token = {});
    QCoro::Task<> deletePushSubscription(QString id, std::stop_token token = {});

private:
    // Ends an operation as cancelled when the client went away while it waited.
    class Lifetime {
    public:
        explicit Lifetime(const std::shared_ptr<int> &alive)
            : m_alive(alive)
        {
        }
        void check() const;

    private:
        std::weak_ptr<int> m_alive;
    };
    Lifetime lifetime() const { return Lifetime(m_alive); }

    // call() for the forms a server may not speak: every failure but cancellation gives no responses.
    QCoro::Task<QList<Invocation>> tryCall(QStringList using_, QList<MethodCall> calls, std::stop_token token);
    // The capability list of a contacts or calendars request for the account: the core and the name
    // under which the server offers `standard` (the standard URN when it offers neither).
    QCoro::Task<QStringList> pimUsing(QString standard, QString accountId, std::stop_token token);
    // pimUsing() for contacts, none when the session cannot be had (cancellation still fails).
    QCoro::Task<std::optional<QStringList>> tryContactsUsing(QString accountId, std::stop_token token);
    // Performs one request: transfer failures are translated, the status is not checked.
    QCoro::Task<HTTPResponse> send(HTTPRequest request, std::stop_token token);
    HTTPRequest authorized(const QUrl &url, const QByteArray &method) const;
    QUrl resolved(const JMAPSession &session, const QString &reference) const;
    // The session's limit on objects per /get or /set call (at least 1); unlimited when not announced.
    qint64 maxObjectsInGet() const;
    qint64 maxObjectsInSet() const;
    // Email/get of `ids` with the `extra` arguments, split to the session's limit.
    QCoro::Task<QList<Email>> getEmails(
        QString accountId, QStringList ids, JSONObject extra, QString callId, std::stop_token token);

    Configuration m_configuration;
    std::optional<JMAPSession> m_session;
    std::optional<QString> m_rawSession;
    std::shared_ptr<AuthorizationBox> m_authorization;
    std::unique_ptr<HTTPSession> m_http;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

[[noreturn]] void throwMissingResponse(const QString &method);

// The response at `position` of a builder's reply, decoded; a reply shorter than the request fails
// with malformedResponse rather than reading past its end.
template <typename T> T responseAt(const QList<Invocation> &responses, qsizetype position, const QString &method)
{
    if (position >= responses.size())
        throwMissingResponse(method);
    return responses.at(position).template result<T>();
}

} // namespace ostrel
