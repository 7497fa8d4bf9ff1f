#pragma once
// Push for a JMAP account: one long-lived GET of the server's event stream (RFC 8620, section 7.3),
// read line by line; "state" events become StateChange values and "calendarAlert" events CalendarAlert
// values for the handlers, the connection's state goes to the status handler, and the stream is opened
// again whenever it ends (after 2 seconds) or fails (after 4 seconds, doubling up to 120).
//
// A server without push (it answers 204 No Content, or closes the stream before sending a line) and a
// stream silent for more than twice the ping interval asked for in the URL count as failures, so the
// account shows push as down and polls instead, and the next try waits out the back-off. A failure to
// reach the server at all is marked as such in the status.
// Credentials go only over https or to this computer.
//
// Owned through std::shared_ptr (create()); lives and is used on the main thread. The loop holds the
// connection only weakly, so dropping it ends the loop at once and closes its stream.
// The handlers run on the main thread in the middle of reading the stream and must return quickly.

#include "core/Clock.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace ostrel {

class MailLog;

class PushConnection : public std::enable_shared_from_this<PushConnection> {
public:
    struct Status {
        enum class Case { idle, connecting, connected, failed };
        Case kind = Case::idle;
        QString message; // the user-facing sentence of `failed`
        // `failed` only: the server could not be reached at all (refused, reset, unreachable, timed
        // out, TLS), as opposed to a server that answered without a stream or a stream gone silent.
        bool unreachable = false;
        // `failed` only: the server answered the request with success but with no stream (204 No
        // Content): it is there, it only offers no push.
        bool answered = false;

        static Status idle() { return {}; }
        static Status connecting() { return { Case::connecting, {} }; }
        static Status connected() { return { Case::connected, {} }; }
        static Status failed(QString message, bool unreachable = false, bool answered = false)
        {
            return { Case::failed, std::move(message), unreachable, answered };
        }
        friend bool operator==(const Status &, const Status &) = default;
    };

    struct StateChange {
        // JMAP account id -> data type name -> new state.
        QMap<QString, QMap<QString, QString>> changed;
        std::optional<QString> newState(const QString &accountId, const QString &type) const;
        friend bool operator==(const StateChange &, const StateChange &) = default;
    };

    struct CalendarAlert {
        QString accountId;
        QString eventId;
        std::optional<QString> uid;
        std::optional<QString> alertId;
        std::optional<QString> recurrenceId;
        friend bool operator==(const CalendarAlert &, const CalendarAlert &) = default;
    };

    // `clock` (the back-off and the silence limit) and `log` must outlive the connection; no log
    // means the shared one. `additionalCertificates` are trusted besides the system's authorities.
    static std::shared_ptr<PushConnection> create(
        Clock &clock = Clock::system(), MailLog *log = nullptr, QList<QSslCertificate> additionalCertificates = {});
    ~PushConnection();
    PushConnection(const PushConnection &) = delete;
    PushConnection &operator=(const PushConnection &) = delete;

    void onStatus(std::function<void(const Status &)> handler) { m_statusHandler = std::move(handler); }
    void onChange(std::function<void(const StateChange &)> handler) { m_changeHandler = std::move(handler); }
    void onCalendarAlert(std::function<void(const CalendarAlert &)> handler) { m_alertHandler = std::move(handler); }

    // Replaces any running loop with a new one for `url`, sending `authorization` as the Authorization
    // header. Returns at once.
    void start(const QUrl &url, const QString &authorization);
    // Ends the running loop, if any, without a report.
    void stop();
    bool isRunning() const { return m_running; }

    // The wait after a failure that followed a wait of `previous`: 4 seconds after a first failure,
    // then doubling up to 120 seconds.
    static std::chrono::seconds retryDelay(std::chrono::seconds previous);

    // The silence after which a stream counts as dead: twice the "ping" query value of the URL, none
    // when it asks for no ping.
    static std::optional<std::chrono::milliseconds> silenceLimit(const QUrl &url);

private:
    PushConnection(Clock &clock, MailLog *log, QList<QSslCertificate> additionalCertificates);
    struct Watchdog;

    static QCoro::Task<> loop(
        std::weak_ptr<PushConnection> weak, QUrl url, QString authorization, std::stop_token token);
    // Sets `unreachable` when it fails because the server could not be reached, `answered` when it
    // fails on a successful answer that holds no stream.
    static QCoro::Task<> stream(std::weak_ptr<PushConnection> weak, QUrl url, QString authorization,
        std::stop_token token, bool &unreachable, bool &answered);
    static QCoro::Task<> watchSilence(
        std::shared_ptr<Watchdog> watchdog, Clock &clock, std::chrono::milliseconds limit);
    void dispatch(const QString &event, const QString &data);
    void dispatchCalendarAlert(const QString &data);
    void report(const Status &status);
    void log(const QString &message);
    // The same through a weak reference: nothing once the connection is gone.
    static void report(const std::weak_ptr<PushConnection> &weak, const Status &status);
    static void log(const std::weak_ptr<PushConnection> &weak, const QString &message);

    Clock &m_clock;
    MailLog *m_log;
    QList<QSslCertificate> m_certificates;
    std::stop_source m_stop;
    bool m_running = false;
    std::function<void(const Status &)> m_statusHandler;
    std::function<void(const StateChange &)> m_changeHandler;
    std::function<void(const CalendarAlert &)> m_alertHandler;
};

} // namespace ostrel
