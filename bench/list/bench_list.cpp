// The message list over a cache of 100,000 messages in one mailbox, against bare SQLite, in one run:
//   1. selecting the mailbox until visibleMessages and visibleSections are ready (the newest page from
//      the cache, classified and grouped by date), against the indexed list query for those 60 rows
//      stepped by hand with typed column reads;
//   2. a search while typing (the cached matches of a query), against a bare LIKE query over the
//      subjects of the mailbox.
// Wall-clock medians of interleaved runs (the model waits on the cache's own thread); prints ratios,
// the target is at most 3x for both.
#include "core/AccountList.h"
#include "core/Clock.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "model/MailModel.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "store/CacheSQL.h"
#include "store/MailStore.h"

#include <QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace ostrel;

namespace {

constexpr int messageCount = 100000;

Email envelope(int n, qint64 second)
{
    Email email(QStringLiteral("M%1").arg(n));
    email.blobId = QStringLiteral("B%1").arg(n);
    email.threadId = QStringLiteral("T%1").arg(n / 3);
    email.mailboxIds = JMAPSet { { QStringLiteral("inbox"), true } };
    email.keywords = JMAPSet { { QStringLiteral("$seen"), (n % 3) != 0 } };
    email.size = 2000 + n % 5000;
    email.receivedAt = QDateTime::fromSecsSinceEpoch(second, QTimeZone::utc());
    email.from = QList<EmailAddress> { EmailAddress(
        QStringLiteral("Sender %1").arg(n % 97), QStringLiteral("sender%1@example.com").arg(n % 97)) };
    email.to = QList<EmailAddress> { EmailAddress(QStringLiteral("Me"), QStringLiteral("me@example.com")) };
    email.subject = n % 10 == 0 ? QStringLiteral("Your order %1 has shipped").arg(n)
                                : QStringLiteral("Quarterly report number %1 and some words").arg(n);
    email.preview = QStringLiteral("Hello, here is the preview text of message %1, long enough to look like "
                                   "the first line of a real message body.")
                        .arg(n);
    if (n % 10 == 0)
        email.listUnsubscribe = QStringLiteral("<mailto:leave@shop.example>");
    return email;
}

bool spinUntil(const std::function<bool()> &condition)
{
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        if (limit.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

qint64 bareRows(sqlite3 *db, const QByteArray &account, int limit)
{
    static const QByteArray sql = CacheSQL::rows.toUtf8();
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, account.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, "inbox", -1, SQLITE_STATIC);
    sqlite3_bind_int64(statement, 3, limit);
    qint64 sink = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                sink += sqlite3_column_int64(statement, c);
                break;
            case SQLITE_FLOAT:
                sink += qint64(sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT:
                sink += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)),
                    sqlite3_column_bytes(statement, c))
                            .size();
                break;
            default:
                break;
            }
    sqlite3_finalize(statement);
    return sink;
}

qint64 bareLike(sqlite3 *db, const QByteArray &account, const QByteArray &pattern)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT id, subject FROM emails WHERE account_id = ? AND subject LIKE ?", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, account.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, pattern.constData(), -1, SQLITE_TRANSIENT);
    qint64 sink = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        sink += sqlite3_column_bytes(statement, 1);
    sqlite3_finalize(statement);
    return sink;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mail.sqlite"));
    Keychain::setStore(std::make_shared<MemorySecretStore>());
    const AccountCredentials credentials(QUuid::createUuid(), QStringLiteral("http://127.0.0.1:1"),
        QStringLiteral("me@example.com"), QStringLiteral("pw"), QString(), QString());
    const QString account = uuidText(credentials.id);

    {
        std::unique_ptr<MailStore> store = QCoro::waitFor(MailStore::open(path));
        Mailbox inbox;
        inbox.id = QStringLiteral("inbox");
        inbox.name = QStringLiteral("Inbox");
        inbox.role = QStringLiteral("inbox");
        QCoro::waitFor(store->save(QList<Mailbox> { inbox }, account));
        const qint64 start = QDateTime::currentSecsSinceEpoch() - messageCount * 60;
        for (int batch = 0; batch < messageCount; batch += 10000) {
            QList<Email> emails;
            for (int n = batch; n < batch + 10000; ++n)
                emails.append(envelope(n, start + n * 60));
            QCoro::waitFor(store->save(emails, account));
        }
    }
    std::fprintf(stderr, "cache of %d messages written\n", messageCount);

    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::unique_ptr<UserDefaults> accountDefaults = UserDefaults::inMemory();
    Preferences preferences(*defaults);
    preferences.setShowMailCategories(true);
    preferences.setGroupMessagesByDate(true);
    AccountList::save({ credentials }, *accountDefaults);
    MailLog log(folder.filePath(QStringLiteral("log")), Clock::system());
    MailModelServices services;
    services.preferences = &preferences;
    services.accountDefaults = accountDefaults.get();
    services.openStore = [path]() { return MailStore::open(path); };
    services.log = &log;
    MailModel model(services);
    QCoro::waitFor(model.start());
    const auto fullyLoaded
        = [&] { return model.messages().size() == MailModel::cachedListLimit && !model.isLoadingList(); };
    if (!model.selection() || !spinUntil(fullyLoaded)) {
        std::fprintf(stderr, "the model did not load the cached Inbox\n");
        return 1;
    }
    const SidebarSelection inbox = *model.selection();
    const MailModel::AccountPointer owner = model.accounts().first();

    sqlite3 *bare = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &bare, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    const QByteArray accountBytes = account.toUtf8();
    qint64 sink = 0;

    std::vector<double> selectTimes, rowsTimes, searchTimes, likeTimes;
    const int rounds = 31;
    for (int i = -2; i < rounds; ++i) {
        model.setSelection(std::nullopt);
        QElapsedTimer timer;
        timer.start();
        model.setSelection(inbox);
        spinUntil([&] { return model.visibleMessages().size() >= 1 && !model.visibleSections().isEmpty(); });
        const double selectTime = timer.nsecsElapsed() / 1000.0;
        spinUntil(fullyLoaded); // the rest of the mailbox, outside the measurement

        timer.restart();
        sink += bareRows(bare, accountBytes, 60);
        const double rowsTime = timer.nsecsElapsed() / 1000.0;

        const QString typed = QStringLiteral("order %1").arg(99990 - i * 10);
        timer.restart();
        const QList<MessageItem> matches = QCoro::waitFor(model.cachedMatches(owner, QStringLiteral("inbox"), typed));
        const double searchTime = timer.nsecsElapsed() / 1000.0;
        sink += matches.size();

        timer.restart();
        sink += bareLike(bare, accountBytes, QByteArray("%") + typed.toUtf8() + "%");
        const double likeTime = timer.nsecsElapsed() / 1000.0;
        if (i >= 0) {
            selectTimes.push_back(selectTime);
            rowsTimes.push_back(rowsTime);
            searchTimes.push_back(searchTime);
            likeTimes.push_back(likeTime);
        }
    }
    sqlite3_close(bare);
    const double select = median(selectTimes), rows = median(rowsTimes);
    const double search = median(searchTimes), like = median(likeTimes);
    std::printf("select mailbox until shown:   %9.0f us   bare 60-row query: %9.0f us   ratio %.2f (target <= 3)\n",
        select, rows, select / rows);
    std::printf("search while typing (cache):  %9.0f us   bare LIKE query:   %9.0f us   ratio %.2f (target <= 3)\n",
        search, like, search / like);
    std::fprintf(stderr, "(checksum %lld)\n", sink);
    Keychain::setStore(nullptr);
    return 0;
}
