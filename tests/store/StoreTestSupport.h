#pragma once
// Shared pieces of the cache tests: waiting for store tasks, fixture files made with the sqlite3 tool,
// and a side connection for looking at (or sabotaging) the file the store has open.

#include "store/Database.h"
#include "store/MailStore.h"

#include <QCoroTask>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

namespace storetest {

// QCoro::waitFor never returns when the task throws, so the tasks are awaited inside a coroutine that
// catches, and the error is thrown again outside. The task lives in the caller's frame throughout.
template <class T> QCoro::Task<std::optional<T>> captured(QCoro::Task<T> &task, std::exception_ptr &error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<void> capturedVoid(QCoro::Task<void> &task, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}

template <class T> T wait(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(captured(task, error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void wait(QCoro::Task<void> task)
{
    std::exception_ptr error;
    QCoro::waitFor(capturedVoid(task, error));
    if (error)
        std::rethrow_exception(error);
}

inline QString fixturesDir()
{
    return qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/store/fixtures");
}

// Builds `path` from fixtures/<name>.sql with the sqlite3 tool; false (with a warning) when it fails.
inline bool buildFixture(const QString &name, const QString &path)
{
    QProcess sqlite;
    sqlite.setWorkingDirectory(fixturesDir());
    sqlite.start(
        QStringLiteral("sqlite3"), { QStringLiteral("-bail"), path, QStringLiteral(".read ") + name + ".sql" });
    if (!sqlite.waitForFinished(30000) || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0) {
        qWarning() << "sqlite3 failed for" << name << sqlite.errorString() << sqlite.readAllStandardError();
        return false;
    }
    return true;
}

inline std::unique_ptr<ostrel::MailStore> openStore(const QString &path)
{
    return wait(ostrel::MailStore::open(path));
}

// The first column of every row, as text ("NULL" for NULL).
inline QStringList column(ostrel::Database &db, const QString &sql, const ostrel::SQLValues &values = {})
{
    return db.query(sql, values, [](const ostrel::Row &row) { return row.text(0).value_or(QStringLiteral("NULL")); });
}

inline QString scalar(ostrel::Database &db, const QString &sql, const ostrel::SQLValues &values = {})
{
    const QStringList values_ = column(db, sql, values);
    return values_.isEmpty() ? QStringLiteral("<no row>") : values_.first();
}

// Every column of every row, joined with "|", in row order.
inline QStringList table(ostrel::Database &db, const QString &sql, const ostrel::SQLValues &values = {})
{
    return db.query(sql, values, [](const ostrel::Row &row) {
        QStringList cells;
        const int count = row.columnCount();
        for (int i = 0; i < count; ++i)
            cells << row.text(i).value_or(QStringLiteral("NULL"));
        return cells.join(u'|');
    });
}

} // namespace storetest
