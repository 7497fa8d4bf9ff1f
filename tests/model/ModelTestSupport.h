#pragma once
// The whole model over stand-ins: settings and the account list in memory, passwords in a keyring in
// memory, the cache in a temporary folder, back ends in memory (or scripted servers), a manual clock,
// a log in a temporary folder and a badge that remembers its label.

#include "core/AccountList.h"
#include "core/Clock.h"
#include "core/Keychain.h"
#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "imap/IMAPError.h"
#include "model/AppActivity.h"
#include "model/DockBadge.h"
#include "model/MailModel.h"
#include "pim/LocalDirectory.h"
#include "pim/ReminderScheduler.h"

#include "model/NotificationPresenter.h"
#include "model/SoundPlayer.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"

#include "RunTask.h"

#include <QCoroSignal>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <functional>
#include <map>

namespace ostrel::modeltest {

using testing::run;

// Lets a waiting operation go on only when the test says so.
class Gate : public QObject {
    Q_OBJECT
public:
    bool isOpen = true;
    QCoro::Task<> pass()
    {
        if (!isOpen)
            co_await qCoro(this, &Gate::opened);
    }
    void open()
    {
        isOpen = true;
        emit opened();
    }
signals:
    void opened();
};

// A back end in memory: a server account with mailboxes and identities. Every operation the model
// does not use yet fails as unsupported; tests that need more derive from it.
class MemoryBackend : public MailBackend {
public:
    BackendIdentity identity { QStringLiteral("A1"), QStringLiteral("user"),
        { QStringLiteral("urn:ietf:params:jmap:mail"), QStringLiteral("urn:ietf:params:jmap:core") }, true };
    QList<Mailbox> serverMailboxes;
    QList<Identity> serverIdentities;
    // Thrown by openSession() (after the gate) when set.
    std::exception_ptr sessionFailure;
    std::exception_ptr listFailure;
    Gate sessionGate;
    int sessions = 0;
    int listings = 0;
    int closes = 0;

    // Sending: what was handed over (after the gate), the failure to throw instead, the parts that
    // download() serves by blob id, and every keyword change asked for.
    QList<OutgoingMessage> sent;
    std::exception_ptr sendFailure;
    Gate sendGate;
    QMap<QString, QByteArray> parts;
    QList<std::pair<QStringList, Patch>> keywordChanges;

    QCoro::Task<BackendIdentity> openSession(std::stop_token token) override
    {
        ++sessions;
        co_await sessionGate.pass();
        if (token.stop_requested())
            throw CancellationError();
        if (sessionFailure)
            std::rethrow_exception(sessionFailure);
        co_return BackendIdentity(identity); // a copy: QCoro moves from an lvalue
    }
    QCoro::Task<QList<Mailbox>> listMailboxes(std::stop_token) override
    {
        ++listings;
        if (listFailure)
            std::rethrow_exception(listFailure);
        co_return QList<Mailbox>(serverMailboxes);
    }
    QCoro::Task<QList<Identity>> identities(std::stop_token) override { co_return QList<Identity>(serverIdentities); }

