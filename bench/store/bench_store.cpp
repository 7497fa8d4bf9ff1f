// The cache's two hot paths against bare SQLite doing the same work, measured in one run:
//   1. opening a mailbox: the newest 60 list rows of a mailbox of 100,000 (with 100,000 more in
//      other mailboxes), in 300 interleaved rounds, medians of the wall time of each side:
//        - store side: `co_await MailStore::rows` from a coroutine on the running event loop, as the
//          model calls it: the hop to the store's thread and back, the query there, and the 60 Email
//          values built, ready to show;
//        - bare side: on the calling thread, another connection to the same file prepares the same
//          statement text (CacheSQL::rows), binds, steps, and reads every column as its own type (the
//          date as a real, size and the two flags as integers, the texts as UTF-8 pointers), copying
//          nothing, then finalizes; it makes no values of its own.
//   2. saving 10,000 envelopes: MailStore::save (the column values and JSON computed from the Email
//      values, the writes, the hop) against a bare batched insert of the same rows (values computed
//      before the clock starts, one prepared statement per table, one transaction).
// Prints each figure as a ratio; the targets are at most 2x and 3x. The round trip of a trivial store
// operation is printed beside the first: on a loaded machine the two thread wake-ups dominate it.
#include "../common/MachineNote.h"
#include "core/JSONCoding.h"
#include "store/CacheSQL.h"
#include "store/Database.h"
#include "store/MailStore.h"

#include <QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace ostrel;

namespace {

const QString account = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
const QString otherAccount = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");

template <class T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void wait(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

Email envelope(const QString &id, qint64 second, const QString &mailbox)
{
    Email email(id);
    email.blobId = QStringLiteral("B") + id;
    email.threadId = QStringLiteral("T") + id;
    email.mailboxIds = JMAPSet { { mailbox, true } };
    email.keywords = JMAPSet { { QStringLiteral("$seen"), (second % 3) != 0 } };
    email.size = 2000 + second % 5000;
    email.receivedAt = QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
    email.sentAt = email.receivedAt;
    email.messageId = QStringList { QStringLiteral("<%1@mail.example.com>").arg(id) };
    email.from = QList<EmailAddress> { EmailAddress {
        QStringLiteral("Sender %1").arg(second % 97), QStringLiteral("sender%1@example.com").arg(second % 97) } };
    email.to = QList<EmailAddress> { EmailAddress { QStringLiteral("Me"), QStringLiteral("me@example.com") },
        EmailAddress { std::nullopt, QStringLiteral("team@example.com") } };
    email.subject = QStringLiteral("Quarterly report number %1 and some words of a subject").arg(second);
    email.preview = QStringLiteral("Hello, here is the preview text of message %1, long enough to look like the "
                                   "first line or two of a real message body would in a list.")
                        .arg(second);
    email.hasAttachment = second % 7 == 0;
    return email;
}

QList<Email> batch(const QString &prefix, int count, qint64 firstSecond, const QString &mailbox)
{
    QList<Email> emails;
    emails.reserve(count);
    for (int i = 0; i < count; ++i)
        emails.append(envelope(prefix + QString::number(i), firstSecond + i, mailbox));
    return emails;
}

// The list query as a caller of bare SQLite would run it: prepare, bind, step, and read every column
// as its own type (the date as a real, size and the two flags as integers, the rest as text), taking
// no copy of any value.
qint64 bareRows(sqlite3 *db, const QByteArray &sql, const QByteArray &mailbox, int limit)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    const QByteArray accountText = account.toUtf8();
    sqlite3_bind_text(statement, 1, accountText.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, mailbox.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 3, limit);
    qint64 bytes = 0;
    double seconds = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < 15; ++c) {
            switch (c) {
            case 2:
                seconds += sqlite3_column_double(statement, c);
                break;
            case 9:
            case 10:
            case 13:
                bytes += sqlite3_column_int64(statement, c);
                break;
            default:
                sqlite3_column_text(statement, c);
                bytes += sqlite3_column_bytes(statement, c);
            }
        }
    }
    sqlite3_finalize(statement);
    return bytes + (seconds > 0);
}

struct Row21 {
    QByteArray text[21];
    bool isNull[21] = {};
    int kind[21] = {}; // 0 text, 1 integer, 2 real
    QByteArray mailbox;
};

// The column values the store computes for a message, computed here before the clock starts.
Row21 columnsOf(const Email &email, const QString &accountId)
{
    Row21 row;
    auto text = [&](int i, const std::optional<QString> &v) {
        row.isNull[i] = !v;
        if (v)
            row.text[i] = v->toUtf8();
    };
    auto number = [&](int i, qint64 v) {
        row.kind[i] = 1;
        row.text[i] = QByteArray::number(v);
    };
    text(0, email.id);
    text(1, accountId);
    text(2, email.threadId);
    row.kind[3] = 2;
    row.text[3] = QByteArray::number(double(email.receivedAt->toMSecsSinceEpoch()) / 1000.0, 'f', 3);
    text(4, email.subject);
    text(5, email.from->first().name);
    text(6, email.from->first().email);
    text(7, QStringLiteral("me@example.com, team@example.com"));
    text(8, email.preview);
    number(9, *email.size);
    number(10, *email.hasAttachment);
    number(11, email.isUnread());
    number(12, email.isFlagged());
    number(13, email.isDraft());
    text(14, JSON(toJSON(*email.keywords)).rawText());
    text(15, std::nullopt);
    text(16, JSON(toJSON(*email.mailboxIds)).rawText());
    number(17, email.isBulk());
    text(18, toJSON(*email.to).rawText());
    text(19, toJSON(email).rawText());
    text(20, std::nullopt);
    row.mailbox = email.mailboxIds->firstKey().toUtf8();
    return row;
}

