/*
 * Keeps one mailbox under IDLE through two nested coroutines. The outer loop makes a connection,
 * runs one cycle on it, logs out, sorts the failure into callbacks and log lines, then sleeps
 * before the next attempt; the cycle signs in, selects the mailbox and renews IDLE until something
 * throws or the stop token is set. Both hold the watcher weakly and lock it only for short steps,
 * so its destructor can run while they are suspended. Two stop sources steer them: one ends the
 * loop, the other only the current pause.
 */
#include "imap/IMAPPush.h"

#include "core/MailLog.h"
#include "imap/IMAPQuote.h"

#include <algorithm>

namespace ostrel {

namespace {

void log(const QString &message)
{
    MailLog::shared().write(QStringLiteral("imap-push"), message);
}

} // namespace

std::shared_ptr<IMAPPush> IMAPPush::create(const IMAPConnection::Configuration &configuration, const QString &username,
    const QString &password, const QString &mailbox, Clock &clock)
{
    return std::shared_ptr<IMAPPush>(new IMAPPush(configuration, username, password, mailbox, clock));
}

IMAPPush::IMAPPush(
    IMAPConnection::Configuration configuration, QString username, QString password, QString mailbox, Clock &clock)
    : m_configuration(std::move(configuration))
    , m_username(std::move(username))
    , m_password(std::move(password))
    , m_mailbox(std::move(mailbox))
    , m_clock(clock)
{
}

IMAPPush::~IMAPPush()
{
    // The loop may still be suspended here; the stop request and the closed link are what let it
    // finish without the watcher.
    m_stop.request_stop();
    if (m_connection)
        m_connection->close();
}

void IMAPPush::start()
{
    if (m_started)
        return;
    m_started = true;
    // A stop source that was stopped stays stopped, so a start after stop() needs a new one; an
    // earlier loop keeps its own stopped token and cannot be revived.
    m_stop = std::stop_source();
    watch(weak_from_this(), m_stop.get_token());
}

void IMAPPush::serverAnswered()
{
    // Outside a pause nothing sleeps on this source, so the request has no effect; the next pause
    // installs a new source.
    m_pause.request_stop();
}

void IMAPPush::stop()
{
    m_stop.request_stop();
    m_started = false;
    // Moving the pointer out first leaves the watcher without a connection, so isIdling() is
    // already false while the link closes.
    if (auto connection = std::move(m_connection))
        connection->close();
}

std::optional<IMAPPush::Change> IMAPPush::change(const IMAPResponse &response, const QString &mailbox)
{
    if (!response.text.startsWith(QLatin1String("* ")))
        return std::nullopt;
    // "* 23 EXISTS" splits into "*", "23" and "EXISTS", giving a change with count 23; "* 5
    // EXPUNGE" gives one without a count, since its number is not a mailbox total.
    const QStringList words = response.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 3)
        return std::nullopt;
    const QString kind = words[2].toUpper();
    if (kind == QLatin1String("EXISTS") || kind == QLatin1String("RECENT"))
        return Change { mailbox, decimalInteger(words[1]) };
    if (kind == QLatin1String("EXPUNGE") || kind == QLatin1String("FETCH"))
        return Change { mailbox, std::nullopt };
    return std::nullopt;
}

void IMAPPush::report(bool connected)
{
    if (m_onStatus)
        m_onStatus(connected);
}

QCoro::Task<> IMAPPush::watch(std::weak_ptr<IMAPPush> weak, std::stop_token token)
{
    std::chrono::seconds pause(2);
    bool woken = false; // this attempt follows a pause cut short by the command link's return
    while (true) {
        if (token.stop_requested())
            co_return;
        std::shared_ptr<IMAPConnection> connection;
        {
            // This strong reference ends with the block, before the long wait in the cycle, which
            // would otherwise keep a dropped watcher alive.
            auto self = weak.lock();
            if (!self)
                co_return;
            connection = IMAPConnection::create(self->m_configuration);
            self->m_connection = connection;
        }
        std::exception_ptr failure;
        bool reachedIdle = false;
        bool signedIn = false;
        try {
            co_await cycle(weak, connection, token, &reachedIdle, &signedIn);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await connection->logout();
        auto self = weak.lock();
        if (!self)
            co_return;
        // After stop() and start() the member may already hold the connection of a newer loop, so
        // only this loop's own is cleared.
        if (self->m_connection == connection)
            self->m_connection.reset();
        if (!failure)
            co_return; // a cycle ends without error only when it was cancelled
        QString reason;
        std::optional<QString> unreachable;
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError &) {
            co_return;
        } catch (const IMAPError &e) {
            reason = e.logText();
            // Failures after sign-in and lasting ones such as a refused login are only logged and
            // reported as disconnected, not as an unreachable server.
            if (!signedIn && e.isTransient())
                unreachable = e.errorDescription();
        } catch (const std::exception &e) {
            reason = QString::fromUtf8(e.what());
        }
        self->report(false);
        if (unreachable && !woken && self->m_onUnreachable)
            self->m_onUnreachable(*unreachable);
        log(QStringLiteral("idle failed: ") + reason);
        woken = false;
        // A link that reached IDLE worked; its loss is news, not a server that keeps refusing.
        if (reachedIdle)
            pause = std::chrono::seconds(2);
        // Doubling comes before the sleep, so failures in a row wait 4, 8, 16, 32, 64 and then 120
        // seconds; after an attempt that reached IDLE the wait is 4 again.
        pause = std::min<std::chrono::seconds>(pause * 2, std::chrono::seconds(120));
        if (token.stop_requested())
            co_return;
        Clock &clock = self->m_clock;
        // Only a pause that begins now is cut short: a return of the server before it is older than the
        // failure that starts it.
        self->m_pause = std::stop_source();
        // The copy shares its stop state with the member, so serverAnswered() can end the sleep,
        // yet it stays valid if the watcher goes away.
        std::stop_source pauseEnd = self->m_pause;
        self.reset(); // between cycles the loop holds the watcher only weakly
        // If the token was stopped in the meantime, the callback runs right here and the sleep
        // starts with its pause already ended.
        const std::stop_callback stopped(token, [pauseEnd]() mutable { pauseEnd.request_stop(); });
        try {
            co_await clock.sleep(pause, pauseEnd.get_token());
        } catch (const CancellationError &) {
            // Both stop() and serverAnswered() surface as this one error; the loop's own token
            // tells them apart.
            if (token.stop_requested())
                co_return;
            log(QStringLiteral("the server answered the command link: trying again now"));
            woken = true;
        }
    }
}

