#pragma once
// Push for an IMAP account: watches one mailbox (the Inbox) with IDLE on a connection of its own and
// tells its owner that something changed and whether it is connected and idling. It never fetches;
// the owner runs its own catch-up. When the link breaks or the server refuses, it logs the reason,
// reports itself disconnected, waits with a growing pause and starts over on a fresh connection.
//
// Owned through std::shared_ptr (create()). The watching loop holds it only weakly, so dropping the
// watcher (its account removed) ends the loop at once and closes its link; when the account's
// settings change, the owner drops it and creates a new one. stop() ends it explicitly.

#include "core/Clock.h"
#include "imap/IMAPConnection.h"

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace ostrel {

class IMAPPush : public std::enable_shared_from_this<IMAPPush> {
public:
    struct Change {
        QString mailbox;
        std::optional<qint64> exists; // the count of an EXISTS or RECENT response
        friend bool operator==(const Change &, const Change &) = default;
    };

    static std::shared_ptr<IMAPPush> create(const IMAPConnection::Configuration &configuration, const QString &username,
        const QString &password, const QString &mailbox, Clock &clock = Clock::system());
    ~IMAPPush();
    IMAPPush(const IMAPPush &) = delete;
    IMAPPush &operator=(const IMAPPush &) = delete;

    // Installs (replaces) the callbacks. They run on the watcher's thread, in the order the events
    // happen, and must not block.
    void onChange(std::function<void(const Change &)> callback) { m_onChange = std::move(callback); }
    void onStatus(std::function<void(bool)> callback) { m_onStatus = std::move(callback); }
    // An attempt to reach the server failed on the link before it signed in (refused, unreachable,
    // timed out), not a working link that dropped: the sentence says what happened.
    void onUnreachable(std::function<void(const QString &)> callback) { m_onUnreachable = std::move(callback); }

    // Starts the watching loop; nothing when it was started before and not stopped.
    void start();
    // Ends the loop and closes the current link at once.
    void stop();
    // The account's command link has just reached the server again: a watcher waiting out its pause
    // tries at once. Only the pause is cut short; its length stays as the failures made it. What that
    // attempt finds says nothing new about the server, which has just answered: its failure is not
    // reported unreachable. A watcher connected or trying already is left alone.
    void serverAnswered();
    bool isStarted() const { return m_started; }
    // An IDLE command is running on the current link: the server reports changes from now on.
    bool isIdling() const { return m_connection && m_connection->isIdling(); }

    // The change an untagged EXISTS, RECENT, EXPUNGE or FETCH response announces, or none.
    static std::optional<Change> change(const IMAPResponse &response, const QString &mailbox);

    // How long one IDLE command runs before it is renewed (1200 seconds); tests shorten it.
    void setRenewAfter(double seconds) { m_renewAfter = seconds; }

private:
    IMAPPush(
        IMAPConnection::Configuration configuration, QString username, QString password, QString mailbox, Clock &clock);
    static QCoro::Task<> watch(std::weak_ptr<IMAPPush> weak, std::stop_token token);
    static QCoro::Task<> cycle(std::weak_ptr<IMAPPush> weak, std::shared_ptr<IMAPConnection> connection,
        std::stop_token token, bool *reachedIdle, bool *signedIn);
    void report(bool connected);

    IMAPConnection::Configuration m_configuration;
    QString m_username;
    QString m_password;
    QString m_mailbox;
    Clock &m_clock;
    std::shared_ptr<IMAPConnection> m_connection;
    std::stop_source m_stop;
    std::stop_source m_pause; // the current pause between two attempts; a new one for each pause
    bool m_started = false;
    std::function<void(const Change &)> m_onChange;
    std::function<void(bool)> m_onStatus;
    std::function<void(const QString &)> m_onUnreachable;
    double m_renewAfter = 1200;
};

} // namespace ostrel