    static QCoro::Task<> unsupported()
    {
        throw IMAPError::unsupported(QStringLiteral("This server does not support that request."));
        co_return;
    }
    template <class T> static QCoro::Task<T> unsupportedValue()
    {
        throw IMAPError::unsupported(QStringLiteral("This server does not support that request."));
        co_return T {};
    }
    QCoro::Task<> createMailbox(QString, std::optional<QString>, std::stop_token) override { return unsupported(); }
    QCoro::Task<> renameMailbox(QString, QString, std::stop_token) override { return unsupported(); }
    QCoro::Task<> deleteMailbox(QString, bool, std::stop_token) override { return unsupported(); }
    // Messages on the server, newest first (query, allIds and envelopes read them), and what was asked.
    QList<Email> serverEmails;
    std::exception_ptr queryFailure;
    std::exception_ptr idsFailure;
    std::exception_ptr envelopeFailure;
    QList<QStringList> envelopeRequests;
    QList<Email> inMailbox(const std::optional<MailFilter> &filter) const
    {
        const std::optional<QString> mailbox = filter && filter->kind() == MailFilter::Kind::inMailbox
            ? std::optional<QString>(filter->textValue())
            : std::nullopt;
        QList<Email> found;
        for (const Email &email : serverEmails)
            if (!mailbox || holds(email.mailboxIds, *mailbox))
                found << email;
        return found;
    }
    // Holds query() before it answers (what it answers is read after the gate), and counts the calls.
    Gate queryGate;
    int queries = 0;
    // When set, bodies() answers with the server's messages of the ids asked for, after the gate.
    bool servesBodies = false;
    Gate bodyGate;
    QCoro::Task<QueryPage> query(
        std::optional<MailFilter> filter, qint64 position, qint64 limit, bool, std::stop_token) override
    {
        ++queries;
        co_await queryGate.pass();
        if (queryFailure)
            std::rethrow_exception(queryFailure);
        const QList<Email> found = inMailbox(filter);
        co_return QueryPage { found.size(), found.mid(position, limit), {} };
    }
    QCoro::Task<QStringList> allIds(QString mailbox, qint64 cap, std::stop_token) override
    {
        if (idsFailure)
            std::rethrow_exception(idsFailure);
        QStringList ids;
        for (const Email &email : inMailbox(MailFilter::inMailbox(mailbox)))
            if (ids.size() < cap)
                ids << email.id;
        co_return ids;
    }
    QCoro::Task<QList<Email>> envelopes(QStringList ids, std::stop_token) override
    {
        envelopeRequests << ids;
        if (envelopeFailure)
            std::rethrow_exception(envelopeFailure);
        QList<Email> found;
        for (const Email &email : std::as_const(serverEmails))
            if (ids.contains(email.id))
                found << email;
        co_return found;
    }
    QCoro::Task<QList<Email>> bodies(QStringList ids, qint64, std::stop_token) override
    {
        if (!servesBodies)
            co_return co_await unsupportedValue<QList<Email>>();
        co_await bodyGate.pass();
        QList<Email> found;
        for (const Email &email : std::as_const(serverEmails))
            if (ids.contains(email.id))
                found << email;
        co_return found;
    }
    QCoro::Task<> setKeywords(QStringList ids, Patch patch, std::stop_token) override
    {
        keywordChanges.append({ ids, patch });
        co_return;
    }
    QCoro::Task<> move(QStringList, QString, std::stop_token) override { return unsupported(); }
    QCoro::Task<> destroy(QStringList, std::stop_token) override { return unsupported(); }
    QCoro::Task<QByteArray> download(EmailBodyPart part, std::stop_token) override
    {
        if (!part.blobId || !parts.contains(*part.blobId))
            throw IMAPError::unsupported(QStringLiteral("no such part"));
        co_return parts.value(*part.blobId);
    }
    QCoro::Task<QByteArray> rawMessage(QString, std::stop_token) override { return unsupportedValue<QByteArray>(); }
    QCoro::Task<> send(OutgoingMessage message, std::stop_token) override
    {
        co_await sendGate.pass();
        if (sendFailure)
            std::rethrow_exception(sendFailure);
        sent.append(message);
    }
    // The rule script: off unless the test turns rules on.
    bool rulesSupported = false;
    std::optional<QString> script;
    std::exception_ptr scriptFailure;
    std::exception_ptr saveFailure;
    Gate scriptGate; // holds rulesScript() before it answers
    Gate saveGate; // holds saveRulesScript() before it stores
    QStringList savedScripts;
    QCoro::Task<std::optional<QString>> rulesScript(std::stop_token) override
    {
        co_await scriptGate.pass();
        if (scriptFailure)
            std::rethrow_exception(scriptFailure);
        co_return std::optional<QString>(script);
    }
    QCoro::Task<> saveRulesScript(QString text, std::stop_token) override
    {
        co_await saveGate.pass();
        if (saveFailure)
            std::rethrow_exception(saveFailure);
        script = text;
        savedScripts << text;
    }
    QCoro::Task<bool> supportsRules() override { co_return rulesSupported; }
    QCoro::Task<> close() override
    {
        ++closes;
        co_return;
    }
};

class MemoryBadge final : public DockBadge {
public:
    std::optional<QString> label;
    int updates = 0;
    void setLabel(const std::optional<QString> &text) override
    {
        label = text;
        ++updates;
    }
};

// The computer's contacts and calendars: in memory, or (with `readsFolders`) the vdir folders the
// settings name, read as the program reads them.

// The banners, sounds and new-mail notices the model asked for.
class MemoryPresenter final : public NotificationPresenter {
public:
    struct Banner {
        QString title, subtitle, body;
        std::optional<MessageRef> ref;
    };
    QList<Banner> banners;
    void present(const QString &sender, const QString &subject, const QString &preview,
        const std::optional<MessageRef> &ref) override
    {
        banners << Banner { sender, subject, preview, ref };
    }
};

class MemorySounds final : public SoundPlayer {
public:
    QList<std::optional<MailboxRef>> played;
    void play(const Preferences &, const std::optional<MailboxRef> &mailbox) override { played << mailbox; }
};

class MemoryDirectory final : public LocalDirectory {
public:
    using LocalDirectory::LocalDirectory;
    bool readsFolders = false;
    QList<MailContact> stored;
    QList<MailCalendar> storedCalendars;
    QList<CalendarEvent> storedEvents;
    int reads = 0;
    int eventReads = 0;
    QCoro::Task<QList<MailContact>> contacts() override
    {
        ++reads;
        if (readsFolders)
            co_return co_await LocalDirectory::contacts();
        co_return QList<MailContact>(stored);
    }
    QCoro::Task<QList<MailCalendar>> calendars() override
    {
        if (readsFolders)
            co_return co_await LocalDirectory::calendars();
        co_return QList<MailCalendar>(storedCalendars);
    }
    QCoro::Task<QList<CalendarEvent>> events(
        QDateTime from, QDateTime to, std::optional<QStringList> calendarIds) override
    {
        ++eventReads;
        if (readsFolders)
            co_return co_await LocalDirectory::events(from, to, calendarIds);
        QList<CalendarEvent> result;
        for (const CalendarEvent &event : std::as_const(storedEvents))
            if (event.start < to && event.end > from)
                result.append(event);
        co_return result;
    }
};

// Every line of a log file, without time stamps ("[area] message"); none when there is no file.
inline QStringList logLinesIn(const QString &path)
{
    QFile file(path);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line.mid(line.indexOf("  [") + 2));
    return lines;
}

