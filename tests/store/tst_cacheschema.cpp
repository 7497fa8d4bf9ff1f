// The cache file: creation, the version history from the first version to the current one, and the
// state keys.
#include "StoreTestSupport.h"
#include "TestMain.h"
#include "store/CacheSchema.h"

#include <QtCore/QTemporaryDir>

using namespace ostrel;
using namespace storetest;

namespace {

// Opening a cache file is exercised end to end here: a file is made new or built from a fixture,
// MailStore opens it and brings its schema up to date, and a separate Database connection reads
// what is left on disk. Where a test compares before and after, it takes the first snapshot before
// the store opens, because the migration rewrites the file in place. Most tests then call
// verifyCurrentShape and go on to the rows, links and meta keys their version should keep. The
// names below are in alphabetical order, since userIndexes sorts its result and the two lists are
// compared whole.
const QStringList currentIndexes = {
    QStringLiteral("idx_email_mailbox_order"),
    QStringLiteral("idx_emails_account_order"),
    QStringLiteral("idx_emails_account_thread"),
    QStringLiteral("idx_emails_missing_body"),
};

// SQLite names the indexes it makes for primary keys and unique columns with an sqlite_ prefix.
// They are left out so that just the indexes the schema creates itself are compared.
QStringList userIndexes(Database &db)
{
    return column(db,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                       "'sqlite_%' ORDER BY name;"));
}

// The key columns of a table, in key order.
QStringList keyColumns(Database &db, const QString &table)
{
    // The map sorts by position in the key, which can differ from column order: emails declares id
    // before account_id, but its key is account_id, id, so the entries are 1 to account_id and 2
    // to id.
    QMap<qint64, QString> key;
    db.query(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");"), {}, [&](const Row &row) {
        // Column 5 of table_info is 0 for a column outside the primary key and otherwise its place
        // in the key, counted from 1. Column 1 is the name.
        if (row.integer(5).value_or(0) > 0)
            key.insert(*row.integer(5), *row.text(1));
        // query gathers what the callback returns for each row, so something has to be returned;
        // the zeros are thrown away and the result is built in the captured map.
        return 0;
    });
    return key.values();
}

QStringList columnsOf(Database &db, const QString &table)
{
    return db.query(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");"), {},
        [](const Row &row) { return *row.text(1); });
}

// The sql column holds the CREATE statement itself, so two equal results mean that no table or
// index was added, dropped or declared differently. Automatic indexes have no statement and show
// as NULL.
QStringList schemaText(Database &db)
{
    return table(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name;"));
}

// Shared by the tests of all starting versions that end at the current one, so a migrated file is
// held to the same keys and indexes as a new one. By default a failed check leaves just this
// helper: the calling test is marked as failed but runs on.
void verifyCurrentShape(Database &db)
{
    // The account leads each key, so two accounts can hold the same message or mailbox id without
    // one replacing the other's row.
    QCOMPARE(keyColumns(db, QStringLiteral("mailboxes")), QStringList({ "account_id", "id" }));
    QCOMPARE(keyColumns(db, QStringLiteral("emails")), QStringList({ "account_id", "id" }));
    QCOMPARE(keyColumns(db, QStringLiteral("email_mailbox")), QStringList({ "account_id", "email_id", "mailbox_id" }));
    QCOMPARE(userIndexes(db), currentIndexes);
    QCOMPARE(scalar(db, QStringLiteral("SELECT value FROM meta WHERE key = 'schema.version';")),
        QString::number(CacheSchema::currentVersion));
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("wal"));
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
}

} // namespace

