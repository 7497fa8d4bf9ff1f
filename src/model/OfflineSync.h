#pragma once
// The offline download: keeps the user's window of recent mail complete in the cache, bodies included,
// so that it can be read with no connection, and tidies away what has left the server or the window.
// The model owns one and starts a run per "Download Now", per connection and per settings change;
// tests drive it directly over a cache and back ends in memory.
//
// A run, per connected account: clear the listing bookkeeping when the window changed, prune what is
// older than the window, list every mailbox newest first down to the window's start (resumable: a
// cursor per mailbox and a finished mark live in the cache's state keys; where the back end can, a
// small message comes whole with its listing), fetch the bodies still missing mailbox by mailbox, many
// to a request, each request's bodies stored in one transaction while the next request is under way,
// then tidy. Every step may be the last (cancellation, quit, crash): what was stored stays stored, and
// the next run resumes from the cursors, so an interrupted pass followed by a whole one ends where one
// uninterrupted pass ends. Nothing on the server is changed and no failure is reported.

#include <QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace ostrel {

class MailAccount;
class MailStore;

// What the running download is doing, for the settings' progress line.
struct OfflineProgress {
    // "Listing <mailbox>…", "Downloading <account>…" or "Tidying <account>…".
    QString stage;
    // Envelopes listed so far for the current account (a message on two pages counts twice).
    qint64 enumerated = 0;
    // Messages the body requests returned so far for the current account.
    qint64 downloaded = 0;
    // Bodies still to fetch for the current account, an estimate; 0 while listing and tidying.
    qint64 remaining = 0;
    friend bool operator==(const OfflineProgress &, const OfflineProgress &) = default;
};

// How much of the cache can be read offline, for the settings' line beside the offline switch.
struct OfflineCacheSummary {
    qint64 messages = 0;
    qint64 withBodies = 0;
    // The whole cache file with its journal files.
    qint64 bytes = 0;
    // "<withBodies> of <messages> messages downloaded · <bytes>".
    QString text() const;
    friend bool operator==(const OfflineCacheSummary &, const OfflineCacheSummary &) = default;
};

class OfflineSync {
public:
    using AccountPointer = std::shared_ptr<MailAccount>;

    struct Hooks {
        // The open cache, or none (a run then processes no account).
        std::function<std::shared_ptr<MailStore>()> store;
        // Publishes the progress; none when the run is idle.
        std::function<void(const std::optional<OfflineProgress> &)> publish;
        // The tidy removed these messages of the account from the cache: the model drops them from
        // its loaded rows and closes the reader when it shows one.
        std::function<void(const QUuid &accountId, const QSet<QString> &gone)> forget;
    };

    // Envelopes per listing page; messages per body request, and past its first message the bytes
    // they may add up to by their listed sizes; bytes per body value; refined preview length.
    static constexpr qint64 pageSize = 200;
    static constexpr qint64 bodyBatch = 200;
    static constexpr qint64 batchBytes = 4 * 1024 * 1024;
    static constexpr qint64 bodyBytes = 262144;
    static constexpr int previewLimit = 260;
    // Where the back end can, a listed message whose text holds no more bytes than this comes whole
    // with its listing; a larger one waits for the body download.
    static constexpr qint64 listedWhole = 64 * 1024;

    // `unavailableBodies` is the model's set of ids whose bodies a server did not return when asked:
    // they are not asked again while the model lives.
    OfflineSync(Hooks hooks, QSet<QString> &unavailableBodies);
    ~OfflineSync();

    // One run over the accounts as they are now, with the window named by `retention` (the raw value
    // of an OfflineRetention) and its cutoff (none for every message). Never fails; publishes none
    // when it ends, also when cancelled.
    QCoro::Task<> run(
        QList<AccountPointer> accounts, QString retention, std::optional<QDateTime> cutoff, std::stop_token token);

    // Removes from the cache the account's messages received at or after `since` (all without it) that
    // are not in `serverIds`; with `among`, only messages in that set are considered (a run passes
    // what the cache held when it began, so that mail stored meanwhile by another pass stays). Never
    // fails.
    QCoro::Task<> reconcileDeletions(AccountPointer account, QSet<QString> serverIds, std::optional<QDateTime> since,
        std::optional<QSet<QString>> among = std::nullopt);

    // The state keys of the listing bookkeeping.
    static QString windowKey(const QUuid &accountId);
    static QString cursorKey(const QUuid &accountId, const QString &mailboxId);
    static QString doneKey(const QUuid &accountId, const QString &mailboxId);
    // A cursor as stored: seconds since 1970 in the shortest decimal form that reads back to the same
    // double, always with a point ("1700000000.0", "1700000000.5").
    static QString cursorText(const QDateTime &date);
    // The date of a stored cursor; none when it is not a finite number.
    static std::optional<QDateTime> cursorDate(const QString &text);

private:
    struct AccountRun;
    QCoro::Task<bool> listMailboxes(AccountRun &run);
    QCoro::Task<bool> listMailbox(
        AccountRun &run, const QString &mailboxId, const QString &name, const QSet<QString> &cached);
    QCoro::Task<> download(AccountRun &run);
    void publish(const std::optional<OfflineProgress> &progress);

    Hooks m_hooks;
    QSet<QString> &m_unavailableBodies;
    // Expires with the object: a run that outlives it stops at its next step.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace ostrel
