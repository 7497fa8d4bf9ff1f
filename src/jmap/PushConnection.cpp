/*
 * Holds an event stream to the server open and turns what arrives into calls of the change, alert
 * and status handlers. start() launches loop(), which runs stream() once per attempt and sleeps
 * between attempts; stream() cuts the bytes into lines, has SSEReader build events from them and
 * passes those to dispatch(). watchSilence() runs beside stream() and shares a Watchdog with it,
 * so that a silent server can end a pending read. While suspended, loop() and stream() hold the
 * connection only weakly, so dropping the last owner destroys it and thereby ends them.
 */
#include "jmap/PushConnection.h"

#include "core/Cancellation.h"
#include "core/MailLog.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "jmap/SSEReader.h"
#include "platform/HTTPSession.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QUrlQuery>
#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

using namespace std::chrono_literals;

// The pause after a stream that ended without an error, and the base from which retryDelay
// doubles.
constexpr auto cleanEndDelay = 2s;
constexpr auto longestDelay = 120s;

// Keeps server data of any length from filling the log.
QString leading(const QString &text)
{
    return text.left(300);
}

// Shared by the two signs of a server without push: an empty 204 answer and a stream that closes
// before its first line.
JMAPError noPush()
{
    return JMAPError::notSupported(
        QStringLiteral("This server does not offer push, so new mail is found by checking regularly."));
}

JMAPError silent(std::chrono::milliseconds limit)
{
    return JMAPError::transport(
        QStringLiteral("The server sent nothing for %1 seconds, so the push connection counts as lost.")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
}

// Built from the parsed map, so the log shows what the handler receives and not what the server
// sent.
QString describe(const QMap<QString, QMap<QString, QString>> &changed)
{
    JSONObject object;
    for (auto account = changed.cbegin(); account != changed.cend(); ++account) {
        JSONObject types;
        for (auto type = account->cbegin(); type != account->cend(); ++type)
            types.insert(type.key(), type.value());
        object.insert(account.key(), std::move(types));
    }
    return JSON(std::move(object)).rawText();
}

std::optional<QString> stringMember(const JSON &object, QStringView name)
{
    const JSON *member = object.member(name);
    if (member && member->type() == JSON::Type::String)
        return member->toString();
    return std::nullopt;
}

} // namespace

// What the stream and its silence watch share: the watch can end the read in flight.
struct PushConnection::Watchdog {
    std::stop_source read; // fires when the loop stops or the stream falls silent
    // Also wakes the watch from its sleep, so it does not linger until the limit passes.
    std::stop_source done; // the attempt is over
    // Set before the watch starts and again with each chunk read.
    QDateTime lastActivity;
    // Tells silence from a stop of the loop, since both end the read through the same source.
    bool fired = false;
};

std::optional<QString> PushConnection::StateChange::newState(const QString &accountId, const QString &type) const
{
    const auto account = changed.constFind(accountId);
    if (account == changed.cend())
        return std::nullopt;
    const auto state = account->constFind(type);
    if (state == account->cend())
        return std::nullopt;
    return *state;
}

// The object must be owned by a shared_ptr: start() hands weak_from_this() to the loop, which
// would return at once if that were empty.
std::shared_ptr<PushConnection> PushConnection::create(
    Clock &clock, MailLog *log, QList<QSslCertificate> additionalCertificates)
{
    return std::shared_ptr<PushConnection>(new PushConnection(clock, log, std::move(additionalCertificates)));
}

PushConnection::PushConnection(Clock &clock, MailLog *log, QList<QSslCertificate> additionalCertificates)
    : m_clock(clock)
    , m_log(log)
    , m_certificates(std::move(additionalCertificates))
{
}

// The loop's token belongs to this source, so a pending read or sleep is told to end too.
PushConnection::~PushConnection()
{
    m_stop.request_stop();
}

// Calling this again replaces the running loop: the old one is told to stop before the new one
// begins.
void PushConnection::start(const QUrl &url, const QString &authorization)
{
    m_stop.request_stop();
    // A stop source cannot be rearmed once stop was requested, so each loop gets its own.
    m_stop = std::stop_source();
    m_running = true;
    // The task is not awaited. It starts at once and lives on by itself, with its own copies of
    // the URL and the authorization.
    loop(weak_from_this(), url, authorization, m_stop.get_token());
}

void PushConnection::stop()
{
    m_stop.request_stop();
    m_running = false;
}