void bareInsert(sqlite3 *db, const QList<Row21> &rows)
{
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *link = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO emails (id, account_id, thread_id, received_at, subject, from_name, from_email, "
        "recipients, preview, size, has_attachment, is_unread, is_flagged, is_draft, keywords, "
        "refined_preview, mailbox_ids, is_bulk, to_addresses, payload, body) VALUES "
        "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
        -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
        "INSERT INTO email_mailbox (account_id, email_id, mailbox_id, received_at) VALUES (?,?,?,?);", -1, &link,
        nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    for (const Row21 &row : rows) {
        sqlite3_reset(insert);
        for (int i = 0; i < 21; ++i) {
            if (row.isNull[i])
                sqlite3_bind_null(insert, i + 1);
            else if (row.kind[i] == 1)
                sqlite3_bind_int64(insert, i + 1, row.text[i].toLongLong());
            else if (row.kind[i] == 2)
                sqlite3_bind_double(insert, i + 1, row.text[i].toDouble());
            else
                sqlite3_bind_text(insert, i + 1, row.text[i].constData(), int(row.text[i].size()), SQLITE_STATIC);
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            qFatal("bare insert failed: %s", sqlite3_errmsg(db));
        sqlite3_reset(link);
        sqlite3_bind_text(link, 1, row.text[1].constData(), int(row.text[1].size()), SQLITE_STATIC);
        sqlite3_bind_text(link, 2, row.text[0].constData(), int(row.text[0].size()), SQLITE_STATIC);
        sqlite3_bind_text(link, 3, row.mailbox.constData(), int(row.mailbox.size()), SQLITE_STATIC);
        sqlite3_bind_double(link, 4, row.text[3].toDouble());
        sqlite3_step(link);
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3_finalize(link);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ostrel/mail.sqlite"));
    std::unique_ptr<MailStore> store = wait(MailStore::open(path));

    std::printf("filling the cache: 100,000 messages in INBOX, 100,000 in 20 other mailboxes...\n");
    std::fflush(stdout);
    for (int start = 0; start < 100000; start += 5000) {
        wait(store->save(batch(QStringLiteral("in") + QString::number(start) + u'-', 5000, 1600000000 + start * 2,
                             QStringLiteral("INBOX")),
            account));
        wait(store->save(batch(QStringLiteral("ot") + QString::number(start) + u'-', 5000, 1600000001 + start * 2,
                             QStringLiteral("Folder%1").arg(start / 5000)),
            account));
    }

    // 1. The newest 60 rows of INBOX.
    sqlite3 *bare = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &bare, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_busy_timeout(bare, 3000);
    const QByteArray rowsSQL = CacheSQL::rows.toUtf8();
    const int rounds = 300;
    QList<double> storeTimes, bareTimes, hopTimes;
    qint64 sink = 0;
    // Awaited from a coroutine on the running event loop, as the model awaits it.
    auto measure = [&]() -> QCoro::Task<void> {
        for (int i = -20; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            const QList<Email> rows = co_await store->rows(account, QStringLiteral("INBOX"), 60);
            const double storeTime = timer.nsecsElapsed() / 1000.0;
            if (rows.size() != 60)
                qFatal("expected 60 rows, got %lld", qint64(rows.size()));
            sink += rows.size();
            timer.restart();
            co_await store->state(QStringLiteral("nothing"));
            hopTimes << timer.nsecsElapsed() / 1000.0;
            timer.restart();
            sink += bareRows(bare, rowsSQL, "INBOX", 60);
            const double bareTime = timer.nsecsElapsed() / 1000.0;
            if (i >= 0) {
                storeTimes << storeTime;
                bareTimes << bareTime;
            }
        }
    };
    QCoro::waitFor(measure());
    const double rowsStore = median(storeTimes);
    const double rowsBare = median(bareTimes);

    // 2. Saving 10,000 envelopes (new messages) into the filled cache; the bare insert writes the same
    // rows under another account, so both meet indexes of the same size.
    const QList<Email> fresh = batch(QStringLiteral("new-"), 10000, 1700000000, QStringLiteral("INBOX"));
    QList<Row21> columns;
    columns.reserve(fresh.size());
    for (const Email &email : fresh)
        columns.append(columnsOf(email, otherAccount));
    QElapsedTimer timer;
    timer.start();
    wait(store->save(fresh, account));
    const double saveStore = timer.nsecsElapsed() / 1e6;
    timer.restart();
    bareInsert(bare, columns);
    const double saveBare = timer.nsecsElapsed() / 1e6;
    sqlite3_close_v2(bare);

    std::printf("rows(inMailbox, 60) over 100,000 + 100,000 messages: store %.1f us, bare query %.1f us (median "
                "of %d)\n",
        rowsStore, rowsBare, rounds);
    std::printf("  ratio %.2f (target at most 2)\n", rowsStore / rowsBare);
    std::printf("  of which the round trip to the store's thread (a trivial operation): %.1f us\n", median(hopTimes));
    std::printf("save 10,000 envelopes: store %.1f ms, bare batched insert %.1f ms\n", saveStore, saveBare);
    std::printf("  ratio %.2f (target at most 3)\n", saveStore / saveBare);
    bench::printMachine();
    return sink > 0 ? 0 : 1;
}
