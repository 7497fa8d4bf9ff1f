#pragma once
// Shared pieces of the cache tests: waiting for store tasks, fixture files made with the sqlite3 tool,
// and a side connection for looking at (or sabotaging) the file the store has open.

#include "store/Database.h"
#include "store/MailStore.h"

#include "RunTask.h"

#include <QCoroTask>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

namespace storetest {

// Two accounts' ids, as the cache keys its rows.
inline const QString accountA = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
inline const QString accountB = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");

// Runs a store task to its end and rethrows its failure.
template <class T> T wait(QCoro::Task<T> task)
{
    return ostrel::testing::run(std::move(task));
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