// Allows two ping intervals of silence: ping=30 gives 60000 ms. Without a positive `ping` there is
// no rhythm to judge by, hence no limit.
std::optional<std::chrono::milliseconds> PushConnection::silenceLimit(const QUrl &url)
{
    bool ok = false;
    const qint64 ping = QUrlQuery(url).queryItemValue(QStringLiteral("ping")).toLongLong(&ok);
    // The upper bound is 1073741, whose double in milliseconds, 2147482000, still fits an int.
    if (!ok || ping <= 0 || ping > std::numeric_limits<int>::max() / 2000)
        return std::nullopt;
    return std::chrono::milliseconds(ping * 2000);
}

void PushConnection::report(const Status &status)
{
    if (m_statusHandler)
        m_statusHandler(status);
}

void PushConnection::log(const QString &message)
{
    (m_log ? *m_log : MailLog::shared()).write(QStringLiteral("push"), message);
}

// For the coroutines, which may outlive the connection; once it is gone, nothing is reported.
void PushConnection::report(const std::weak_ptr<PushConnection> &weak, const Status &status)
{
    if (auto self = weak.lock())
        self->report(status);
}

void PushConnection::log(const std::weak_ptr<PushConnection> &weak, const QString &message)
{
    if (auto self = weak.lock())
        self->log(message);
}

// Consecutive failures wait 4, 8, 16, 32, 64 and then 120 seconds, as the loop starts from 2 and
// 128 is cut to the limit.
std::chrono::seconds PushConnection::retryDelay(std::chrono::seconds previous)
{
    return std::min<std::chrono::seconds>(std::max<std::chrono::seconds>(previous, cleanEndDelay) * 2, longestDelay);
}

QCoro::Task<> PushConnection::loop(
    std::weak_ptr<PushConnection> weak, QUrl url, QString authorization, std::stop_token token)
{
    std::chrono::seconds delay = cleanEndDelay;
    while (true) {
        if (token.stop_requested())
            co_return;
        Clock *clock = nullptr;
        // The strong reference ends with this statement; held across the awaits below, it would
        // keep the connection from ever being destroyed by its owner.
        if (auto self = weak.lock()) {
            clock = &self->m_clock;
            self->report(Status::connecting());
        } else {
            co_return;
        }
        // Stands when stream() returns without throwing, so a clean end also resets the doubling.
        std::chrono::seconds next = cleanEndDelay;
        // Passed by reference because stream() reports failure by throwing and so cannot return
        // them.
        bool unreachable = false;
        bool answered = false;
        try {
            co_await stream(weak, url, authorization, token, unreachable, answered);
        } catch (const CancellationError &) {
            // Cancellation is no failure: the loop ends without reporting a status.
            co_return;
        } catch (const std::exception &error) {
            // HTTP and transport failures arrive as JMAPError, whose sentence is also the description.
            const QString message = errorMessage(std::current_exception());
            log(weak, QStringLiteral("failed: ") + (message.isEmpty() ? QString::fromUtf8(error.what()) : message));
            report(weak, Status::failed(message, unreachable, answered));
            next = retryDelay(delay);
        }
        if (token.stop_requested() || weak.expired())
            co_return;
        try {
            // A cancelled sleep is swallowed here; the test at the head of the loop then ends it.
            co_await clock->sleep(next, token);
        } catch (const CancellationError &) {
        }
        delay = next;
    }
}

namespace {

// How an open or a read of the stream ended when the HTTP client gave up on it. `unreachable` is set
// when the link itself failed (the stream did not merely fall silent).
[[noreturn]] void throwReadFailure(const HTTPError &error, const std::stop_token &token, bool silenced,
    std::chrono::milliseconds limit, bool &unreachable)
{
    // The order matters. A stop of the loop and the watch both show up as a cancelled read, so the
    // loop's own token is asked first, then the watch's flag, and only what remains is a genuine
    // HTTP failure.
    if (error.kind() == HTTPError::Kind::cancelled && token.stop_requested())
        throw CancellationError();
    if (silenced)
        throw silent(limit);
    unreachable = error.kind() == HTTPError::Kind::transport;
    JMAPError::throwTransfer(error);
}

} // namespace