// The two flags live in the caller's frame, which waits for this coroutine, and are set as each
// stage is reached, so they still tell how far it came when it throws.
QCoro::Task<> IMAPPush::cycle(std::weak_ptr<IMAPPush> weak, std::shared_ptr<IMAPConnection> connection,
    std::stop_token token, bool *reachedIdle, bool *signedIn)
{
    // The settings are copied so that the watcher itself is held only between steps.
    QString username, password, mailbox;
    double renewAfter = 1200;
    if (auto self = weak.lock()) {
        username = self->m_username;
        password = self->m_password;
        mailbox = self->m_mailbox;
        renewAfter = self->m_renewAfter;
    } else {
        co_return;
    }
    // The clock is the watcher owner's: read only while the watcher still exists, since a step may end
    // after the watcher and its owner are gone.
    const auto now = [&weak]() -> std::optional<QDateTime> {
        if (auto self = weak.lock())
            return self->m_clock.now();
        return std::nullopt;
    };
    co_await connection->connect(30);
    co_await connection->login(username, password);
    *signedIn = true;
    // Checked after login because a server may announce further capabilities only then.
    if (!connection->has(QStringLiteral("IDLE")))
        throw IMAPError::unsupported(QStringLiteral("This server does not offer IDLE."));
    // The mailbox encoding comes first and leaves printable ASCII; quoting then escapes any quote
    // or backslash in it. IDLE reports on the mailbox selected here.
    co_await connection->send(QStringLiteral("SELECT ") + IMAPQuote::quoted(IMAPQuote::encodeMailbox(mailbox)), 60);
    if (auto self = weak.lock())
        self->report(true);
    else
        co_return;
    log(QStringLiteral("idling on ") + mailbox);
    if (token.stop_requested())
        co_return;
    while (true) {
        co_await connection->beginIdle(30);
        *reachedIdle = true;
        const std::optional<QDateTime> idleSince = now();
        if (!idleSince || token.stop_requested())
            co_return;
        const QDateTime renewal = idleSince->addMSecs(qint64(renewAfter * 1000));
        while (!token.stop_requested()) {
            const std::optional<QDateTime> current = now();
            if (!current)
                co_return;
            const qint64 left = current->msecsTo(renewal);
            if (left <= 0)
                break;
            // Turns a lost IDLE into an error, so that the outer loop reconnects instead of
            // waiting for the renewal time.
            if (!connection->isIdling())
                throw IMAPError::notConnected();
            // Waits 60 seconds at most, so the link and the token are checked again even on a
            // quiet mailbox: with 1200 seconds left it waits 60, with 15 left it waits 15. No
            // response just means another round.
            const auto response = co_await connection->nextIdleUpdate(std::min<qint64>(left, 60000) / 1000.0);
            if (!response)
                continue;
            if (response->isUntagged() && response->status() == IMAPResponse::Status::bye)
                throw IMAPError::refused(response->message().value_or(QString()));
            if (const auto change = IMAPPush::change(*response, mailbox)) {
                log(QStringLiteral("< ") + response->text.left(100));
                // Held across the callback, so that an owner dropping the watcher inside it does
                // not destroy the function while it runs.
                auto self = weak.lock();
                if (!self)
                    co_return;
                if (self->m_onChange)
                    self->m_onChange(*change);
            }
        }
        // Reached when the renewal is due or a stop was requested; on renewal the outer loop
        // starts IDLE again on the same connection, without a new login or SELECT.
        co_await connection->endIdle(30);
        if (token.stop_requested())
            co_return;
    }
}

} // namespace ostrel
