// The message list over a cache of 100,000 messages in one mailbox, against bare SQLite, in one run:
//   1. selecting the mailbox until visibleMessages and visibleSections are ready (the newest page from
//      the cache, classified and grouped by date), against the indexed list query for those 60 rows
//      stepped by hand with typed column reads;
//   2. a search while typing (the cached matches of a query), against a bare LIKE query over the
//      subjects of the mailbox.
// Wall-clock medians of interleaved runs (the model waits on the cache's own thread); prints ratios,
// the target is at most 3x for both.
#include "common/CachedMailbox.h"
#include "store/CacheSQL.h"

#include <QtCore/QFile>
#include <algorithm>
#include <sqlite3.h>

using namespace ostrel;

namespace {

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
    bench::CachedMailbox cache;
    if (!cache.prepare()) {
        std::fprintf(stderr, "the model did not load the cached Inbox\n");
        return 1;
    }
    MailModel &model = *cache.model;
    const QString &path = cache.path;
    const QString &account = cache.account;
    const auto fullyLoaded = [&] { return cache.fullyLoaded(); };
    using bench::spinUntil;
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
    return 0;
}
