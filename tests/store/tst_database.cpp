// The SQLite layer: opening, values in and out, errors and their sentences, transactions.
#include "TestMain.h"
#include "store/Database.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <stdexcept>

using namespace ostrel;

namespace {

// Database is tested against a real file, because locking, snapshots and the log cannot be seen in
// a memory database. Before each test a new t.sqlite with an empty table t is made and opened as
// m_db, and afterwards it is closed; tests about two connections open the same path again. Checks
// mostly read back through single, which returns the first column of the first row as text. It
// gives no value both for a missing row and for NULL, so it suits queries that are sure to return
// a row.
std::optional<QString> single(Database &db, const QString &sql)
{
    const auto values = db.query(sql, {}, [](const Row &row) { return row.text(0); });
    return values.isEmpty() ? std::nullopt : values.first();
}

} // namespace

class DatabaseTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Has to be closed before the next init deletes the file under it, which is what cleanup is
    // for.
    std::unique_ptr<Database> m_db;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Clears what the test before left. On the first run there is nothing to remove, and the
        // false result is ignored.
        QFile::remove(m_dir.filePath(QStringLiteral("t.sqlite")));
        m_db = std::make_unique<Database>(m_dir.filePath(QStringLiteral("t.sqlite")));
        // The columns have no declared type, so SQLite stores each value in the form it was bound;
        // valuesRoundTrip depends on this when it checks typeof.
        m_db->execute(QStringLiteral("CREATE TABLE t (a, b);"));
    }
    void cleanup() { m_db.reset(); }

    // The journal mode is kept in the file, but the other three belong to the connection and would
    // fall back to SQLite's defaults if opening did not set them each time. The timeout is in
    // milliseconds.
    void opensWithFixedSettings()
    {
        QCOMPARE(single(*m_db, QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("wal"));
        QCOMPARE(single(*m_db, QStringLiteral("PRAGMA synchronous;")), QStringLiteral("1"));
        QCOMPARE(single(*m_db, QStringLiteral("PRAGMA foreign_keys;")), QStringLiteral("1"));
        QCOMPARE(single(*m_db, QStringLiteral("PRAGMA busy_timeout;")), QStringLiteral("3000"));
    }

    // SQLite creates a missing file but not missing folders, so the failure comes from opening
    // itself and carries the open case.
    void openingInAMissingFolderFails()
    {
        try {
            Database db(m_dir.filePath(QStringLiteral("no/such/folder/x.sqlite")));
            QFAIL("opened");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.errorCase(), DatabaseError::Case::open);
            QCOMPARE(e.message(), QStringLiteral("Could not open the local mail cache: ") + e.sqliteMessage());
            QVERIFY(!e.sqliteMessage().isEmpty());
        }
    }

    void valuesRoundTrip()
    {
        m_db->run(QStringLiteral("INSERT INTO t VALUES (?, ?);"),
            { SQLValue::text(QStringLiteral("før\u0000after")), SQLValue::blob(QByteArray()) });
        m_db->run(QStringLiteral("INSERT INTO t VALUES (?, ?);"), { SQLValue::null(), SQLValue::integer(2) });
        // An empty optional binds NULL, the same as null() in the row before.
        m_db->run(QStringLiteral("INSERT INTO t VALUES (?, ?);"),
            { SQLValue::text(std::nullopt), SQLValue::integer(std::nullopt) });
        m_db->run(QStringLiteral("INSERT INTO t VALUES (?, ?);"), { SQLValue::real(2.5), SQLValue::boolean(true) });
        const auto rows = m_db->query(
            QStringLiteral("SELECT a, typeof(b), length(b), b FROM t ORDER BY rowid;"), {}, [](const Row &row) {
                // The tuple's places are not the column numbers. Places 0 to 2 are a as text, the
                // type of b and the length of b; 3 and 4 are b as real and Boolean; 5 and 6 are a
                // again, as integer and real.
                return std::tuple(
                    row.text(0), row.text(1), row.integer(2), row.real(3), row.boolean(3), row.integer(0), row.real(0));
            });
        QCOMPARE(rows.size(), 4);
        // Text goes in up to its zero character; an empty byte string is a zero-length blob, not NULL.
        QCOMPARE(std::get<0>(rows[0]), QStringLiteral("før"));
        QCOMPARE(std::get<1>(rows[0]), QStringLiteral("blob"));
        QCOMPARE(std::get<2>(rows[0]), qint64(0));
        // NULL reads absent, except as a Boolean, which reads false; 2 reads true.
        QCOMPARE(std::get<0>(rows[1]), std::nullopt);
        QCOMPARE(std::get<5>(rows[1]), std::nullopt);
        QCOMPARE(std::get<6>(rows[1]), std::nullopt);
        QCOMPARE(std::get<4>(rows[1]), true);
        QCOMPARE(std::get<1>(rows[2]), QStringLiteral("null"));
        QCOMPARE(std::get<3>(rows[2]), std::nullopt);
        QCOMPARE(std::get<4>(rows[2]), false);
        QCOMPARE(std::get<6>(rows[3]), 2.5);
        // Reading converts where it can: 2.5 read as an integer loses its fraction and gives 2,
        // and the Boolean, stored as integer 1, reads as 1.0.
        QCOMPARE(std::get<5>(rows[3]), qint64(2));
        QCOMPARE(std::get<1>(rows[3]), QStringLiteral("integer"));
        QCOMPARE(std::get<3>(rows[3]), 1.0);
    }

    // The byte FF never occurs in UTF-8. It becomes one replacement character and the letters on
    // both sides are kept, so one bad byte does not cost the whole text.
    void illFormedTextIsReplaced()
    {
        QCOMPARE(single(*m_db, QStringLiteral("SELECT CAST(X'61FF62' AS TEXT);")), QStringLiteral("a\uFFFDb"));
    }

    // The case shows when SQLite objected: prepare while compiling, step while running. A prepare
    // sentence ends with the SQL text and a step sentence does not.
    void errors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("errorCase");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("syntax") << "SELEC 1;" << int(DatabaseError::Case::prepare)
                                << "Bad SQL (near \"SELEC\": syntax error): SELEC 1;";
        QTest::newRow("empty") << "" << int(DatabaseError::Case::prepare) << "Bad SQL (not an error): ";
        // SQLite compiles a text without a statement successfully and simply returns none. The
        // layer reports that as a prepare failure, and the message SQLite has at that point is its
        // one for success.
        QTest::newRow("comment only") << "-- nothing" << int(DatabaseError::Case::prepare)
                                      << "Bad SQL (not an error): -- nothing";
        QTest::newRow("no table") << "SELECT * FROM missing;" << int(DatabaseError::Case::prepare)
                                  << "Bad SQL (no such table: missing): SELECT * FROM missing;";
        QTest::newRow("constraint") << "INSERT INTO u VALUES (NULL);" << int(DatabaseError::Case::step)
                                    << "Database error: NOT NULL constraint failed: u.x";
    }
    void errors()
    {
        QFETCH(QString, sql);
        QFETCH(int, errorCase);
        QFETCH(QString, sentence);
        // Needed by the constraint row alone, but init starts a new file for each data row, so it
        // can be made each time.
        m_db->execute(QStringLiteral("CREATE TABLE u (x NOT NULL);"));
        try {
            m_db->run(sql);
            QFAIL("ran");
        } catch (const DatabaseError &e) {
            QCOMPARE(int(e.errorCase()), errorCase);
            QCOMPARE(e.message(), sentence);
        }
    }

    // The third value has no place in a statement with two. The failure comes while binding,
    // before the statement runs, so no row is written. Too few values are accepted: see
    // keptStatementsStartAfresh.
    void bindingPastTheLastPositionFails()
    {
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
            m_db->run(QStringLiteral("INSERT INTO t VALUES (?, ?);"),
                { SQLValue::integer(1), SQLValue::integer(2), SQLValue::integer(3) }));
        QCOMPARE(single(*m_db, QStringLiteral("SELECT COUNT(*) FROM t;")), QStringLiteral("0"));
    }

    void runCountsChangedRows()
    {
        QCOMPARE(m_db->run(QStringLiteral("UPDATE t SET a = 1 WHERE b = 5;")), qint64(0));
        m_db->execute(QStringLiteral("INSERT INTO t VALUES (1, 5); INSERT INTO t VALUES (2, 5);"));
        // Rows the WHERE clause matches are counted, changed or not: the first row already has a =
        // 1 and still counts, giving 2.
        QCOMPARE(m_db->run(QStringLiteral("UPDATE t SET a = 1 WHERE b = ?;"), { SQLValue::integer(5) }), qint64(2));
    }

    // execute puts no transaction around a script. The first insert is committed on its own, the
    // second fails, and the third is never reached, so one row remains.
    void scriptFailureKeepsEarlierStatements()
    {
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
            m_db->execute(QStringLiteral("INSERT INTO t VALUES (1, 1); INSERT INTO nope VALUES (1);"
                                         " INSERT INTO t VALUES (2, 2);")));
        QCOMPARE(single(*m_db, QStringLiteral("SELECT COUNT(*) FROM t;")), QStringLiteral("1"));
    }

    void throwingRowCallbackEndsTheQuery()
    {
        m_db->execute(QStringLiteral("INSERT INTO t VALUES (1, 0); INSERT INTO t VALUES (2, 0);"
                                     " INSERT INTO t VALUES (3, 0); INSERT INTO t VALUES (4, 0);"));
        int calls = 0;
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, m_db->query(QStringLiteral("SELECT a FROM t ORDER BY a;"), {}, [&](const Row &row) {
                ++calls;
                // Rows 1 and 2 pass and row 3 throws, so the callback has run three times and row
                // 4 is not fetched.
                if (row.integer(0) == 3)
                    throw std::runtime_error("third");
                return row.integer(0);
            }));
        QCOMPARE(calls, 3);
        // The statement was finalized: the connection can still be closed and reused.
        QCOMPARE(single(*m_db, QStringLiteral("SELECT COUNT(*) FROM t;")), QStringLiteral("4"));
    }

    // Compiled statements are kept between calls: nothing of one call may reach the next.
    void keptStatementsStartAfresh()
    {
        const QString pair = QStringLiteral("SELECT ?, ?;");
        m_db->query(
            pair, { SQLValue::integer(1), SQLValue::integer(2) }, [](const Row &row) { return row.integer(1); });
        // The same text gets the kept statement back. SQLite keeps bound values when a statement
        // is reset, so they must be cleared as well, or the second place would still hold 2 where
        // NULL is expected.
        const auto second = m_db->query(pair, { SQLValue::integer(3) }, [](const Row &row) { return row.integer(1); });
        QCOMPARE(second, QList<std::optional<qint64>> { std::nullopt }); // not the 2 of the call before

        // A query left in the middle (its callback threw) must not keep its snapshot: a write from
        // another connection is seen by the next run of the same text.
        m_db->execute(QStringLiteral("INSERT INTO t VALUES (1, 0); INSERT INTO t VALUES (2, 0);"));
        const QString all = QStringLiteral("SELECT a FROM t ORDER BY a;");
        // The lambda never returns, so its type would be void; the stated int gives query a type
        // to make its list of.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            m_db->query(all, {}, [](const Row &) -> int { throw std::runtime_error("first row"); }));
        Database other(m_dir.filePath(QStringLiteral("t.sqlite")));
        // A read statement that was not reset would hold m_db at the state before this insert, and
        // the query below would give 1 and 2 without 3.
        other.run(QStringLiteral("INSERT INTO t VALUES (3, 0);"));
        QCOMPARE(m_db->query(all, {}, [](const Row &row) { return row.integer(0).value_or(0); }),
            (QList<qint64> { 1, 2, 3 }));
        // Nested runs of one text each get a statement of their own.
        const auto nested = m_db->query(all, {}, [&](const Row &row) {
            // Each outer row gives its value times ten plus the three rows the inner run finds:
            // 13, 23, 33. If both runs shared one statement, the inner one would rewind or end the
            // outer one.
            return row.integer(0).value_or(0) * 10
                + m_db->query(all, {}, [](const Row &inner) { return inner.integer(0).value_or(0); }).size();
        });
        QCOMPARE(nested, (QList<qint64> { 13, 23, 33 }));
    }

    // The value the body returns is passed on once the commit has gone through.
    void transactionCommitsTheBodysResult()
    {
        const qint64 changed
            = m_db->transaction([&] { return m_db->run(QStringLiteral("INSERT INTO t VALUES (1, 1);")); });
        QCOMPARE(changed, qint64(1));
        QCOMPARE(single(*m_db, QStringLiteral("SELECT COUNT(*) FROM t;")), QStringLiteral("1"));
    }

    void throwingBodyLeavesNothing()
    {
        try {
            m_db->transaction([&] {
                m_db->run(QStringLiteral("INSERT INTO t VALUES (1, 1);"));
                throw std::runtime_error("body");
            });
            QFAIL("committed");
        } catch (const std::runtime_error &e) {
            // The caller gets the body's own exception; rolling back must not replace it with
            // another.
            QCOMPARE(QByteArray(e.what()), QByteArray("body"));
        }
        QCOMPARE(single(*m_db, QStringLiteral("SELECT COUNT(*) FROM t;")), QStringLiteral("0"));
        // No transaction is left open.
        m_db->transaction([&] { m_db->run(QStringLiteral("INSERT INTO t VALUES (2, 2);")); });
        QCOMPARE(single(*m_db, QStringLiteral("SELECT COUNT(*) FROM t;")), QStringLiteral("1"));
    }

    void failingCommitRollsBackAndReportsTheCommit()
    {
        // A deferred foreign key is only checked at COMMIT.
        m_db->execute(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                                     "CREATE TABLE child (p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
        try {
            m_db->transaction([&] {
                m_db->run(QStringLiteral("INSERT INTO t VALUES (1, 1);"));
                // There is no parent 42, but the insert passes because the check is put off.
                // COMMIT then fails and SQLite leaves the transaction open, so it has to be rolled
                // back explicitly; both tables are empty afterwards.
                m_db->run(QStringLiteral("INSERT INTO child VALUES (42);"));
            });
            QFAIL("committed");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("Database error: FOREIGN KEY constraint failed"));
        }
        QCOMPARE(single(*m_db, QStringLiteral("SELECT COUNT(*) FROM t;")), QStringLiteral("0"));
        QCOMPARE(single(*m_db, QStringLiteral("SELECT COUNT(*) FROM child;")), QStringLiteral("0"));
    }

    void busyWriterWaitsThenFails()
    {
        Database other(m_dir.filePath(QStringLiteral("t.sqlite")));
        // Replaces the 3000 milliseconds set at opening, so the locked case fails at once.
        other.execute(QStringLiteral("PRAGMA busy_timeout = 0;"));
        m_db->execute(QStringLiteral("BEGIN IMMEDIATE;"));
        try {
            // The empty body writes nothing, so the error can only come from starting the
            // transaction: the write lock is taken at the beginning and not at the first write.
            other.transaction([] {});
            QFAIL("second writer got the lock");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.errorCase(), DatabaseError::Case::step);
            QCOMPARE(e.message(), QStringLiteral("Database error: database is locked"));
        }
        m_db->execute(QStringLiteral("ROLLBACK;"));
    }
};

OSTREL_TEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
