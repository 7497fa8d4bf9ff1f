/*
 * Builds the three kinds of cache error through one private constructor. Each factory passes
 * SQLite's message twice, once inside the sentence handed to MailError and once by itself, so
 * callers can read it without cutting the sentence apart; only prepare() also keeps the SQL.
 */
#include "store/DatabaseError.h"

namespace ostrel {

DatabaseError::DatabaseError(Case errorCase, QString sentence, QString sqliteMessage, QString sql)
    : MailError(std::move(sentence))
    , m_case(errorCase)
    , m_sqliteMessage(std::move(sqliteMessage))
    , m_sql(std::move(sql))
{
}

DatabaseError DatabaseError::open(const QString &message)
{
    return DatabaseError(Case::open, QStringLiteral("Could not open the local mail cache: ") + message, message, {});
}

DatabaseError DatabaseError::prepare(const QString &sql, const QString &message)
{
    return DatabaseError(
        Case::prepare, QStringLiteral("Bad SQL (") + message + QStringLiteral("): ") + sql, message, sql);
}

DatabaseError DatabaseError::step(const QString &message)
{
    return DatabaseError(Case::step, QStringLiteral("Database error: ") + message, message, {});
}

} // namespace ostrel
