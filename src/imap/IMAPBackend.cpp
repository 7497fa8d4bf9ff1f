/*
 * Keeps one signed-in IMAP link usable for an account. Steps go through retryOnce(), which on a
 * lost link awaits reopen() and runs the step again; one caller does the reopening while others
 * wait for its outcome. m_links counts the sign-ins, so a failure on an old link does not tear
 * down a newer one. The keepalive loop tests a quiet link and repairs it by the same path, and a
 * separate watcher brings in the server's pushes. Signing in, reopening and the keepalive hold a
 * weak copy of m_alive to notice that the back end went while they were suspended.
 */
#include "imap/IMAPBackend.h"

#include "core/Cancellation.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/AsyncCondition.h"

#include <algorithm>

namespace ostrel {

namespace {

void log(const QString &message)
{
    MailLog::shared().write(QStringLiteral("imap"), message);
}

// Where the back end starts counting idle time and reopen spacing: long before anything happened.
const QDateTime distantPast = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());

// The destructor resets m_alive, so an expired copy means that `this` is gone: call it after a
// co_await, before members are touched again.
void checkAlive(const std::weak_ptr<int> &alive)
{
    if (alive.expired())
        throw CancellationError();
}

} // namespace

// One reconnection, shared by the caller that makes it and those waiting for it. The error is
// stored before `done` is set, and `done` before the waiters are woken, so they find the outcome
// complete.
struct IMAPBackend::Reopen {
    bool done = false;
    std::optional<IMAPError> error;
    AsyncCondition finished;
};

IMAPBackend::IMAPBackend(AccountCredentials credentials, Clock &clock)
    : m_credentials(std::move(credentials))
    , m_clock(clock)
    , m_connection(IMAPConnection::create(m_credentials.imapConfiguration()))
    , m_session(std::make_unique<IMAPSession>(m_connection))
    , m_lastActivity(distantPast)
    , m_lastReconnect(distantPast)
{
}

// m_alive goes before the link is closed, so a coroutine woken by the closing already sees that
// the back end is gone.
IMAPBackend::~IMAPBackend()
{
    if (m_keepalive)
        m_keepalive->request_stop();
    stopPush();
    m_alive.reset();
    m_connection->close();
}

void IMAPBackend::stamp()
{
    m_lastActivity = m_clock.now();
}

QCoro::Task<BackendIdentity> IMAPBackend::openSession(std::stop_token token)
{
    throwIfCancelled(token);
    // The model opens the session again on every connect: a link left from before, possibly dead,
    // is ended first, so that the new sign-in never lands on a link that is signed in or gone.
    if (m_connection->isConnected()) {
        auto connection = m_connection;
        co_await connection->logout();
        m_session->invalidateSelection();
    }
    co_return co_await signIn();
}

void IMAPBackend::setValidityHook(ValidityHook hook)
{
    m_validityHook = std::move(hook);
    // The new hook has been told nothing yet, so each mailbox is reported again when next
    // selected.
    m_toldValidity.clear();
}

QCoro::Task<IMAPSession::Selection> IMAPBackend::selectMailbox(QString mailbox, bool readOnly)
{
    const IMAPSession::Selection selection = co_await m_session->select(mailbox, readOnly);
    // The hook runs to its end before the caller gets the selection and starts working with its
    // UIDs.
    co_await tellValidity(selection);
    co_return selection;
}

QCoro::Task<> IMAPBackend::tellValidity(IMAPSession::Selection selection)
{
    // A UID names one message for as long as the mailbox keeps its UIDVALIDITY (RFC 3501, section
    // 2.3.1.1): a mailbox made anew under the same name counts its UIDs from 1 again.
    if (!m_validityHook || selection.uidValidity <= 0)
        co_return;
    // Each value is told once: after 7 was taken in, selecting with 7 again is silent, while 8
    // calls the hook.
    const auto told = m_toldValidity.constFind(selection.name);
    if (told != m_toldValidity.cend() && *told == selection.uidValidity)
        co_return;
    // Held here: the hook may be replaced while it runs.
    const ValidityHook hook = m_validityHook;
    const auto names = [mailbox = selection.name](const QString &id) {
        return IMAPSession::uid(id).has_value() && IMAPSession::mailbox(id) == mailbox;
    };
    MailboxValidity validity { selection.name, QString::number(selection.uidValidity), names };
    try {
        co_await hook(std::move(validity));
    } catch (const std::exception &e) {
        log(QStringLiteral("could not take in the UIDVALIDITY of ") + selection.name + QStringLiteral(": ")
            + QString::fromUtf8(e.what()));
        co_return;
    }
    // Recorded only after the hook succeeded; after a failure the next selection tells it again.
    m_toldValidity.insert(selection.name, selection.uidValidity);
}