// Makes one attempt, from request to end of stream. It returns normally only when the server
// closes a stream that delivered at least one complete line; every other outcome throws.
QCoro::Task<> PushConnection::stream(std::weak_ptr<PushConnection> weak, QUrl url, QString authorization,
    std::stop_token token, bool &unreachable, bool &answered)
{
    // Credentials never cross an unencrypted link to another machine.
    if (!JMAPClient::mayCarryCredentials(url))
        throw JMAPError::insecureConnection(url.toDisplayString());
    auto self = weak.lock();
    if (!self)
        throw CancellationError();
    Clock &clock = self->m_clock; // outlives the connection
    HTTPSession::Configuration configuration;
    configuration.additionalCertificates = self->m_certificates;
    // Released before the first suspension, or a waiting read would keep the connection alive and
    // its destructor could not stop the loop.
    self.reset();

    HTTPRequest request;
    request.url = url;
    request.setHeader("Accept", "text/event-stream");
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("Authorization", authorization.toUtf8());
    // An event stream has no natural end, so the timeouts here and in the configuration are set to
    // the largest int, over 24 days. Ending a dead stream is left to the silence watch.
    request.timeout = std::chrono::milliseconds(std::numeric_limits<int>::max());
    log(weak, QStringLiteral("connecting to ") + url.toString(QUrl::FullyEncoded));

    auto box = std::make_shared<AuthorizationBox>();
    box->setValue(authorization);
    configuration.requestTimeout = std::chrono::milliseconds(std::numeric_limits<int>::max());
    configuration.redirectHandler = RedirectAuthenticator(box);
    // A session of its own for this attempt, torn down on every way out so no connection lingers.
    auto session = std::make_shared<HTTPSession>(std::move(configuration));
    auto watchdog = std::make_shared<Watchdog>();
    std::unique_ptr<HTTPStream> body;
    // Holds references, so it acts on what the variables contain at exit; `body` is still null at
    // this point. The watch is ended first, and the stream goes before the session it came from.
    struct Teardown {
        std::shared_ptr<HTTPSession> &session;
        std::unique_ptr<HTTPStream> &body;
        std::shared_ptr<Watchdog> &watchdog;
        ~Teardown()
        {
            watchdog->done.request_stop();
            body.reset();
            session->invalidate();
        }
    } teardown { session, body, watchdog };
    // Passes a stop of the loop on to the read. If stop was already requested, the callback runs
    // right here, before anything is opened.
    std::stop_callback forward(token, [watchdog] { watchdog->read.request_stop(); });

    const std::optional<std::chrono::milliseconds> limit = silenceLimit(url);
    if (limit) {
        // Must precede the call below, which starts at once and measures from this time. As the
        // watch begins before the open, it also covers a server that accepts the connection but
        // never answers.
        watchdog->lastActivity = clock.now();
        watchSilence(watchdog, clock, *limit);
    }

    try {
        body = co_await session->open(request, watchdog->read.get_token());
    } catch (const HTTPError &error) {
        // The zero is never shown: the watch can only have fired when there was a limit.
        throwReadFailure(error, token, watchdog->fired, limit.value_or(std::chrono::milliseconds(0)), unreachable);
    }
    throwIfCancelled(token);
    const HTTPResponse &head = body->response();
    log(weak,
        QStringLiteral("HTTP ") + QString::number(head.status) + QStringLiteral(", content-type ")
            + QString::fromUtf8(head.header("Content-Type").value_or("(none)")));
    if (head.status == 401 || head.status == 403)
        throw JMAPError::notAuthorized();
    if (head.status < 200 || head.status > 299)
        throw JMAPError::http(head.status, QStringLiteral("event source"));
    // RFC 8620 knows no empty answer here; a server that gives one has no event stream.
    if (head.status == 204) {
        // Set nowhere else; it reaches the status handler through loop(), which passes it to
        // Status::failed.
        answered = true;
        throw noPush();
    }
    report(weak, Status::connected());

    // Outlives the chunks, because a line may be split between two of them. Decoding waits for the
    // whole line, so a multi-byte character cut by a chunk boundary stays intact. A last line
    // without a newline is neither counted nor passed on.
    QByteArray line;
    qint64 lines = 0;
    SSEReader reader;
    while (true) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await body->read(watchdog->read.get_token());
        } catch (const HTTPError &error) {
            // A working stream that breaks is no news yet: the next attempt tells whether the server is there.
            bool dropped = false;
            throwReadFailure(error, token, watchdog->fired, limit.value_or(std::chrono::milliseconds(0)), dropped);
        }
        if (!chunk)
            break;
        // Any bytes count as a sign of life, pings included, whether or not they complete an
        // event.
        watchdog->lastActivity = clock.now();
        for (const char byte : std::as_const(*chunk)) {
            // Tested within the chunk as well, since a handler called from dispatch() may stop the
            // connection; the events left in the chunk are then not delivered.
            throwIfCancelled(token);
            if (byte != '\n') {
                line.append(byte);
                continue;
            }
            QString text = QString::fromUtf8(line); // invalid sequences become U+FFFD
            line.resize(0);
            ++lines;
            if (std::optional<SSEReader::Event> event = reader.feed(std::move(text))) {
                // Held during the dispatch, so a handler that drops the last other owner does not
                // destroy the connection under its own call.
                auto connection = weak.lock();
                if (!connection)
                    throw CancellationError();
                connection->dispatch(event->event, event->data);
            }
        }
    }
    log(weak, QStringLiteral("stream ended after ") + QString::number(lines) + QStringLiteral(" lines"));
    // A server that closes the stream before a single line has no push to offer; reconnecting every
    // 2 seconds would only keep it busy.
    if (lines == 0)
        throw noPush();
}

