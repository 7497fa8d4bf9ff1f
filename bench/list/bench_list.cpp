// The message list over a cache of 100,000 messages in one mailbox, against bare SQLite, in one run:
//   1. selecting the mailbox until visibleMessages and visibleSections are ready (the newest page from
//      the cache, classified and grouped by date), against the indexed list query for those 60 rows
//      stepped by hand with typed column reads; target at most 3x;
//   2. searching while typing, as the search field does it (the text set, the search scheduled) until
//      the list shows the matches (visibleMessages and visibleSections made anew), against a bare LIKE
//      of the typed text over the same rows (the mailbox's newest 2,000) on the five columns the
//      cache's search reads (subject, preview, sender name and address, recipients), the matching
//      rows' list columns read as text: the same matches. Three texts, typed in turns so that each
//      changes the list: the first key of a word ("q", 1,800 matches), a common word ("hello", every
//      row) and a rare word (a message's number, one match); target at most 3x for each;
//   3. the heap the model holds once it shows the newest 50,000 messages of the mailbox (date sections
//      and categories on), per message: what the process's heap (every malloc arena, mmapped blocks
//      included) grew by from before the cache was written; target at most 1.5 KB.
// Wall-clock medians of interleaved runs (the model waits on the cache's own thread). An argument
// "select", "search" or "memory" runs one part (the memory figure is right only in a process of its
// own, and only as the first part). Exits with 1 when a figure misses its target.
#include "common/CachedMailbox.h"
#include "common/MachineNote.h"
#include "store/CacheSQL.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <algorithm>
#include <malloc.h>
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

// The newest 2,000 rows of the mailbox (what the cache's search looks at) with the typed text in one of
// the five columns the cache's search reads, as CacheSQL's search tests them; the matching rows' list
// columns read as text. Adds the ids of the matches to `ids`.
qint64 bareLike(sqlite3 *db, const QByteArray &account, const QByteArray &pattern, QStringList &ids)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT e.id, e.thread_id, e.received_at, e.subject, e.from_name, e.from_email, e.recipients, e.preview\n"
        "FROM (SELECT m.account_id, m.email_id, m.received_at FROM email_mailbox m\n"
        "      WHERE m.account_id = ?1 AND m.mailbox_id = 'inbox' ORDER BY m.received_at DESC LIMIT 2000) w\n"
        "JOIN emails e ON e.account_id = w.account_id AND e.id = w.email_id\n"
        "WHERE e.subject LIKE ?2 ESCAPE '\\' OR e.preview LIKE ?2 ESCAPE '\\' OR e.from_name LIKE ?2 ESCAPE '\\'"
        " OR e.from_email LIKE ?2 ESCAPE '\\' OR e.recipients LIKE ?2 ESCAPE '\\'\n"
        "ORDER BY w.received_at DESC;",
        -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, account.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, pattern.constData(), -1, SQLITE_TRANSIENT);
    qint64 sink = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ids.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        sink += qint64(sqlite3_column_double(statement, 2));
        for (const int c : { 1, 3, 4, 5, 6, 7 })
            sink += QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, c)), sqlite3_column_bytes(statement, c))
                        .size();
    }
    sqlite3_finalize(statement);
    return sink;
}