QCoro::Task<BackendIdentity> IMAPBackend::signIn()
{
    const std::weak_ptr<int> alive = m_alive;
    auto connection = m_connection;
    co_await connection->connect(30);
    co_await connection->login(m_credentials.username, m_credentials.password);
    checkAlive(alive);
    BackendIdentity identity;
    identity.accountId = m_credentials.imapHost;
    identity.username = m_credentials.username;
    identity.capabilities = connection->capabilities();
    identity.supportsPush = identity.capabilities.contains(QStringLiteral("IDLE"));
    m_identity = identity;
    // Counted only once the login went through, so a failed attempt never passes for a newer link
    // in reopen().
    ++m_links;
    stamp();
    startKeepalive();
    co_return identity;
}

QCoro::Task<> IMAPBackend::reopen(IMAPError error, quint64 link)
{
    const std::weak_ptr<int> alive = m_alive;
    // The local pointer keeps the outcome readable after m_reconnect has been reset.
    if (auto running = m_reconnect) {
        while (!running->done)
            co_await running->finished.wait();
        if (running->error)
            throw *running->error;
        co_return;
    }
    // A link opened after the caller's step began is newer than the failure: it serves this caller
    // too. (Timing alone cannot tell: a fresh link may die again at once.)
    if (link != m_links)
        co_return;
    auto state = std::make_shared<Reopen>();
    m_reconnect = state;
    if (m_consecutiveFailures > 0) {
        // The pause doubles with each failure up to 30 seconds: 1 << 1 gives 2, then 4, 8 and 16,
        // and 1 << 5 = 32 is cut to 30.
        const int delay = std::min(1 << m_consecutiveFailures, 30);
        log(QStringLiteral("waiting %1s before reconnecting (%2 failures)").arg(delay).arg(m_consecutiveFailures));
        // Each pause needs a fresh source: a stopped one stays stopped and would end the next
        // pause at once.
        m_reopenPause = std::stop_source();
        try {
            co_await m_clock.sleep(std::chrono::seconds(delay), m_reopenPause.get_token());
        } catch (const CancellationError &) {
            // The server answered on another link: no reason to wait longer.
        }
        checkAlive(alive);
    }
    log(QStringLiteral("reconnecting after: ") + error.logText());
    m_lastReconnect = m_clock.now();
    try {
        // The turn keeps the new link from being used by a step that selected on the old one.
        const AsyncLock::Guard turn = co_await m_session->lock();
        checkAlive(alive);
        auto connection = m_connection;
        co_await connection->logout();
        checkAlive(alive);
        // What the session remembers as selected belonged to the old link; the new one has no
        // mailbox selected.
        m_session->invalidateSelection();
        co_await signIn();
        m_consecutiveFailures = 0;
    } catch (const IMAPError &e) {
        // Kept instead of thrown on, so that the failure is counted and the waiters are told
        // first.
        state->error = e;
    }
    // Only the shared state may be touched here, since the members went with the back end.
    if (alive.expired()) {
        state->done = true;
        state->finished.notifyAll();
        throw CancellationError();
    }
    // The cap keeps the shift small; from 5 failures on the pause is 30 seconds anyway.
    if (state->error)
        m_consecutiveFailures = std::min(m_consecutiveFailures + 1, 6);
    state->done = true;
    // Left in place, the finished state would hand its old outcome to the next caller whose link
    // fails.
    if (m_reconnect == state)
        m_reconnect.reset();
    state->finished.notifyAll();
    if (state->error)
        throw *state->error;
    // Runs once for each successful reconnection, in the caller that made it and not in those that
    // waited.
    if (m_reconnectHook)
        m_reconnectHook();
}

// Forgets the failures and cuts short a pause in reopen(), where the stop arrives as a
// CancellationError and the reconnection goes ahead at once.
void IMAPBackend::serverAnswered()
{
    m_consecutiveFailures = 0;
    m_reopenPause.request_stop();
}

