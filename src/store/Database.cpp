/*
 * Wraps the SQLite C calls so that each failed open, prepare, bind or step turns into a thrown
 * DatabaseError. A Statement takes its compiled form from the Database's cache or prepares it, is
 * bound and stepped, and on destruction hands the form back through keepStatement(). Row reads
 * columns straight from the statement it refers to, so its values follow the latest step.
 * Statements use the Database in their destructors and must therefore be destroyed before it.
 * Scripts go through execute(), which uses neither the cache nor bindings.
 */
#include "store/Database.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <sqlite3.h>

namespace ostrel {

namespace {

// Bound bytes are held by the statement until its bindings are cleared, so SQLite need not copy them.
const sqlite3_destructor_type staticDestructor = SQLITE_STATIC;

QString messageOf(sqlite3 *handle)
{
    // The handle is null when SQLite could not even allocate the connection, so there is nothing
    // to ask for a message.
    return handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("unknown");
}

} // namespace

SQLValue SQLValue::text(const std::optional<QString> &value)
{
    SQLValue v;
    if (value) {
        v.m_case = Case::text;
        v.m_text = *value;
    }
    return v;
}

SQLValue SQLValue::utf8(const std::optional<QByteArray> &value)
{
    SQLValue v;
    if (value) {
        v.m_case = Case::utf8;
        v.m_blob = *value;
    }
    return v;
}

SQLValue SQLValue::integer(std::optional<qint64> value)
{
    SQLValue v;
    if (value) {
        v.m_case = Case::integer;
        v.m_integer = *value;
    }
    return v;
}

SQLValue SQLValue::real(double value)
{
    SQLValue v;
    v.m_case = Case::real;
    v.m_real = value;
    return v;
}

SQLValue SQLValue::blob(const QByteArray &value)
{
    SQLValue v;
    v.m_case = Case::blob;
    v.m_blob = value;
    return v;
}

Statement::Statement(Database &database, const QString &sql)
    : m_database(database)
    , m_sql(sql)
{
    // The cached form is taken out, not shared: a second Statement with the same text, alive at
    // the same time, finds nothing here and compiles its own.
    m_pointer = database.cachedStatement(sql);
    if (m_pointer)
        return;
    const QByteArray utf8 = sql.toUtf8();
    // SQLite answers SQLITE_OK with a null statement for empty text or a lone comment, hence the
    // second half of the test below.
    const int rc = sqlite3_prepare_v2(database.handle(), utf8.constData(), -1, &m_pointer, nullptr);
    if (rc != SQLITE_OK || !m_pointer) {
        // Read before the finalize call, which may replace the connection's current error. The
        // destructor does not run after a throw here, so this path cleans up itself.
        const QString message = database.errorMessage();
        sqlite3_finalize(m_pointer);
        m_pointer = nullptr;
        throw DatabaseError::prepare(sql, message);
    }
}

Statement::~Statement()
{
    // Clears the bindings before m_bound lets the bytes go.
    m_database.keepStatement(m_sql, m_pointer);
}

void Statement::bind(const SQLValues &values)
{
    int position = 1;
    for (const SQLValue &value : values) {
        int rc = SQLITE_OK;
        switch (value.valueCase()) {
        case SQLValue::Case::null:
            rc = sqlite3_bind_null(m_pointer, position);
            break;
        case SQLValue::Case::text:
            // SQLite keeps the bare pointer. When the list grows, it moves its QByteArray objects
            // but not the bytes they point to, so pointers bound earlier stay valid.
            m_bound.append(value.textValue().toUtf8());
            rc = sqlite3_bind_text(m_pointer, position, m_bound.constLast().constData(), -1, staticDestructor);
            break;
        case SQLValue::Case::utf8:
            // A QByteArray's bytes always end in a zero byte, so the text ends at the first one.
            m_bound.append(value.blobValue());
            rc = sqlite3_bind_text(m_pointer, position, m_bound.constLast().constData(), -1, staticDestructor);
            break;
        case SQLValue::Case::integer:
            rc = sqlite3_bind_int64(m_pointer, position, value.integerValue());
            break;
        case SQLValue::Case::real:
            rc = sqlite3_bind_double(m_pointer, position, value.realValue());
            break;
        case SQLValue::Case::blob: {
            // A non-null pointer even for zero bytes, so SQLite stores a zero-length blob.
            static const char empty = 0;
            m_bound.append(value.blobValue());
            const QByteArray &bytes = m_bound.constLast();
            rc = sqlite3_bind_blob64(m_pointer, position, bytes.isEmpty() ? &empty : bytes.constData(),
                sqlite3_uint64(bytes.size()), staticDestructor);
            break;
        }
        }
        if (rc != SQLITE_OK)
            throw DatabaseError::step(m_database.errorMessage());
        ++position;
    }
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_pointer);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Covers a lock still held after the busy timeout as well as broken constraints; rows already
    // stepped over are not undone here.
    throw DatabaseError::step(m_database.errorMessage());
}

void Statement::run()
{
    while (step()) { }
}

void Statement::reset()
{
    sqlite3_reset(m_pointer);
    // Resetting alone keeps the old bindings, whose pointers lead into m_bound; they have to go
    // before the list is emptied.
    sqlite3_clear_bindings(m_pointer);
    m_bound.clear();
}

