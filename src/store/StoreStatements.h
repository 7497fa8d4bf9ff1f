#pragma once
// Running the cache's statements: id lists bound in chunks, single values, id sets, decoded messages
// and state keys.

#include "core/Email.h"
#include "store/Database.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

// The LIKE pattern of a search text, its own wildcards and the escape character taken literally.
QString likePattern(const QString &text);

SQLValues idValues(const QString &accountId, const QStringList &ids);

// Calls `f` with consecutive slices of at most `size` ids.
template <typename F> void forEachChunk(const QStringList &ids, qsizetype size, F &&f)
{
    for (qsizetype start = 0; start < ids.size(); start += size)
        f(ids.mid(start, size));
}

std::optional<QString> firstText(Database &db, const QString &sql, const SQLValues &values);
qint64 firstInteger(Database &db, const QString &sql, const SQLValues &values);
QSet<QString> idSet(Database &db, const QString &sql, const SQLValues &values);
// The messages of a query whose first column is the stored JSON text; those that do not decode are left out.
QList<Email> decodeEmails(Database &db, const QString &sql, const SQLValues &values);

// Stores the value under the key, or removes the key when the value is absent.
void setStateKey(Database &db, const QString &key, const std::optional<QString> &value);

} // namespace ostrel