// The tests share one temporary folder but no cache file, so they do not depend on each other's
// order. A file has to be closed and opened again to be migrated, which is why many tests open the
// store, reset the pointer at once and then look.
class CacheSchemaTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Raised by both path helpers before use, which keeps names apart even when one fixture is
    // built repeatedly: a first call might give c1/Ostrel/mail.sqlite and a second v5-2.sqlite.
    int m_count = 0;

    // Neither the numbered folder nor Ostrel exists yet, so opening the store there also proves
    // that it makes missing folders. Another call gives another path; keep the result when a file
    // is to be reopened.
    QString freshPath() { return m_dir.filePath(QStringLiteral("c%1/Ostrel/mail.sqlite").arg(++m_count)); }

    // Gives an empty path when the sqlite3 tool fails. The check is left to the calling test,
    // because QVERIFY returns without a value and cannot stand in a function that returns a
    // string.
    QString fixture(const QString &name)
    {
        const QString path = m_dir.filePath(QStringLiteral("%1-%2.sqlite").arg(name).arg(++m_count));
        if (!buildFixture(name, path))
            return {};
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void newCacheHasTheCurrentSchema()
    {
        const QString path = freshPath();
        auto store = openStore(path);
        QVERIFY(QFileInfo::exists(path));
        // The store is still open here. Write-ahead logging lets this second connection read
        // beside it, and it sees what the store has committed even while that is still in the log.
        Database db(path);
        verifyCurrentShape(db);
        // The version is the one key a new cache starts with; no synchronisation state may be
        // invented for it.
        QCOMPARE(table(db, QStringLiteral("SELECT key, value FROM meta;")),
            QStringList({ "schema.version|" + QString::number(CacheSchema::currentVersion) }));
        // Order matters as well as names: the version five test compares SELECT * output from
        // before and after the tables are rebuilt, and moved columns would fail there.
        QCOMPARE(columnsOf(db, QStringLiteral("emails")),
            QStringList({ "id", "account_id", "thread_id", "received_at", "subject", "from_name", "from_email",
                "recipients", "preview", "size", "has_attachment", "is_unread", "is_flagged", "is_draft", "payload",
                "body", "keywords", "refined_preview", "mailbox_ids", "is_bulk", "to_addresses" }));
        QCOMPARE(columnsOf(db, QStringLiteral("email_mailbox")),
            QStringList({ "account_id", "email_id", "mailbox_id", "received_at" }));
        // While open, write-ahead logging keeps its companion files beside the cache.
        QVERIFY(QFileInfo::exists(path + "-wal"));
        QVERIFY(QFileInfo::exists(path + "-shm"));
    }

    void reopeningChangesNothing()
    {
        const QString path = freshPath();
        // The returned pointer is the sole owner, so reset destroys the store and closes the file
        // before the next step.
        openStore(path).reset();
        QStringList before;
        {
            Database db(path);
            before = schemaText(db) + table(db, QStringLiteral("SELECT * FROM meta;"));
        }
        // This second open finds a file already at the current version and has to leave both the
        // schema and the meta rows as they were.
        openStore(path).reset();
        Database db(path);
        QCOMPARE(schemaText(db) + table(db, QStringLiteral("SELECT * FROM meta;")), before);
    }

    void folderThatCannotBeMadeFails()
    {
        // A plain file stands where a folder is needed, so creating blocker/Ostrel below it cannot
        // succeed, whatever rights the user running the tests has.
        QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            openStore(blocker.fileName() + QStringLiteral("/Ostrel/mail.sqlite"));
            QFAIL("opened");
        } catch (const DatabaseError &) {
            // A DatabaseError here would mean that opening went past the folder step and failed in
            // SQLite instead, with a sentence that does not tell the user which folder was the
            // trouble.
            QFAIL("expected the folder error");
        } catch (const MailError &e) {
            QVERIFY(e.message().contains(QStringLiteral("blocker/Ostrel")));
        }
    }

    void defaultLocationAndSize()
    {
        // The override is static and holds for the whole process, so it has to be taken back with
        // nullopt below or later tests would see this folder as the default.
        MailStore::setContainerOverride(m_dir.filePath(QStringLiteral("base")));
        const QString path = MailStore::defaultURL();
        QCOMPARE(path, m_dir.filePath(QStringLiteral("base/Ostrel/mail.sqlite")));
        // Nothing has been created yet: a missing cache counts as zero bytes and is not an error.
        QCOMPARE(MailStore::diskSize(), qint64(0));
        {
            auto store = openStore(path);
            QCOMPARE(MailStore::diskSize(),
                QFileInfo(path).size() + QFileInfo(path + "-wal").size() + QFileInfo(path + "-shm").size());
        }
        // Closed: the log is folded into the file and its companions go away.
        QCOMPARE(MailStore::diskSize(), QFileInfo(path).size());
        // QFileInfo gives 0 for a missing file, so the equality above would also hold with no
        // cache at all; this check rules that out.
        QVERIFY(MailStore::diskSize() > 0);
        MailStore::setContainerOverride(std::nullopt);
        QVERIFY(MailStore::defaultURL().endsWith(QStringLiteral("/Ostrel/mail.sqlite")));
        // The ending is the same with and without the override, so the start of the path is what
        // shows that the override is gone.
        QVERIFY(!MailStore::defaultURL().startsWith(m_dir.path()));
    }

    // A version one cache loses its messages, mailboxes and links and comes out with empty tables
    // of the current shape. Its meta table is not simply emptied: keys are removed by kind, and
    // the exact list below fails if one too many stays or goes.
    void versionOneIsWiped()
    {
        const QString path = fixture(QStringLiteral("v1"));
        QVERIFY(!path.isEmpty());
        openStore(path).reset();
        Database db(path);
        verifyCurrentShape(db);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM emails;")), QStringLiteral("0"));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM mailboxes;")), QStringLiteral("0"));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM email_mailbox;")), QStringLiteral("0"));
        // Synchronisation states and the old single-account key go; the offline bookkeeping stays.
        QCOMPARE(column(db, QStringLiteral("SELECT key FROM meta ORDER BY key;")),
            QStringList({ "offline.done." + accountA + ".INBOX", "offline.oldest." + accountA + ".INBOX",
                "offline.window." + accountA, "schema.version" }));
    }

    // Each text must be refused whole: spaces are not trimmed, and a number followed by something
    // else is not read as far as it goes.
    void unreadableVersionCountsAsOne_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("word") << "abc";
        QTest::newRow("leading space") << " 5";
        QTest::newRow("trailing space") << "5 ";
        QTest::newRow("empty") << "";
        QTest::newRow("fraction") << "5.0";
        // Twenty digits do not fit a qint64, whose largest value, 9223372036854775807, has
        // nineteen. Overflow has to give no version, not a wrapped or clamped one.
        QTest::newRow("too long") << "99999999999999999999";
    }
    void unreadableVersionCountsAsOne()
    {
        // The fixture is a version five file, whose rows survive migration when its version can be
        // read. With an unreadable version the same file is wiped like version one, so the message
        // count ends at 0.
        QFETCH(QString, text);
        QCOMPARE(CacheSchema::parseVersion(text), std::nullopt);
        const QString path = fixture(QStringLiteral("v5"));
        QVERIFY(!path.isEmpty());
        {
            // The inner block closes this connection before the store opens the file, so the
            // migration has no other connection to wait for.
            Database db(path);
            db.run(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'schema.version';"), { SQLValue::text(text) });
        }
        openStore(path).reset();
        Database db(path);
        verifyCurrentShape(db);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM emails;")), QStringLiteral("0"));
    }

    void versionTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("version");
        QTest::newRow("plain") << "5" << qint64(5);
        QTest::newRow("plus") << "+4" << qint64(4);
        QTest::newRow("minus") << "-3" << qint64(-3);
        QTest::newRow("zeros") << "007" << qint64(7);
        QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        // The smallest value is one further from zero than the largest, so reading the digits as a
        // positive number first and negating afterwards would overflow on it.
        QTest::newRow("smallest") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
    }
    void versionTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, version);
        QCOMPARE(CacheSchema::parseVersion(text), version);
    }

    // The file passes through each later step in one open. A message without a value for a new
    // column gets NULL there, except in is_bulk, which gets 0, as the m2 row shows.
    void versionTwoGetsTheMissingColumnsAndBackfill()
    {
        const QString path = fixture(QStringLiteral("v2"));
        QVERIFY(!path.isEmpty());
        openStore(path).reset();
        Database db(path);
        verifyCurrentShape(db);
        // The column that was already there is refilled from the payload, like the new ones.
        QCOMPARE(table(db,
                     QStringLiteral("SELECT id, account_id, keywords, refined_preview, mailbox_ids, is_bulk, "
                                    "to_addresses FROM emails ORDER BY id;")),
            QStringList(
                { "m1|" + accountA + R"(|{"$seen":true}|Refined|{"INBOX":true}|1|[{"email":"ann@example.com"}])",
                    "m2|" + accountA + "|NULL|NULL|NULL|0|NULL" }));
        // The links now carry the account and the date. The date is stored as a real number, so it
        // reads back as text with a decimal part, 1700000100.0.
        QCOMPARE(table(db, QStringLiteral("SELECT * FROM email_mailbox ORDER BY email_id;")),
            QStringList({ accountA + "|m1|INBOX|1700000100.0", accountA + "|m2|INBOX|1700000200.0" }));
        // Unlike a version one cache, this one keeps its messages, so its synchronisation state
        // stays valid and must be kept with them.
        QCOMPARE(scalar(db, QStringLiteral("SELECT value FROM meta WHERE key = ?;"),
                     { SQLValue::text("state.email." + accountA) }),
            QStringLiteral("e2"));
    }

    void versionThreeGetsEveryListColumn()
    {
        const QString path = fixture(QStringLiteral("v3"));
        QVERIFY(!path.isEmpty());
        openStore(path).reset();
        Database db(path);
        verifyCurrentShape(db);
        // A bulk mark from either list header; a null header is no header; "to" copied as it is.
        QCOMPARE(table(db, QStringLiteral("SELECT id, is_bulk, to_addresses FROM emails ORDER BY id;")),
            QStringList({ R"(m1|1|[{"name":"Bo","email":"bo@example.com"}])", "m2|0|NULL" }));
        // The mailbox keeps its id and name while the table is given its account-first key.
        QCOMPARE(table(db, QStringLiteral("SELECT account_id, id, name FROM mailboxes;")),
            QStringList({ accountA + "|INBOX|Inbox" }));
    }

    // The keywords are compared too, to show that filling the address list leaves a list column
    // that is already there intact. The file still goes on through the later steps, which
    // verifyCurrentShape confirms.
    void versionFourOnlyGetsTheAddressList()
    {
        const QString path = fixture(QStringLiteral("v4"));
        QVERIFY(!path.isEmpty());
        openStore(path).reset();
        Database db(path);
        verifyCurrentShape(db);
        QCOMPARE(table(db, QStringLiteral("SELECT keywords, to_addresses FROM emails;")),
            QStringList({ R"({"$flagged":true}|[{"email":"cy@example.com"}])" }));
    }

    void versionFiveIsKeyedByAccount()
    {
        const QString path = fixture(QStringLiteral("v5"));
        QVERIFY(!path.isEmpty());
        QStringList rowsBefore;
        {
            // Both tables are read in full before the store touches them. Rebuilding them under a
            // new key has to carry over each value and keep the columns in order, since the rows
            // are compared as joined text.
            Database db(path);
            rowsBefore = table(db, QStringLiteral("SELECT * FROM emails ORDER BY id;"))
                + table(db, QStringLiteral("SELECT * FROM mailboxes ORDER BY id;"));
        }
        openStore(path).reset();
        {
            Database db(path);
            verifyCurrentShape(db);
            QCOMPARE(table(db, QStringLiteral("SELECT * FROM emails ORDER BY id;"))
                    + table(db, QStringLiteral("SELECT * FROM mailboxes ORDER BY id;")),
                rowsBefore);
            // Links take their message's account and date; a link whose message is gone is dropped.
            QCOMPARE(table(db, QStringLiteral("SELECT * FROM email_mailbox ORDER BY email_id;")),
                QStringList({ accountA + "|a1|a-inbox|1700000300.0", accountB + "|b1|b-inbox|NULL" }));
            QCOMPARE(column(db, QStringLiteral("SELECT key FROM meta ORDER BY key;")),
                QStringList({ "schema.version", "state.email." + accountA }));
        }
        // The migrated rows answer the store's queries.
        auto store = openStore(path);
        const QList<Email> rows = wait(store->rows(accountA, QStringLiteral("a-inbox"), 10));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].subject, QStringLiteral("Hello"));
        QCOMPARE(rows[0].refinedPreview, QStringLiteral("Hi there, friend"));
        QVERIFY(wait(store->body(accountA, QStringLiteral("a1"))).has_value());
        QCOMPARE(wait(store->rows(accountB, QStringLiteral("b-inbox"), 10)).size(), 1);
        // The mailbox exists, but under the other account. The lookup has to match account and
        // mailbox together, or one account could list another's mail.
        QCOMPARE(wait(store->rows(accountB, QStringLiteral("a-inbox"), 10)).size(), 0);
    }

    void versionSixGetsTheListOrderIndexes()
    {
        const QString path = fixture(QStringLiteral("v6"));
        QVERIFY(!path.isEmpty());
        // One statement a line, so that everyRow can split the text and run them one at a time.
        // The version is left out because it is the one meta value that has to change.
        const QString rowsAndState = QStringLiteral("SELECT * FROM emails ORDER BY id;\n"
                                                    "SELECT * FROM email_mailbox ORDER BY email_id;\n"
                                                    "SELECT * FROM meta WHERE key <> 'schema.version';");
        const auto everyRow = [&](Database &db) {
            QStringList rows;
            for (const QString &sql : rowsAndState.split(u'\n'))
                rows += table(db, sql);
            return rows;
        };
        QStringList before;
        {
            Database db(path);
            before = everyRow(db);
        }
        openStore(path).reset();
        {
            Database db(path);
            verifyCurrentShape(db);
            QCOMPARE(everyRow(db), before);
        }
        // The messages of one second come highest UID first, as the server lists them.
        auto store = openStore(path);
        QStringList subjects;
        for (const Email &email : wait(store->rows(accountA, QStringLiteral("INBOX"), 10)))
            subjects << email.subject.value_or(QString());
        // The order has to come from comparing numbers. Sorted downwards as numbers the UIDs give
        // 100, 10, 9, 8; as text they would give 9, 8, 100, 10.
        QCOMPARE(subjects, QStringList({ "Hundred", "Ten", "Nine", "Eight" }));
    }

    // From version 8 a body saved as it stands in the payload is written once; every body an older
    // version wrote reads as before, and an envelope saved over either kind keeps the body.
    void versionSevenBodiesStayReadableAndNewOnesAreWrittenOnce()
    {
        const QString path = fixture(QStringLiteral("v7"));
        QVERIFY(!path.isEmpty());
        // A missing message, or one without body values, gives an empty string, so a lost body
        // shows up as a failed comparison and not as a read through an empty optional.
        const auto text = [](const std::optional<Email> &email) {
            return email && email->bodyValues ? email->bodyValues->value(QStringLiteral("1")).value : QString();
        };
        auto store = openStore(path);
        QCOMPARE(text(wait(store->body(accountA, QStringLiteral("a1")))), QStringLiteral("Same text"));
        QCOMPARE(text(wait(store->body(accountA, QStringLiteral("a2")))), QStringLiteral("Older text"));

        Email fresh(QStringLiteral("a3"));
        fresh.subject = QStringLiteral("Fresh");
        fresh.mailboxIds = JMAPSet { { QStringLiteral("INBOX"), true } };
        fresh.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"),
            EmailBodyValue { QStringLiteral("New text"), {}, {} } } };
        wait(store->saveBody(fresh, accountA));
        QCOMPARE(text(wait(store->body(accountA, QStringLiteral("a3")))), QStringLiteral("New text"));
        // Saved again as envelopes (read on the server, say): the bodies stay, old and new alike.
        Email a1(QStringLiteral("a1")), a3(QStringLiteral("a3"));
        // Neither message carries body values. That means the body was not part of this save, not
        // that it is gone, so save must leave the stored body readable.
        a1.keywords = a3.keywords = JMAPSet { { QStringLiteral("$seen"), true } };
        wait(store->save(QList<Email> { a1, a3 }, accountA));
        QCOMPARE(text(wait(store->body(accountA, QStringLiteral("a1")))), QStringLiteral("Same text"));
        QCOMPARE(text(wait(store->body(accountA, QStringLiteral("a3")))), QStringLiteral("New text"));
        // Both counts come to three, for a1, a2 and a3: saving over two of them added no row and
        // lost none. The extra parentheses keep the comma inside the braces from splitting the
        // macro's arguments.
        QCOMPARE(wait(store->cacheCounts(accountA)), (MailStore::CacheCounts { 3, 3 }));
        store.reset();

        Database db(path);
        verifyCurrentShape(db);
        // The new body's JSON is in the payload alone until an envelope replaced the payload.
        QCOMPARE(scalar(db,
                     QStringLiteral("SELECT length(payload) > 0 AND payload LIKE '%New text%' FROM emails "
                                    "WHERE id = 'a3';")),
            QStringLiteral("0"));
        // The envelope replaced the payload, so the body's JSON had to move to the body column
        // first. SQLite gives the result of LIKE as 1 or 0, which scalar returns as text.
        QCOMPARE(scalar(db, QStringLiteral("SELECT body LIKE '%New text%' FROM emails WHERE id = 'a3';")),
            QStringLiteral("1"));
        // A row with equal columns would hold the same JSON twice. A NULL in either makes the
        // comparison NULL, and such a row is not counted.
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM emails WHERE body = payload;")), QStringLiteral("0"));
    }

    // A body saved and not saved over holds its JSON once.
    void bodyIsWrittenOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mail.sqlite"));
        {
            auto store = openStore(path);
            Email email(QStringLiteral("m1"));
            email.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"),
                EmailBodyValue { QStringLiteral("Only once"), {}, {} } } };
            // No envelope is saved after this, so the payload is not replaced and stays the one
            // place that holds the text.
            wait(store->saveBodies(QList<Email> { email }, accountA));
            QCOMPARE(wait(store->body(accountA, QStringLiteral("m1")))->bodyValues->value(QStringLiteral("1")).value,
                QStringLiteral("Only once"));
        }
        Database db(path);
        QCOMPARE(scalar(db, QStringLiteral("SELECT body FROM emails WHERE id = 'm1';")), QString(""));
        QCOMPARE(scalar(db, QStringLiteral("SELECT payload LIKE '%Only once%' FROM emails WHERE id = 'm1';")),
            QStringLiteral("1"));
    }

    // Rekeying is all or nothing. After the failure the schema, the rows and the version number
    // are as before, so the next open starts the same step again from version five.
    void failedRekeyingLeavesVersionFive()
    {
        const QString path = fixture(QStringLiteral("v5"));
        QVERIFY(!path.isEmpty());
        QStringList before;
        {
            Database db(path);
            // A leftover table in the way of the rebuild makes it fail half-way.
            db.execute(QStringLiteral("CREATE TABLE email_mailbox_v5 (x);"));
            // Taken after the leftover table is made, so that table is part of the expected schema
            // text.
            before = schemaText(db) + table(db, QStringLiteral("SELECT * FROM emails ORDER BY id;"));
        }
        // wait rethrows what the store task threw, so the SQLite error arrives here with its own
        // type.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, openStore(path));
        {
            Database db(path);
            QCOMPARE(schemaText(db) + table(db, QStringLiteral("SELECT * FROM emails ORDER BY id;")), before);
            QCOMPARE(scalar(db, QStringLiteral("SELECT value FROM meta WHERE key = 'schema.version';")),
                QStringLiteral("5"));
            db.execute(QStringLiteral("DROP TABLE email_mailbox_v5;"));
        }
        openStore(path).reset();
        Database db(path);
        verifyCurrentShape(db);
        // With the obstacle gone the migration runs to its end: the links of a1 and b1 remain, and
        // the one without a message is dropped as usual.
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM email_mailbox;")), QStringLiteral("2"));
    }

    // A version above the current one is neither migrated nor wiped, so a cache written by a newer
    // program survives being opened by this one. The current shape is not checked, because the
    // file need not have it.
    void laterVersionIsLeftAlone()
    {
        const QString path = fixture(QStringLiteral("v9"));
        QVERIFY(!path.isEmpty());
        QStringList before;
        {
            Database db(path);
            before = schemaText(db) + table(db, QStringLiteral("SELECT * FROM meta;"))
                + table(db, QStringLiteral("SELECT * FROM emails;"));
        }
        openStore(path).reset();
        Database db(path);
        QCOMPARE(schemaText(db) + table(db, QStringLiteral("SELECT * FROM meta;"))
                + table(db, QStringLiteral("SELECT * FROM emails;")),
            before);
    }

    void resetCacheIsRebuiltOnNextOpen()
    {
        const QString path = fixture(QStringLiteral("v5"));
        QVERIFY(!path.isEmpty());
        {
            auto store = openStore(path);
            wait(store->reset());
            Database db(path);
            // Counts cannot be negative, so a sum of 0 means that each table is empty. That the
            // query runs at all shows the tables are still there. The version key has gone with
            // the rest of meta.
            QCOMPARE(scalar(db,
                         QStringLiteral("SELECT (SELECT COUNT(*) FROM emails) + (SELECT COUNT(*) FROM "
                                        "mailboxes) + (SELECT COUNT(*) FROM email_mailbox) + (SELECT "
                                        "COUNT(*) FROM meta);")),
                QStringLiteral("0"));
        }
        // With no version recorded, this open has to set up the schema again and write the version
        // back.
        openStore(path).reset();
        Database db(path);
        verifyCurrentShape(db);
        QCOMPARE(table(db, QStringLiteral("SELECT key, value FROM meta;")),
            QStringList({ "schema.version|" + QString::number(CacheSchema::currentVersion) }));
    }

    void stateKeys()
    {
        auto store = openStore(freshPath());
        const QString key = "state.email." + accountA;
        QCOMPARE(wait(store->state(key)), std::nullopt);
        wait(store->setState(key, std::nullopt)); // removing a missing key is fine
        wait(store->setState(key, QStringLiteral("s1")));
        QCOMPARE(wait(store->state(key)), QStringLiteral("s1"));
        // Setting a key that exists replaces its value; a plain insert would leave two rows or
        // fail.
        wait(store->setState(key, QStringLiteral("s2")));
        QCOMPARE(wait(store->state(key)), QStringLiteral("s2"));
        // Keys are bound values: quotes and wildcards are just characters.
        const QString odd = QStringLiteral("offline.oldest.%'; DROP TABLE meta; --");
        // Joined into the SQL text, the quote in this key would end the string and the rest would
        // run as a statement. The later uses of meta show that the table is still there.
        wait(store->setState(odd, QStringLiteral("1")));
        QCOMPARE(wait(store->state(odd)), QStringLiteral("1"));
        // The percent sign in the stored key must not match this x, so keys are looked up by
        // equality and not by pattern.
        QCOMPARE(wait(store->state(QStringLiteral("offline.oldest.x"))), std::nullopt);
        wait(store->setState(key, std::nullopt));
        QCOMPARE(wait(store->state(key)), std::nullopt);
        // Removing an account's rows leaves its keys.
        wait(store->setState(key, QStringLiteral("s3")));
        wait(store->deleteAccount(accountA));
        QCOMPARE(wait(store->state(key)), QStringLiteral("s3"));
    }
};

// The class is declared in a source file, so the code moc generates for it has to be included
// below its definition.
OSTREL_TEST_GUILESS_MAIN(CacheSchemaTest)
#include "tst_cacheschema.moc"