inline Mailbox mailbox(const QString &id, const QString &name, std::optional<QString> role = std::nullopt,
    std::optional<qint64> unread = std::nullopt, std::optional<QString> parentId = std::nullopt)
{
    Mailbox m;
    m.id = id;
    m.name = name;
    m.role = std::move(role);
    m.unreadEmails = unread;
    m.parentId = std::move(parentId);
    return m;
}

inline Identity testIdentity(const QString &id, const QString &email, const QString &name = QString())
{
    Identity result;
    result.id = id;
    result.email = email;
    if (!name.isEmpty())
        result.name = name;
    return result;
}

inline AccountCredentials jmapCredentials(const QString &username, const QString &password = QStringLiteral("pw"),
    const QString &server = QStringLiteral("https://jmap.example.org"))
{
    return AccountCredentials(QUuid::createUuid(), server, username, password, QString(), QString());
}

inline QStringList mailboxIds(const QList<Mailbox> &list)
{
    QStringList result;
    for (const Mailbox &m : list)
        result << m.id;
    return result;
}

// A live account over a back end in memory, with the mailboxes the account holds.
inline std::shared_ptr<MailAccount> memoryAccount(
    const AccountCredentials &credentials, const QList<Mailbox> &mailboxes)
{
    auto account = std::make_shared<MailAccount>(
        credentials, [](const AccountCredentials &) { return std::make_shared<MemoryBackend>(); });
    account->setMailboxes(mailboxes);
    return account;
}

// One model with every stand-in; back ends are looked up by account id (a new MemoryBackend for an
// account the test did not prepare).
class ModelFixture {
public:
    QTemporaryDir folder;
    ManualClock clock;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    Preferences preferences { *defaults };
    std::unique_ptr<MailLog> log = std::make_unique<MailLog>(folder.filePath(QStringLiteral("log")), clock);
    AppActivity activity;
    MemoryBadge badge;
    MemoryDirectory directory { *defaults, *log, clock };
    // The computer's contacts and calendars the model reads: `directory` unless a test gives its own.
    LocalDirectory *localDirectory = &directory;
    MemoryPresenter presenter;
    MemorySounds sounds;
    QList<DueReminder> reminders; // raised from pushed calendar alerts
    std::map<QUuid, std::shared_ptr<MailBackend>> backends;
    bool cacheFails = false;
    // Accounts get the program's own back ends (real servers) instead of back ends in memory.
    bool realBackends = false;
    std::unique_ptr<MailModel> model;

