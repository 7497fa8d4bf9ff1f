/*
 * Builds bound values and LIKE patterns for the cache's statements and reduces query results to
 * one value, a set or a list of decoded messages. The readers pass Database::query a function run
 * on the rows; some use the list it returns, others fill a container of their own.
 */
#include "store/StoreStatements.h"

#include "store/CacheSQL.h"
#include "store/StoredValues.h"

namespace ostrel {

// A backslash goes before each backslash, percent sign and underscore, so 5%_a becomes %5\%\_a%.
// SQLite's LIKE has no default escape character, so the statement must name the backslash with
// ESCAPE.
QString likePattern(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() + 2);
    pattern += u'%';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            pattern += u'\\';
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}

// The account id is bound first, so n ids take n + 1 parameters.
SQLValues idValues(const QString &accountId, const QStringList &ids)
{
    SQLValues values;
    values.reserve(ids.size() + 1);
    values.append(SQLValue::text(accountId));
    for (const QString &id : ids)
        values.append(SQLValue::text(id));
    return values;
}

std::optional<QString> firstText(Database &db, const QString &sql, const SQLValues &values)
{
    const auto texts = db.query(sql, values, [](const Row &row) { return row.text(0); });
    return texts.isEmpty() ? std::nullopt : texts.first();
}

// No row and a NULL both give 0.
qint64 firstInteger(Database &db, const QString &sql, const SQLValues &values)
{
    const auto numbers = db.query(sql, values, [](const Row &row) { return row.integer(0); });
    return numbers.isEmpty() ? 0 : numbers.first().value_or(0);
}

QSet<QString> idSet(Database &db, const QString &sql, const SQLValues &values)
{
    QSet<QString> ids;
    db.query(sql, values, [&](const Row &row) {
        if (auto id = row.text(0))
            ids.insert(std::move(*id));
        // The lambda has already kept the id; this result is discarded.
        return 0;
    });
    return ids;
}

QList<Email> decodeEmails(Database &db, const QString &sql, const SQLValues &values)
{
    QList<Email> emails;
    db.query(sql, values, [&](const Row &row) {
        if (auto email = decodeStored<Email>(row.utf8(0)))
            emails.append(std::move(*email));
        return 0;
    });
    return emails;
}

void setStateKey(Database &db, const QString &key, const std::optional<QString> &value)
{
    if (value)
        db.run(CacheSQL::setState, { SQLValue::text(key), SQLValue::text(*value) });
    else
        db.run(CacheSQL::removeState, { SQLValue::text(key) });
}

} // namespace ostrel