// Bytes in use on the heap: every arena's allocated chunks and the blocks malloc mapped on its own.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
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
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool selecting = only.isEmpty() || only == u"select";
    const bool searching = only.isEmpty() || only == u"search";
    const bool measuringHeap = only.isEmpty() || only == u"memory";
    const qint64 heapBefore = heapInUse();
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
    bool missed = false;

    if (measuringHeap) {
        // Whatever the start still has queued (the refresh of the rows shown, the sections) runs first.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const qint64 held = heapInUse() - heapBefore;
        const double perMessage = double(held) / double(model.messages().size()) / 1024.0;
        std::printf("model over %lld cached messages (%lld shown, %lld date sections): heap %.1f MB, %.2f KB per "
                    "message (target <= 1.5)\n",
            qlonglong(model.messages().size()), qlonglong(model.visibleMessages().size()),
            qlonglong(model.visibleSections().size()), double(held) / 1048576.0, perMessage);
        std::fflush(stdout);
        missed |= perMessage > 1.5;
    }

    sqlite3 *bare = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &bare, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    const QByteArray accountBytes = account.toUtf8();
    qint64 sink = 0;

    // The texts typed, in turns: each changes the list the one before left.
    struct Typed {
        const char *what;
        std::function<QString(int)> text;
        std::vector<double> searchTimes, likeTimes;
    };
    std::vector<Typed> typed {
        { "rare word", [](int round) { return QString::number(99990 - round * 10); }, {}, {} },
        { "first key of a word", [](int) { return QStringLiteral("q"); }, {}, {} },
        { "common word", [](int) { return QStringLiteral("hello"); }, {}, {} },
    };
    const auto likeMatches = [&](const QString &text) {
        QStringList ids;
        sink += bareLike(bare, accountBytes, QByteArray("%") + text.toUtf8() + "%", ids);
        return ids.size();
    };
    // Types the text as the search field does and waits, as the window's event loop does (asleep until
    // something happens), until the list holds that many rows and shows those of its category: its date
    // sections are made anew last whenever rows are stored.
    const auto typeUntilShown = [&](const QString &text, qsizetype count) {
        QEventLoop waiting;
        bool sectionsMade = false;
        bool shown = false;
        QObject::connect(&model, &MailModel::changed, &waiting, [&](MailModel::Property property) {
            sectionsMade |= property == MailModel::Property::visibleSections;
            shown = sectionsMade && model.messages().size() == count;
            if (shown)
                waiting.quit();
        });
        QTimer::singleShot(60000, &waiting, [&] { waiting.exit(1); });
        model.setSearchText(text);
        model.scheduleSearch();
        // A cache that answered before the search was awaited has shown the list already: a loop quit
        // before it runs would wait on.
        if (!shown && waiting.exec() != 0) {
            std::fprintf(stderr, "\"%s\": the list did not show the %lld match(es) of the LIKE\n", qPrintable(text),
                qlonglong(count));
            return false;
        }
        // The server's search, due once typing pauses, is not part of this.
        if (model.searchTask())
            model.searchTask()->cancel();
        return true;
    };

    std::vector<double> selectTimes, rowsTimes;
    const int rounds = (selecting || searching) ? 31 : -2;
    for (int i = -2; i < rounds; ++i) {
        QElapsedTimer timer;
        if (selecting) {
            model.setSelection(std::nullopt);
            timer.start();
            model.setSelection(inbox);
            spinUntil([&] { return model.visibleMessages().size() >= 1 && !model.visibleSections().isEmpty(); });
            const double selectTime = timer.nsecsElapsed() / 1000.0;
            spinUntil(fullyLoaded); // the rest of the mailbox, outside the measurement

            timer.restart();
            sink += bareRows(bare, accountBytes, 60);
            const double rowsTime = timer.nsecsElapsed() / 1000.0;
            if (i >= 0) {
                selectTimes.push_back(selectTime);
                rowsTimes.push_back(rowsTime);
            }
        }
        if (!searching)
            continue;
        // Each text is typed over the matches of the one before, also at the start of a round.
        if (model.searchText().isEmpty() && !typeUntilShown(typed.back().text(0), likeMatches(typed.back().text(0))))
            return 1;
        for (Typed &search : typed) {
            const QString text = search.text(std::max(i, 0));
            QStringList likeIds;
            timer.start();
            sink += bareLike(bare, accountBytes, QByteArray("%") + text.toUtf8() + "%", likeIds);
            const double likeTime = timer.nsecsElapsed() / 1000.0;

            timer.restart();
            if (!typeUntilShown(text, likeIds.size()))
                return 1;
            const double searchTime = timer.nsecsElapsed() / 1000.0;
            // Both sides must find the same messages in the same order.
            QStringList modelIds;
            for (const MessageItem &row : model.messages())
                modelIds.append(row.email.id);
            if (modelIds != likeIds) {
                std::fprintf(stderr, "\"%s\": the model found %lld message(s), the LIKE %lld\n", qPrintable(text),
                    qlonglong(modelIds.size()), qlonglong(likeIds.size()));
                return 1;
            }
            if (i >= 0) {
                search.searchTimes.push_back(searchTime);
                search.likeTimes.push_back(likeTime);
            }
        }
        // Selecting the mailbox again shows all of it.
        if (selecting)
            model.setSearchText(QString());
    }
    sqlite3_close(bare);
    if (selecting) {
        const double select = median(selectTimes), rows = median(rowsTimes);
        std::printf("select mailbox until shown:   %9.0f us   bare 60-row query: %9.0f us   ratio %.2f (target <= 3)\n",
            select, rows, select / rows);
        missed |= select / rows > 3;
    }
    if (searching) {
        for (const Typed &search : typed) {
            const double searched = median(search.searchTimes), like = median(search.likeTimes);
            std::printf("search while typing, %-19s (until the list shows it): %7.0f us   LIKE over the same "
                        "2,000 rows, five columns: %7.0f us   ratio %.2f (target <= 3)\n",
                search.what, searched, like, searched / like);
            missed |= searched / like > 3;
        }
    }
    bench::printMachine();
    std::fprintf(stderr, "(checksum %lld)\n", sink);
    return missed ? 1 : 0;
}