// Runs `step` and, when the link was lost, reopens it and runs the step once more; a second
// failure goes to the caller. The first run may have reached the server before the link broke, so
// a step without a result can bring a `check` that tells whether its work is already done, and
// then it is not repeated. For steps with a result `check` is not consulted.
template <class T>
QCoro::Task<T> IMAPBackend::retryOnce(
    std::function<QCoro::Task<T>()> step, std::function<QCoro::Task<bool>(const IMAPError &)> check)
{
    // Noted before the step starts, so that a link opened by someone else while it runs is
    // recognised as newer.
    const quint64 link = m_links;
    std::optional<IMAPError> failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await step();
            stamp();
            co_return;
        } else {
            T result = co_await step();
            stamp();
            co_return result;
        }
    } catch (const IMAPError &e) {
        // A BYE in the middle of a command is a refusal that also ends the link: as good as lost.
        if (!e.isTransient() && m_connection->isConnected())
            throw;
        // Carried out of the handler because C++ allows no co_await inside a catch block.
        failure = e;
    }
    co_await reopen(*failure, link);
    if constexpr (std::is_void_v<T>) {
        if (check && co_await check(*failure)) {
            stamp();
            co_return;
        }
        co_await step();
        stamp();
    } else {
        T result = co_await step();
        stamp();
        co_return result;
    }
}

// The template's body is in this source file, so the result types that other source files use are
// instantiated here.
template QCoro::Task<void> IMAPBackend::retryOnce(
    std::function<QCoro::Task<void>()>, std::function<QCoro::Task<bool>(const IMAPError &)>);
template QCoro::Task<QList<Mailbox>> IMAPBackend::retryOnce(
    std::function<QCoro::Task<QList<Mailbox>>()>, std::function<QCoro::Task<bool>(const IMAPError &)>);
template QCoro::Task<QList<qint64>> IMAPBackend::retryOnce(
    std::function<QCoro::Task<QList<qint64>>()>, std::function<QCoro::Task<bool>(const IMAPError &)>);
template QCoro::Task<QList<Email>> IMAPBackend::retryOnce(
    std::function<QCoro::Task<QList<Email>>()>, std::function<QCoro::Task<bool>(const IMAPError &)>);
template QCoro::Task<QByteArray> IMAPBackend::retryOnce(
    std::function<QCoro::Task<QByteArray>()>, std::function<QCoro::Task<bool>(const IMAPError &)>);
template QCoro::Task<IMAPBackend::QueryHits> IMAPBackend::retryOnce(
    std::function<QCoro::Task<QueryHits>()>, std::function<QCoro::Task<bool>(const IMAPError &)>);

// Each sign-in calls this, but a loop already running is kept; after close() the next sign-in
// starts a new one.
void IMAPBackend::startKeepalive()
{
    if (m_keepalive)
        return;
    m_keepalive.emplace();
    // The task is not awaited: a QCoro coroutine starts at once and runs on after its task object
    // is gone.
    keepaliveLoop(this, m_alive, m_keepalive->get_token());
}