std::optional<QString> Row::text(int column) const
{
    sqlite3_stmt *statement = m_statement.pointer();
    const unsigned char *bytes = sqlite3_column_text(statement, column);
    if (!bytes)
        return std::nullopt;
    // The length is asked after the text, because fetching the text may convert the value and
    // change its byte count. C++ evaluates the two calls in that order as they are separate
    // statements.
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes), sqlite3_column_bytes(statement, column));
}

std::optional<qint64> Row::integer(int column) const
{
    // SQLite reads NULL as 0, so the type is checked first to keep a stored 0 apart from no value.
    if (isNull(column))
        return std::nullopt;
    return sqlite3_column_int64(m_statement.pointer(), column);
}

std::optional<double> Row::real(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return sqlite3_column_double(m_statement.pointer(), column);
}

bool Row::boolean(int column) const
{
    return !isNull(column) && sqlite3_column_int64(m_statement.pointer(), column) != 0;
}

std::optional<QByteArray> Row::utf8(int column) const
{
    if (const auto view = utf8View(column))
        return view->toByteArray();
    return std::nullopt;
}

std::optional<QByteArrayView> Row::utf8View(int column) const
{
    sqlite3_stmt *statement = m_statement.pointer();
    const unsigned char *bytes = sqlite3_column_text(statement, column);
    if (!bytes)
        return std::nullopt;
    return QByteArrayView(reinterpret_cast<const char *>(bytes), sqlite3_column_bytes(statement, column));
}

int Row::columnCount() const
{
    return sqlite3_column_count(m_statement.pointer());
}

bool Row::isNull(int column) const
{
    // SQLite leaves the type undefined once a value has been converted, so ask this before reading
    // the column as another type.
    return sqlite3_column_type(m_statement.pointer(), column) == SQLITE_NULL;
}

ConnectionLock::ConnectionLock(const Database &database)
    : m_mutex(sqlite3_db_mutex(database.handle()))
{
    sqlite3_mutex_enter(m_mutex);
}

ConnectionLock::~ConnectionLock()
{
    sqlite3_mutex_leave(m_mutex);
}

// Compiling a statement costs about as much as running a short indexed query, and the cache runs the
// same few texts over and over. Texts made for a number of ids vary, so the cache has a bound.
struct Database::StatementCache {
    // A full cache evicts nothing: with 64 texts kept, a 65th is finalized after each use until
    // taking a statement out frees a place.
    static constexpr qsizetype capacity = 64;
    QHash<QString, sqlite3_stmt *> statements;
};

Database::Database(const QString &path)
    : m_statements(std::make_unique<StatementCache>())
{
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK || !handle) {
        // A failed open usually still yields a handle, which holds the message and must be closed;
        // the message is copied out first.
        const QString message = messageOf(handle);
        sqlite3_close_v2(handle);
        throw DatabaseError::open(message);
    }
    m_handle = handle;
    // Set before the settings below, so that switching the journal mode already waits for another
    // connection's lock.
    sqlite3_busy_timeout(m_handle, 3000);
    try {
        execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
        execute(QStringLiteral("PRAGMA synchronous = NORMAL;"));
        execute(QStringLiteral("PRAGMA foreign_keys = ON;"));
    } catch (...) {
        // A throwing constructor skips the destructor, so the connection is closed here. No
        // statement is cached yet, as execute() keeps none.
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw;
    }
}

Database::~Database()
{
    // Unfinalized statements would keep the connection open behind sqlite3_close_v2(), which then
    // only defers the close.
    for (sqlite3_stmt *statement : std::as_const(m_statements->statements))
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_handle);
}

sqlite3_stmt *Database::cachedStatement(const QString &sql)
{
    return m_statements->statements.take(sql);
}

void Database::keepStatement(const QString &sql, sqlite3_stmt *statement) noexcept
{
    if (!statement)
        return;
    // A statement left stepping would hold its read snapshot (and a write lock) open, and values bound
    // for one call must not stand in for values a later call leaves out.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    auto &statements = m_statements->statements;
    // The text is already present when two Statements of the same text overlapped: the first one
    // destroyed is kept, the second finalized.
    if (statements.size() >= StatementCache::capacity || statements.contains(sql)) {
        sqlite3_finalize(statement);
        return;
    }
    // The insertion may run out of memory, and an exception leaving this noexcept function would
    // end the program.
    try {
        statements.insert(sql, statement);
    } catch (...) {
        sqlite3_finalize(statement);
    }
}

void Database::execute(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : errorMessage();
        sqlite3_free(error);
        throw DatabaseError::step(message);
    }
    sqlite3_free(error);
}

qint64 Database::run(const QString &sql, const SQLValues &values)
{
    Statement statement(*this, sql);
    statement.bind(values);
    statement.run();
    return changes();
}

qint64 Database::changes() const
{
    // SQLite updates this count for INSERT, UPDATE and DELETE only; after another kind of
    // statement it still holds the earlier figure.
    return sqlite3_changes64(m_handle);
}

QString Database::errorMessage() const
{
    return messageOf(m_handle);
}

void Database::rollbackQuietly() noexcept
{
    // The result is ignored because some errors make SQLite roll back by itself, and this
    // statement then fails for want of a transaction.
    sqlite3_exec(m_handle, "ROLLBACK;", nullptr, nullptr, nullptr);
}

} // namespace ostrel