// Sleeps only for the time still missing and then measures again, so arriving chunks need not
// reset a timer. With a limit of 60000 ms and the last chunk 45000 ms ago, it sleeps 15000 ms.
QCoro::Task<> PushConnection::watchSilence(
    std::shared_ptr<Watchdog> watchdog, Clock &clock, std::chrono::milliseconds limit)
{
    while (!watchdog->done.stop_requested()) {
        const qint64 quiet = watchdog->lastActivity.msecsTo(clock.now());
        if (quiet >= limit.count()) {
            // Set before the stop request, which can resume the reader at once; the reader
            // consults this flag to name the cause.
            watchdog->fired = true;
            watchdog->read.request_stop();
            co_return;
        }
        try {
            co_await clock.sleep(std::chrono::milliseconds(limit.count() - quiet), watchdog->done.get_token());
        } catch (const CancellationError &) {
            co_return;
        }
    }
}

void PushConnection::dispatch(const QString &event, const QString &data)
{
    if (data.isEmpty())
        return;
    if (event == QLatin1String("calendarAlert")) {
        dispatchCalendarAlert(data);
        return;
    }
    // "message" is the type an event has when the stream names none, so it is read as a state
    // change as well.
    if (event != QLatin1String("state") && event != QLatin1String("message"))
        return; // keep-alive pings and anything else
    const JSON json = JSON::fromJSONText(data.toUtf8());
    const JSON *changed = json.member(u"changed");
    if (!changed || changed->type() != JSON::Type::Object) {
        log(QStringLiteral("no 'changed' object in ") + leading(data));
        return;
    }
    StateChange change;
    // {"changed": {"a1": {"Email": "s5", "Mailbox": 7}}} yields a1 with Email at s5: the number is
    // dropped, as is an account whose value is no object.
    for (const JSONObject::Member &account : changed->toObject()) {
        if (account.second.type() != JSON::Type::Object)
            continue;
        QMap<QString, QString> types;
        for (const JSONObject::Member &type : account.second.toObject())
            if (type.second.type() == JSON::Type::String)
                types.insert(type.first, type.second.toString());
        // An account without a single string state is still entered, with an empty map, so it
        // counts as a change below.
        change.changed.insert(account.first, types);
    }
    if (change.changed.isEmpty()) {
        log(QStringLiteral("'changed' was empty"));
        return;
    }
    log(QStringLiteral("state change ") + describe(change.changed));
    if (m_changeHandler)
        m_changeHandler(change);
}

void PushConnection::dispatchCalendarAlert(const QString &data)
{
    const JSON json = JSON::fromJSONText(data.toUtf8());
    const std::optional<QString> accountId = stringMember(json, u"accountId");
    const std::optional<QString> eventId = stringMember(json, u"calendarEventId");
    // The account and the event are required to find what the alert is about; the other three
    // members may be missing and are passed on as nullopt.
    if (json.type() != JSON::Type::Object || !accountId || !eventId) {
        log(QStringLiteral("unreadable calendar alert: ") + leading(data));
        return;
    }
    log(QStringLiteral("calendar alert for event ") + *eventId);
    if (m_alertHandler)
        m_alertHandler(CalendarAlert { *accountId, *eventId, stringMember(json, u"uid"), stringMember(json, u"alertId"),
            stringMember(json, u"recurrenceId") });
}

} // namespace ostrel