// The arguments are copied into the coroutine's frame and so outlast the back end; after each wait
// `alive` is checked before `self` is used again.
QCoro::Task<> IMAPBackend::keepaliveLoop(IMAPBackend *self, std::weak_ptr<int> alive, std::stop_token token)
{
    Clock &clock = self->m_clock;
    while (!token.stop_requested()) {
        try {
            co_await clock.sleep(std::chrono::seconds(240), token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (token.stop_requested() || alive.expired())
            co_return;
        // Activity 180 seconds ago spares the link a NOOP, 230 seconds ago does not. A link
        // skipped at 200 seconds is looked at again 240 later, so it can stay quiet for about 440.
        if (self->m_lastActivity.secsTo(clock.now()) <= 200)
            continue;
        const quint64 link = self->m_links;
        std::optional<IMAPError> failure;
        try {
            auto connection = self->m_connection;
            co_await connection->noop();
        } catch (const IMAPError &e) {
            failure = e;
        }
        if (token.stop_requested() || alive.expired())
            co_return;
        if (!failure) {
            self->stamp();
            continue;
        }
        log(QStringLiteral("keepalive found the link gone: ") + failure->logText());
        try {
            // The error is dropped because the loop outlives a failed attempt: its next NOOP finds
            // the link still gone and tries again.
            co_await self->reopen(IMAPError::notConnected(), link);
        } catch (...) {
        }
        if (alive.expired())
            co_return;
    }
}

QCoro::Task<> IMAPBackend::close()
{
    if (m_keepalive) {
        m_keepalive->request_stop();
        m_keepalive.reset();
    }
    stopPush();
    auto connection = m_connection;
    co_await connection->logout();
}

std::shared_ptr<IMAPPush> IMAPBackend::startPush(
    const QString &mailbox, std::function<void(bool)> onStatus, std::function<void(const IMAPPush::Change &)> onChange)
{
    stopPush();
    m_push = IMAPPush::create(
        m_credentials.imapConfiguration(), m_credentials.username, m_credentials.password, mailbox, m_clock);
    // While the watcher idles on its mailbox, the server tells of every change there: its counts need
    // no STATUS until a change is reported (listMailboxesFast()).
    const std::weak_ptr<int> alive = m_alive;
    // Only compared, so that a late report from a replaced watcher changes nothing here. A shared
    // pointer held in the watcher's own callback would keep it alive for good.
    const IMAPPush *watcher = m_push.get();
    m_push->onStatus([this, alive, watcher, mailbox, onStatus = std::move(onStatus)](bool idling) {
        if (!alive.expired() && m_push.get() == watcher) {
            // Counts are dropped when idling ends or starts anew, as changes may have gone untold
            // in between; a repeated report of idling on the same mailbox keeps them.
            if (!idling || m_idlingOn != mailbox)
                m_knownCounts.remove(mailbox);
            m_idlingOn = idling ? std::optional<QString>(mailbox) : std::nullopt;
        }
        if (onStatus)
            onStatus(idling);
    });
    m_push->onChange([this, alive, mailbox, onChange = std::move(onChange)](const IMAPPush::Change &change) {
        if (!alive.expired()) {
            m_knownCounts.remove(mailbox);
            m_knownCounts.remove(change.mailbox);
        }
        if (onChange)
            onChange(change);
    });
    // Started only after both callbacks are in place, so that no early report is missed.
    m_push->start();
    return m_push;
}

void IMAPBackend::stopPush()
{
    m_idlingOn.reset();
    // m_push is emptied before stop(), so a status reported while stopping no longer matches the
    // current watcher.
    if (auto push = std::move(m_push))
        push->stop();
}

QString IMAPBackend::sessionLogLine(const QString &label, const BackendIdentity &identity)
{
    QStringList capabilities(identity.capabilities.cbegin(), identity.capabilities.cend());
    capabilities.sort();
    return QStringLiteral("IMAP session for ") + label + QStringLiteral(": account ") + identity.accountId
        + QStringLiteral(", push ") + (identity.supportsPush ? QStringLiteral("available") : QStringLiteral("none"))
        + QStringLiteral(", capabilities ") + capabilities.join(QLatin1Char(' '));
}

QCoro::Task<QList<Identity>> IMAPBackend::identities(std::stop_token)
{
    Identity identity;
    identity.id = uuidText(m_credentials.id);
    QString name = m_credentials.senderName;
    // Only spaces and tabs are trimmed; a name made of nothing else leaves identity.name unset.
    while (!name.isEmpty() && (name.front() == u' ' || name.front() == u'\t'))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == u' ' || name.back() == u'\t'))
        name.chop(1);
    if (!name.isEmpty())
        identity.name = name;
    // A user name that is no address sends as the address the account gave for sending.
    identity.email = m_credentials.ownAddress().value_or(m_credentials.username);
    co_return QList<Identity> { identity };
}

// Makes one group per mailbox in the order of first appearance, with the UIDs in the order given:
// A 5, B 2, A 3 become A with 5 and 3, then B with 2. Ids lacking a mailbox or UID are skipped,
// and duplicates stay.
QList<std::pair<QString, QList<qint64>>> IMAPBackend::grouped(const QStringList &ids)
{
    QList<std::pair<QString, QList<qint64>>> groups;
    // Holds positions, not pointers, because appending to the list may move its elements.
    QHash<QString, qsizetype> index;
    for (const QString &id : ids) {
        const std::optional<QString> mailbox = IMAPSession::mailbox(id);
        const std::optional<qint64> uid = IMAPSession::uid(id);
        if (!mailbox || !uid)
            continue;
        auto it = index.constFind(*mailbox);
        if (it == index.cend()) {
            it = index.insert(*mailbox, groups.size());
            groups.append({ *mailbox, {} });
        }
        groups[*it].second.append(*uid);
    }
    return groups;
}

} // namespace ostrel
