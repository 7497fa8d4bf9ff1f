#pragma once
// A thin layer over one SQLite connection: scripts, prepared statements with positional values,
// typed columns, changed-row counts and write transactions. Every failure is a DatabaseError.
// A statement's compiled form is kept for the next call with the same text (reset and cleared of
// its values, so nothing of one call reaches the next); a statement in use is never shared.
//
// A Database is used by one caller at a time (the cache runs its work on one serial thread, and the
// reads the user waits on on a second connection with a thread of its own); the connection is opened
// in SQLite's serialized mode all the same.

#include "store/DatabaseError.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_mutex;

namespace ostrel {

// A value bound to one statement position. (`int`, `double` and `bool` are C++ keywords, so those
// cases and constructors are spelled `integer`, `real` and `boolean`.)
class SQLValue {
public:
    enum class Case : quint8 { text, integer, real, blob, null, utf8 };

    // Text as UTF-8, or NULL when absent. Only the part before a zero character is stored.
    static SQLValue text(const std::optional<QString> &value);
    // Text already in UTF-8 (it must be valid UTF-8), or NULL when absent; cut at a zero byte alike.
    static SQLValue utf8(const std::optional<QByteArray> &value);
    // A 64-bit integer, or NULL when absent.
    static SQLValue integer(std::optional<qint64> value);
    static SQLValue real(double value);
    // An empty byte string binds a zero-length blob, not NULL.
    static SQLValue blob(const QByteArray &value);
    static SQLValue null() { return SQLValue(); }
    // Booleans are always stored as the integers 0 and 1.
    static SQLValue boolean(bool value) { return integer(value ? 1 : 0); }

    Case valueCase() const { return m_case; }
    const QString &textValue() const { return m_text; }
    qint64 integerValue() const { return m_integer; }
    double realValue() const { return m_real; }
    // The bytes of a blob or of UTF-8 text.
    const QByteArray &blobValue() const { return m_blob; }
    bool operator==(const SQLValue &) const = default;

private:
    SQLValue() = default;
    Case m_case = Case::null;
    qint64 m_integer = 0;
    double m_real = 0;
    QString m_text;
    QByteArray m_blob;
};

using SQLValues = QList<SQLValue>;

class Database;

// One prepared statement, finalized when destroyed.
class Statement {
public:
    // Prepares the first statement of `sql`; throws DatabaseError::prepare when SQLite refuses the text
    // or the text holds no statement.
    Statement(Database &database, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds the values to positions 1, 2, 3...; throws DatabaseError::step at the first refused value.
    void bind(const SQLValues &values);
    // Steps to the end, discarding any rows.
    void run();
    // Steps once: true when a row is ready, false when the statement is done.
    bool step();
    // Makes the statement ready to be bound and run again (one prepared statement serving a batch).
    void reset();

    sqlite3_stmt *pointer() const { return m_pointer; }
    Database &database() const { return m_database; }

private:
    Database &m_database;
    QString m_sql;
    sqlite3_stmt *m_pointer = nullptr;
    // The bytes of the bound texts and blobs, which SQLite reads in place until the bindings are
    // cleared (reset or destruction); so they are not copied once more on every bind.
    QList<QByteArray> m_bound;
};

// The current result row of a stepping query; valid only inside the row callback. Column positions
// start at 0.
class Row {
public:
    explicit Row(const Statement &statement)
        : m_statement(statement)
    {
    }
    // Absent when NULL; ill-formed UTF-8 becomes the replacement character.
    std::optional<QString> text(int column) const;
    std::optional<qint64> integer(int column) const;
    std::optional<double> real(int column) const;
    // False when NULL, else whether the integer value is not 0.
    bool boolean(int column) const;
    bool isNull(int column) const;
    int columnCount() const;
    // The column's text as SQLite holds it (UTF-8), for JSON that is parsed straight from the bytes.
    std::optional<QByteArray> utf8(int column) const;
    // The same bytes without a copy: SQLite's own buffer, valid until the query steps on.
    std::optional<QByteArrayView> utf8View(int column) const;

private:
    const Statement &m_statement;
};

// Holds the connection's own mutex over a stretch of calls. The mutex is recursive: SQLite's calls
// inside take it again without an atomic operation, which a result read column by column otherwise
// pays on every column.
class ConnectionLock {
public:
    explicit ConnectionLock(const Database &database);
    ~ConnectionLock();
    ConnectionLock(const ConnectionLock &) = delete;
    ConnectionLock &operator=(const ConnectionLock &) = delete;

private:
    sqlite3_mutex *m_mutex;
};

class Database {
public:
    // Opens or creates the file read-write in serialized mode, sets a 3 s busy timeout and turns on
    // write-ahead logging, synchronous NORMAL and foreign keys. Throws DatabaseError::open, or the
    // DatabaseError::step of a refused setting (the connection is then closed).
    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs a script of statements separated by semicolons, without values or results. A failure leaves
    // the statements before it applied.
    void execute(const QString &sql);
    // Runs one statement and answers how many rows it changed.
    qint64 run(const QString &sql, const SQLValues &values = {});
    // Runs one statement and answers one result per row, made by `row`; an exception thrown by `row`
    // ends the query and reaches the caller unchanged. Either the whole result or an error.
    template <class F>
    auto query(const QString &sql, const SQLValues &values, F &&row) -> QList<std::invoke_result_t<F, const Row &>>
    {
        QList<std::invoke_result_t<F, const Row &>> results;
        Statement statement(*this, sql);
        statement.bind(values);
        const ConnectionLock lock(*this);
        const Row current(statement);
        while (statement.step())
            results.append(row(current));
        return results;
    }
    // Runs `body` between "BEGIN IMMEDIATE;" and "COMMIT;"; when the body or the commit fails, rolls
    // back (ignoring the rollback's own error) and throws the first error.
    template <class F> auto transaction(F &&body) -> std::invoke_result_t<F>
    {
        execute(QStringLiteral("BEGIN IMMEDIATE;"));
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                body();
                execute(QStringLiteral("COMMIT;"));
            } else {
                auto result = body();
                execute(QStringLiteral("COMMIT;"));
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // Rows changed by the most recent statement on the connection.
    qint64 changes() const;
    // The connection's current error message.
    QString errorMessage() const;
    sqlite3 *handle() const { return m_handle; }

private:
    friend class Statement;
    struct StatementCache;
    // A compiled statement for `sql` kept from an earlier call, taken out of the cache; null when none.
    sqlite3_stmt *cachedStatement(const QString &sql);
    // Resets a statement that is done with and keeps it for the next call, or finalizes it.
    void keepStatement(const QString &sql, sqlite3_stmt *statement) noexcept;
    void rollbackQuietly() noexcept;
    sqlite3 *m_handle = nullptr;
    std::unique_ptr<StatementCache> m_statements;
};

} // namespace ostrel
