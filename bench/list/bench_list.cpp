// The message list over a cache of 100,000 messages in one mailbox, against bare SQLite, in one run:
//   1. selecting the mailbox until visibleMessages and visibleSections are ready (the newest page from
//      the cache, classified and grouped by date), against the indexed list query for those 60 rows
//      stepped by hand with typed column reads; target at most 3x;
//   2. searching while typing, as the search field does it (the text set, the search scheduled) until
//      the list shows the matches (visibleMessages and visibleSections made anew), against a bare LIKE
//      of the typed text over the same rows (the mailbox's newest 2,000) on the five columns the
//      cache's search reads (subject, preview, sender name and address, recipients), the matching
//      rows' list columns read as text: the same matches. Three texts, typed in turns so that each
//      changes the list, with a pause between them as a person makes: the first key of a word ("q",
//      1,800 matches), a rare word (a message's number, one match) and a common word ("hello", every
//      row; after the rare word, so that it does not find the first key's matches decoded and
//      waiting); target at most 3x for each;
//   3. the same search over a cache whose newest 2,000 messages are stored with their bodies, as the
//      offline download leaves them: real-size mail from tests/fixtures/realmail-corpus.py (HTML
//      newsletters in quoted-printable with inline pictures, plain text with attachments,
//      alternatives) read as the IMAP back end reads it, about 30 KB of stored body each; the
//      messages keep the envelopes of part 2, so the same LIKE finds the same matches; target at
//      most 3x for each text. The first search after the bodies were stored is printed beside it;
//   4. the heap the model holds once it shows the newest 50,000 messages of the mailbox (date sections
//      and categories on), per message: what the process's heap (every malloc arena, mmapped blocks
//      included) grew by from before the cache was written; target at most 1.5 KB.
// Wall-clock medians of interleaved runs (the model waits on the cache's own thread). An argument
// "select", "search", "bodies" or "memory" runs one part (the memory figure is right only in a
// process of its own, and only as the first part). Exits with 1 when a figure misses its target.
#include "common/CachedMailbox.h"
#include "common/MachineNote.h"
#include "imap/MIMEMessage.h"
#include "store/CacheSQL.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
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

// The texts typed, in turns: each changes the list the one before left.
struct Typed {
    const char *what;
    std::function<QString(int)> text;
    std::vector<double> searchTimes, likeTimes;
};