    ModelFixture() { Keychain::setStore(std::make_shared<MemorySecretStore>()); }
    ~ModelFixture()
    {
        model.reset();
        // The model's tasks end on their cancellation; let those asleep on the clock wake while it lives.
        waitFor([this] { return clock.pendingSleeps() == 0; });
        Keychain::setStore(nullptr);
    }

    QString cachePath() const { return folder.filePath(QStringLiteral("cache/mail.sqlite")); }

    // Saves the accounts (passwords to the keyring) as the account setup would.
    void saveAccounts(const QList<AccountCredentials> &accounts) { AccountList::save(accounts, *defaults); }

    // One saved account whose server (in memory) holds the mailboxes.
    std::shared_ptr<MemoryBackend> saveAccount(const AccountCredentials &credentials, const QList<Mailbox> &server)
    {
        saveAccounts({ credentials });
        const auto backend = memoryBackend(credentials.id);
        backend->serverMailboxes = server;
        return backend;
    }

    std::shared_ptr<MemoryBackend> memoryBackend(const QUuid &id)
    {
        auto backend = std::make_shared<MemoryBackend>();
        backends[id] = backend;
        return backend;
    }

    MailModel &make()
    {
        MailModelServices services;
        services.preferences = &preferences;
        services.accountDefaults = defaults.get();
        const QString path = cachePath();
        services.openStore = [this, path]() -> QCoro::Task<std::unique_ptr<MailStore>> {
            if (cacheFails)
                return MailStore::open(QStringLiteral("/proc/no-such-folder/mail.sqlite"));
            return MailStore::open(path);
        };
        services.makeBackend = [this](const AccountCredentials &credentials) -> std::shared_ptr<MailBackend> {
            if (realBackends)
                return MailAccount::makeBackend(credentials);
            const auto found = backends.find(credentials.id);
            if (found != backends.end())
                return found->second;
            return memoryBackend(credentials.id);
        };
        services.clock = &clock;
        services.log = log.get();
        services.activity = &activity;
        services.badge = &badge;
        services.localDirectory = localDirectory;
        services.reminderDefaults = defaults.get();

        services.notifications = &presenter;
        services.sounds = &sounds;
        services.raiseReminder = [this](const DueReminder &reminder) { reminders << reminder; };
        model = std::make_unique<MailModel>(services);
        return *model;
    }

    // Every line of the log so far, without time stamps ("[area] message").
    QStringList logLines()
    {
        log->flush();
        return logLinesIn(folder.filePath(QStringLiteral("log/ostrel.log")));
    }

    // Processes events until the condition holds. The minute is a bound for a loaded machine, not a wait:
    // a condition that holds ends the wait at once.
    static bool waitFor(const std::function<bool()> &condition)
    {
        QDeadlineTimer deadline(60000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            // Handles the events there are, or sleeps until the next one comes: no spinning of the
            // processor the servers and other tests need, and no wait once an event has come. The timer
            // wakes it for what another thread does without posting an event.
            QTimer wake;
            wake.start(5);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
};

// Until every list load has ended, also one that an event already queued starts. A list that does not
// settle fails the running test, whether or not the caller looks at the result.
inline bool settleList(MailModel &model)
{
    const bool settled = ModelFixture::waitFor([&] {
        QCoreApplication::processEvents();
        return model.listLoadsRunning() == 0 && !model.isLoadingList();
    });
    if (!settled)
        QTest::qFail("the message list did not settle", __FILE__, __LINE__);
    return settled;
}

// The model's notifications of one property, counted.
class ChangeCounter : public QObject {
public:
    explicit ChangeCounter(MailModel &model)
    {
        QObject::connect(&model, &MailModel::changed, this, [this](MailModel::Property p) { ++counts[p]; });
    }
    int of(MailModel::Property p) const { return counts.value(p); }
    QMap<MailModel::Property, int> counts;
};

// The ids of mailboxes and of contacts, in their order.
inline QStringList ids(const QList<Mailbox> &list)
{
    return mailboxIds(list);
}

inline QStringList ids(const QList<MailContact> &contacts)
{
    QStringList result;
    for (const MailContact &contact : contacts)
        result << contact.id;
    return result;
}

// A moment in UTC.
inline QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

} // namespace ostrel::modeltest