// Searching while typing over one cache, as part 2 describes it.
class Typing {
public:
    Typing(MailModel &model, const QString &path, const QString &account)
        : m_model(model)
        , m_account(account.toUtf8())
    {
        sqlite3_open_v2(
            QFile::encodeName(path).constData(), &m_bare, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    }
    ~Typing() { sqlite3_close(m_bare); }
    Typing(const Typing &) = delete;
    Typing &operator=(const Typing &) = delete;

    std::vector<Typed> typed {
        { "first key of a word", [](int) { return QStringLiteral("q"); }, {}, {} },
        { "rare word", [](int round) { return QString::number(99990 - round * 10); }, {}, {} },
        { "common word", [](int) { return QStringLiteral("hello"); }, {}, {} },
    };
    // The first search over the cache (nothing of it read before) and the LIKE beside it.
    double firstSearch = 0, firstLike = 0;
    qint64 sink = 0;

    // Types each text once, over the list the one before left (at the start, over the last text's
    // list); false when the list did not show the LIKE's matches. Rounds below 0 are not kept.
    bool round(int i)
    {
        if (m_model.searchText().isEmpty()) {
            QElapsedTimer timer;
            timer.start();
            QStringList likeIds;
            const QString text = typed.back().text(0);
            sink += like(text, likeIds);
            const double likeTime = timer.nsecsElapsed() / 1000.0;
            timer.restart();
            if (!typeUntilShown(text, likeIds))
                return false;
            if (firstSearch == 0) {
                firstSearch = timer.nsecsElapsed() / 1000.0;
                firstLike = likeTime;
            }
        }
        for (Typed &search : typed) {
            pause();
            const QString text = search.text(std::max(i, 0));
            QStringList likeIds;
            QElapsedTimer timer;
            timer.start();
            sink += like(text, likeIds);
            const double likeTime = timer.nsecsElapsed() / 1000.0;
            timer.restart();
            if (!typeUntilShown(text, likeIds))
                return false;
            const double searchTime = timer.nsecsElapsed() / 1000.0;
            if (i >= 0) {
                search.searchTimes.push_back(searchTime);
                search.likeTimes.push_back(likeTime);
            }
        }
        return true;
    }

    // Prints the medians; true when one misses the target.
    bool report(const char *over) const
    {
        bool missed = false;
        for (const Typed &search : typed) {
            const double searched = median(search.searchTimes), liked = median(search.likeTimes);
            std::printf("search while typing%s, %-19s (until the list shows it): %7.0f us   LIKE over the same "
                        "2,000 rows, five columns: %7.0f us   ratio %.2f (target <= 3)\n",
                over, search.what, searched, liked, searched / liked);
            missed |= searched / liked > 3;
        }
        return missed;
    }

private:
    // The pause between two texts, as a person makes it.
    static constexpr int pauseMs = 250;

    qint64 like(const QString &text, QStringList &ids)
    {
        return bareLike(m_bare, m_account, QByteArray("%") + text.toUtf8() + "%", ids);
    }

    // Types the text as the search field does and waits, as the window's event loop does (asleep until
    // something happens), until the list holds the LIKE's matches and shows those of its category: its
    // date sections are made anew last whenever rows are stored.
    bool typeUntilShown(const QString &text, const QStringList &likeIds)
    {
        const qsizetype count = likeIds.size();
        QEventLoop waiting;
        bool sectionsMade = false;
        bool shown = false;
        const QMetaObject::Connection watching
            = QObject::connect(&m_model, &MailModel::changed, &waiting, [&](MailModel::Property property) {
                  sectionsMade |= property == MailModel::Property::visibleSections;
                  shown = sectionsMade && m_model.messages().size() == count;
                  if (shown)
                      waiting.quit();
              });
        QTimer::singleShot(60000, &waiting, [&] { waiting.exit(1); });
        m_model.setSearchText(text);
        m_model.scheduleSearch();
        // A cache that answered before the search was awaited has shown the list already: a loop quit
        // before it runs would wait on.
        if (!shown && waiting.exec() != 0) {
            std::fprintf(stderr, "\"%s\": the list did not show the %lld match(es) of the LIKE\n", qPrintable(text),
                qlonglong(count));
            return false;
        }
        QObject::disconnect(watching);
        // The server's search, due once typing pauses, is not part of this.
        if (m_model.searchTask())
            m_model.searchTask()->cancel();
        // Both sides must find the same messages in the same order.
        QStringList modelIds;
        for (const MessageItem &row : m_model.messages())
            modelIds.append(row.email.id);
        if (modelIds != likeIds) {
            std::fprintf(stderr, "\"%s\": the model found %lld message(s), the LIKE %lld\n", qPrintable(text),
                qlonglong(modelIds.size()), qlonglong(likeIds.size()));
            return false;
        }
        return true;
    }

    // The pause before the next text: the window's event loop runs, asleep until something happens.
    static void pause()
    {
        QEventLoop idle;
        QTimer::singleShot(pauseMs, &idle, &QEventLoop::quit);
        idle.exec();
    }

    MailModel &m_model;
    QByteArray m_account;
    sqlite3 *m_bare = nullptr;
};

// Gives the messages the bodies of as many generated ones, read as the IMAP back end reads a fetched
// message (its text parts decoded, each attachment's name and size kept); their envelopes stay. False
// when the generator failed.
bool addGeneratedBodies(QList<Email> &emails)
{
    QTemporaryDir dir;
    // Parts 1.8 times the generator's default sizes leave about 30 KB of stored body per message.
    const int rc = QProcess::execute(QStringLiteral("python3"),
        { QStringLiteral(OSTREL_SOURCE_DIR "/tests/fixtures/realmail-corpus.py"), QStringLiteral("files"), dir.path(),
            QString::number(emails.size()), QString::number(QDateTime::currentSecsSinceEpoch()), QStringLiteral("60"),
            QStringLiteral("--scale"), QStringLiteral("1.8") });
    if (rc != 0)
        return false;
    for (qsizetype i = 0; i < emails.size(); ++i) {
        QFile file(dir.filePath(QStringLiteral("%1.eml").arg(i, 5, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray raw = file.readAll();
        Email &email = emails[i];
        Email read = MIMEMessage::parse(raw, email.id);
        email.bodyStructure = std::move(read.bodyStructure);
        email.bodyValues = std::move(read.bodyValues);
        email.textBody = std::move(read.textBody);
        email.htmlBody = std::move(read.htmlBody);
        email.attachments = std::move(read.attachments);
        email.hasAttachment = read.hasAttachment;
        email.size = raw.size();
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool selecting = only.isEmpty() || only == u"select";
    const bool searching = only.isEmpty() || only == u"search";
    const bool searchingBodies = only.isEmpty() || only == u"bodies";
    const bool measuringHeap = only.isEmpty() || only == u"memory";
    const qint64 heapBefore = heapInUse();
    bool missed = false;
    qint64 sink = 0;
    using bench::spinUntil;

    if (selecting || searching || measuringHeap) {
        bench::CachedMailbox cache;
        if (!cache.prepare()) {
            std::fprintf(stderr, "the model did not load the cached Inbox\n");
            return 1;
        }
        MailModel &model = *cache.model;
        const QString &path = cache.path;
        const QString &account = cache.account;
        const auto fullyLoaded = [&] { return cache.fullyLoaded(); };
        const SidebarSelection inbox = *model.selection();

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
        sqlite3_open_v2(
            QFile::encodeName(path).constData(), &bare, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        const QByteArray accountBytes = account.toUtf8();
        Typing typing(model, path, account);
        std::vector<double> selectTimes, rowsTimes;
        const int rounds = (selecting || searching) ? 31 : -2;
        for (int i = -2; i < rounds; ++i) {
            if (selecting) {
                QElapsedTimer timer;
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
            if (!typing.round(i))
                return 1;
            // Selecting the mailbox again shows all of it.
            if (selecting)
                model.setSearchText(QString());
        }
        sqlite3_close(bare);
        sink += typing.sink;
        if (selecting) {
            const double select = median(selectTimes), rows = median(rowsTimes);
            std::printf(
                "select mailbox until shown:   %9.0f us   bare 60-row query: %9.0f us   ratio %.2f (target <= 3)\n",
                select, rows, select / rows);
            missed |= select / rows > 3;
        }
        if (searching)
            missed |= typing.report("");
        std::fflush(stdout);
    }

    if (searchingBodies) {
        bench::CachedMailbox cache;
        cache.bodiedCount = 2000;
        bool generated = false;
        cache.addBodies = [&](QList<Email> &newest) { generated = addGeneratedBodies(newest); };
        if (!cache.prepare() || !generated) {
            std::fprintf(stderr, "the cache with bodies was not written, or the model did not load it\n");
            return 1;
        }
        {
            sqlite3 *bare = nullptr;
            sqlite3_open_v2(QFile::encodeName(cache.path).constData(), &bare, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(bare, "SELECT count(*), avg(length(body)) FROM emails WHERE body IS NOT NULL;", -1,
                &statement, nullptr);
            if (sqlite3_step(statement) == SQLITE_ROW)
                std::printf("messages stored with their bodies: %lld, stored body %.1f KB on average\n",
                    qlonglong(sqlite3_column_int64(statement, 0)), sqlite3_column_double(statement, 1) / 1024.0);
            sqlite3_finalize(statement);
            sqlite3_close(bare);
        }
        Typing typing(*cache.model, cache.path, cache.account);
        for (int i = -2; i < 31; ++i)
            if (!typing.round(i))
                return 1;
        sink += typing.sink;
        std::printf("first search over the bodies (\"%s\", nothing read before): %7.0f us   LIKE: %7.0f us   ratio "
                    "%.2f (for information)\n",
            qPrintable(typing.typed.back().text(0)), typing.firstSearch, typing.firstLike,
            typing.firstSearch / typing.firstLike);
        missed |= typing.report(" over bodies");
    }
    bench::printMachine();
    std::fprintf(stderr, "(checksum %lld)\n", sink);
    return missed ? 1 : 0;
}
